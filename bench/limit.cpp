// The limit of the whole-process benchmark: the least that any program costs that reads given
// byte ranges of each of its files, and nothing more.
//
// Usage: limit PLAN
// Each line of the file PLAN names one file and the ranges to read of it, as
// "NAME OFFSET+LENGTH OFFSET+LENGTH ...", for example "t/IMG_0001.JPG 0+4096 36864+4096". For each
// line: open the file, one positioned read of each range into one fixed buffer at the range's own
// offset, close; by the system calls themselves, with no stream around them. The plan is read
// once, before the first file, in one read. No output, no exit status beyond 0.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr std::size_t buffer_size = 100000;
unsigned char buff[buffer_size];

constexpr std::size_t plan_size = 1 << 22;
char plan[plan_size + 1];

char* word_end(char* c) {
    while (*c != '\0' && std::isspace(static_cast<unsigned char>(*c)) == 0) ++c;
    return c;
}

}  // namespace

// Kept visible outside this file, so that the compiler may not treat the reads as unused.
std::size_t bytes_read = 0;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int plan_file = open(argv[1], O_RDONLY);
    if (plan_file < 0) return 2;
    const ssize_t plan_length = read(plan_file, plan, plan_size);
    close(plan_file);
    if (plan_length < 0) return 2;
    plan[plan_length] = '\0';

    for (char* line = plan; *line != '\0';) {
        char* line_end = line;
        while (*line_end != '\0' && *line_end != '\n') ++line_end;
        const bool last = *line_end == '\0';
        *line_end = '\0';
        char* name_end = word_end(line);
        const bool has_ranges = *name_end != '\0';
        *name_end = '\0';
        const int descriptor = open(line, O_RDONLY);
        if (descriptor >= 0) {
            for (char* range = has_ranges ? name_end + 1 : name_end; *range != '\0';) {
                char* end = nullptr;
                const std::size_t offset = std::strtoul(range, &end, 10);
                if (*end != '+') break;
                const std::size_t length = std::strtoul(end + 1, &end, 10);
                if (offset > buffer_size || length > buffer_size - offset) break;
                const ssize_t got = pread(descriptor, buff + offset, length, static_cast<off_t>(offset));
                if (got > 0) bytes_read += static_cast<std::size_t>(got);
                range = end;
                while (*range == ' ') ++range;
            }
            close(descriptor);
        }
        line = last ? line_end : line_end + 1;
    }
    return 0;
}
