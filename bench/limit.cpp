// The limit of the whole-process benchmark: the least that any program costs that reads given
// byte ranges of each of its files (and renames it or looks up a name, where asked), and nothing
// more.
//
// Usage: limit PLAN
// Each line of the file PLAN names one file and what to do with it, as words apart by blanks:
// "NAME OFFSET+LENGTH ... ?LOOKED_UP >NEW_NAME ...", for example
// "t/IMG_0001.JPG 0+4096 36864+4096". For each line: open the file, one positioned read of each
// range into one fixed buffer at the range's own offset, close; then an lstat of each name after
// "?" and a renameat2 without replacing (RENAME_NOREPLACE) to each name after ">", in their order;
// by the system calls themselves, with no stream around them. The plan is read whole, before the
// first file. No output, exit status 0; a plan that cannot be read or that this program cannot
// follow (a range past its buffer, a word it does not know) ends it at once with a message and
// exit status 2, so that it never measures less than it was asked to.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t buffer_size = 100000;
unsigned char buff[buffer_size];

[[noreturn]] void fail(const char* what, const char* detail) {
    std::fprintf(stderr, "bench_limit: %s: %s\n", what, detail);
    std::exit(2);
}

// The whole plan file, read in pieces until its end, ending with a line end.
std::string whole_file(const char* path) {
    const int descriptor = open(path, O_RDONLY);
    if (descriptor < 0) fail("cannot open the plan", path);
    std::string text;
    char piece[1 << 16];
    for (;;) {
        const ssize_t got = read(descriptor, piece, sizeof piece);
        if (got < 0) fail("cannot read the plan", path);
        if (got == 0) break;
        text.append(piece, static_cast<std::size_t>(got));
    }
    close(descriptor);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    return text;
}

// The next word of a line, ended in place (its blank becomes a terminator), or none at the end.
char* next_word(char*& c) {
    while (*c == ' ') ++c;
    if (*c == '\0') return nullptr;
    char* word = c;
    while (*c != '\0' && *c != ' ') ++c;
    if (*c == ' ') *c++ = '\0';
    return word;
}

}  // namespace

// Kept visible outside this file, so that the compiler may not treat the reads as unused.
std::size_t bytes_read = 0;

namespace {

void read_range(int descriptor, const char* range) {
    char* end = nullptr;
    const std::size_t offset = std::strtoul(range, &end, 10);
    if (end == range || *end != '+') fail("a word of the plan is not OFFSET+LENGTH", range);
    const char* length_text = end + 1;
    const std::size_t length = std::strtoul(length_text, &end, 10);
    if (end == length_text || *end != '\0') fail("a word of the plan is not OFFSET+LENGTH", range);
    if (offset > buffer_size || length > buffer_size - offset) fail("a range of the plan passes 100000", range);
    const ssize_t got = pread(descriptor, buff + offset, length, static_cast<off_t>(offset));
    if (got > 0) bytes_read += static_cast<std::size_t>(got);
}

void follow_line(char* c) {
    const char* name = next_word(c);
    if (name == nullptr) return;
    const int descriptor = open(name, O_RDONLY);
    if (descriptor < 0) fail("cannot open a file of the plan", name);
    char* word = next_word(c);
    for (; word != nullptr && *word != '?' && *word != '>'; word = next_word(c)) read_range(descriptor, word);
    close(descriptor);
    for (; word != nullptr; word = next_word(c)) {
        struct stat status;
        if (*word == '?') {
            lstat(word + 1, &status);
        } else if (*word == '>') {
            renameat2(AT_FDCWD, name, AT_FDCWD, word + 1, RENAME_NOREPLACE);
        } else {
            fail("a read of the plan comes after a look-up or a rename", word);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage", "bench_limit PLAN");
    std::string plan = whole_file(argv[1]);
    for (std::size_t start = 0; start < plan.size();) {
        const std::size_t end = plan.find('\n', start);
        plan[end] = '\0';
        follow_line(&plan[start]);
        start = end + 1;
    }
    return 0;
}
