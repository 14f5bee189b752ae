// Unit tests of the command-line frame: program name, option arguments, bad-option message, and the
// stages of a run with a stand-in program.
#include "frame/frame.hpp"
#include "frame/platform.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/resource.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/exactly.hpp"
#include "test_support/files.hpp"
#include "test_support/platform.hpp"

namespace frame {
namespace {

TEST(IsFnameSeparator, SlashAndBackslashOnly) {
    struct row {
        char c;
        int expected;
    };
    constexpr row rows[] = {{'/', 1}, {'\\', 1}, {'.', 0}, {':', 0}, {'a', 0}, {'\0', 0}, {'|', 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.c));
        EXPECT_EQ(is_fname_separator(r.c), r.expected);
    }
}

TEST(ProgramName, IsTheTextAfterTheLastSeparator) {
    struct row {
        const char* path;
        std::size_t tail;  // where the name begins in path
    };
    constexpr row rows[] = {
        {"dir/sub/prog", 8}, {"a/b\\c", 4}, {"a\\b/c", 4}, {"prog", 0},     {"prog/", 5},
        {"a\\", 2},          {"/", 1},      {"", 0},       {"./dimpix", 2}, {"C:\\bin\\stampix.exe", 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        // A position inside the path, not a copy.
        EXPECT_EQ(name_part(r.path), r.path + r.tail);
    }
}

// On Windows a leading drive belongs to an operand's directory part: "Z:IMG.JPG" names IMG.JPG in
// drive Z's current folder. Elsewhere the colon is a character of the name.
TEST(OperandNamePart, EndsTheDirectoryPartAfterADriveOnWindows) {
    struct row {
        const char* operand;
        std::size_t tail;
        std::size_t tail_on_windows;
    };
    constexpr row rows[] = {
        {"Z:IMG.JPG", 0, 2},
        {"z:IMG.JPG", 0, 2},
        {"Z:\\dir\\IMG.JPG", 7, 7},
        {"Z:dir\\IMG.JPG", 6, 6},
        {"Z:", 0, 2},
        {"1:IMG.JPG", 0, 0},
        {"ab:IMG.JPG", 0, 0},
        {"IMG:1.JPG", 0, 0},
        {"dir/Z:IMG.JPG", 4, 4},
        {"", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.operand);
        EXPECT_EQ(operand_name_part(r.operand),
                  r.operand + (tests::is_test_on_windows ? r.tail_on_windows : r.tail));
    }
}

TEST(OptionArgument, IsADashWithAtLeastOneMoreCharacter) {
    struct row {
        const char* argument;
        bool is_option;
    };
    constexpr row rows[] = {
        {"-s", true}, {"--", true}, {"-zx", true}, {"-", false}, {"", false}, {"s-", false}, {"a.jpg", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argument);
        EXPECT_EQ(is_option_argument(r.argument), r.is_option);
    }
}

TEST(TerminalSafe, ShowsControlBytesAsQuestionMarks) {
    struct row {
        std::string text;
        std::size_t size;  // of the buffer
        std::string shown;
    };
    const row rows[] = {
        {"IMG_0412.JPG", 64, "IMG_0412.JPG"},
        {"a\x1b[31m\tb\nc\x7f.jpg", 64, "a?[31m?b?c?.jpg"},
        {"\x01\x1f ~\x80\xc3\xa9\xff", 64, "?? ~?\xc3\xa9\xff"},
        {"", 64, ""},
        // A text that does not fit is cut, and the copy is terminated all the same.
        {"abc\x01"
         "ef",
         5, "abc?"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        std::vector<char> buffer(r.size, 'x');
        EXPECT_EQ(terminal_safe(r.text.c_str(), buffer.data(), buffer.size()), buffer.data());
        EXPECT_EQ(std::string(buffer.data()), r.shown);
    }
}

// A terminal of 8-bit characters takes the bytes 0x80 to 0x9F as controls (0x9B opens a control
// sequence), and a UTF-8 terminal so takes U+0080 to U+009F. Those bytes stay where they belong to
// a UTF-8 character, and so do the other bytes of 128 or more, valid UTF-8 or not.
TEST(TerminalSafe, ShowsC1ControlsAsQuestionMarks) {
    struct row {
        const char* label;
        std::string text;
        std::size_t size;  // of the buffer
        std::string shown;
    };
    const row rows[] = {
        {"lone CSI",
         "a\x9b"
         "31mb",
         64, "a?31mb"},
        {"lone bytes from 0x80 to 0x9F", "\x80\x8d\x9f.jpg", 64, "???.jpg"},
        {"U+0080 and U+009F in UTF-8",
         "a\xc2\x80\xc2\x9f"
         "b",
         64, "a??b"},
        {"U+009B in UTF-8 before a sequence",
         "\xc2\x9b"
         "2J",
         64, "?2J"},
        {"U+00A0 and U+00E9", "\xc2\xa0\xc3\xa9", 64, "\xc2\xa0\xc3\xa9"},
        {"characters whose later bytes lie in 0x80..0x9F", "\xe2\x82\xac\xe2\x80\xa6\xf0\x9f\x98\x80", 64,
         "\xe2\x82\xac\xe2\x80\xa6\xf0\x9f\x98\x80"},
        {"a character cut short", "\xe2\x82.", 64, "\xe2?."},
        {"overlong form", "\xc1\x81", 64, "\xc1?"},
        {"surrogate", "\xed\xa0\x80", 64, "\xed\xa0?"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 64, "\xf4???"},
        {"two-byte charset", "\xa5\\\x81\x40", 64, "\xa5\\?\x40"},
        {"cut inside a character", "ab\xc3\xa9", 4, "ab\xc3"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        std::vector<char> buffer(r.size, 'x');
        EXPECT_EQ(std::string(terminal_safe(r.text.c_str(), buffer.data(), buffer.size())), r.shown);
        // In place, as the listing for a shell does it.
        std::vector<char> in_place(r.text.begin(), r.text.end());
        in_place.resize(std::max(r.text.size() + 1, r.size), '\0');
        terminal_safe(in_place.data(), in_place.data(), r.size);
        EXPECT_EQ(std::string(in_place.data()), r.shown);
    }
}

TEST(ShownName, IsTerminalSafeOnlyOnAStreamThatIsATerminal) {
    struct row {
        const char* label;
        std::FILE* stream;
        bool output_is_terminal, errors_is_terminal;
        bool copied;  // into the buffer, with "?" for control bytes; else the name itself
    };
    const row rows[] = {
        {"output on a terminal", stdout, true, false, true},
        {"output into a file, errors on a terminal", stdout, false, true, false},
        {"errors on a terminal", stderr, false, true, true},
        {"errors into a file, output on a terminal", stderr, true, false, false},
        {"neither", stdout, false, false, false},
        // Only the two standard streams have a terminal found for them.
        {"another stream", nullptr, true, true, false},
    };
    const char name[] = "a\x1b[2Jb\x7f.jpg";
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        output_to_terminal = r.output_is_terminal;
        errors_to_terminal = r.errors_is_terminal;
        char buffer[64] = "untouched";
        const char* shown = shown_name(r.stream, name, buffer, sizeof buffer);
        output_to_terminal = errors_to_terminal = false;
        EXPECT_EQ(shown, r.copied ? buffer : name);
        EXPECT_STREQ(buffer, r.copied ? "a?[2Jb?.jpg" : "untouched");
    }
}

TEST(BadOptionMessage, ShowsUpToThirtyThreeCharactersWholeAndCutsLongerOnes) {
    struct row {
        const char* argument;
        const char* message;
    };
    constexpr row rows[] = {
        {"--", "error in option parameter --"},
        {"-x", "error in option parameter -x"},
        // 33 characters: whole, no dots.
        {"-abcdefghijklmnopqrstuvwxyz012345", "error in option parameter -abcdefghijklmnopqrstuvwxyz012345"},
        // 34 characters: whole, and dots although nothing was dropped.
        {"-abcdefghijklmnopqrstuvwxyz0123456", "error in option parameter -abcdefghijklmnopqrstuvwxyz0123456..."},
        // 40 characters: the first 34, then dots.
        {"-abcdefghijklmnopqrstuvwxyz0123456789ABC",
         "error in option parameter -abcdefghijklmnopqrstuvwxyz0123456..."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.argument);
        char message[bad_option_message_max + 1];
        make_bad_option_message(r.argument, message);
        EXPECT_STREQ(message, r.message);
    }
}

TEST(BadOptionMessage, NeverExceedsSixtyThreeCharacters) {
    // A write past the message buffer shows in the sanitizer build.
    const std::string argument = "-" + std::string(500, 'q');
    char message[bad_option_message_max + 1];
    make_bad_option_message(argument.c_str(), message);
    EXPECT_EQ(std::strlen(message), 63u);
    EXPECT_EQ(std::string(message).substr(57), "qqq...");
}

// What the stand-in program saw during one run.
struct operand_visit {
    std::string name;
    bool is_standard_input;
    int open_files;  // operand files open while the handler ran
};
struct option_call {
    int count;
    std::string argument;
};
std::vector<operand_visit> visits;
std::vector<option_call> option_calls;
int open_files_before_run = 0;
// The thread of the operand stage: that of the test.
std::thread::id turns_thread;
bool closing_handler = false;

// Counts the open descriptors of this process.
int open_descriptors() {
    int count = 0;
#if defined(_WIN32)
    // The C runtime's own table: a descriptor is open when it has a handle behind it.
    constexpr int descriptors_looked_at = 256;
    for (int fd = 0; fd < descriptors_looked_at; ++fd) count += _get_osfhandle(fd) != -1 ? 1 : 0;
#else
    // Under a low limit, asked of each descriptor, so that counting opens none (the limit may be
    // reached); else read from the system's list, which a high limit makes far quicker.
    const long limit = sysconf(_SC_OPEN_MAX);
    if (limit > 0 && limit <= 4096) {
        for (int fd = 0; fd < limit; ++fd) count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
        return count;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    // The list's own descriptor.
    --count;
#endif
    return count;
}

void record_visit(const char* name, reader& input) {
    visits.push_back({name, input.is_standard_input, open_descriptors() - open_files_before_run});
    if (closing_handler && !input.is_standard_input) close_reader(input);
}

// "-a" uses one argument, "-b" uses two, anything else is in error.
int stand_in_options(int count, char** arguments) {
    option_calls.push_back({count, arguments[0]});
    if (std::strcmp(arguments[0], "-a") == 0) return 1;
    if (std::strcmp(arguments[0], "-b") == 0) return 2;
    return 0;
}

// The argument texts of the last run; the frame's program name points into them.
std::vector<std::string> argument_texts;

// Runs the frame on arguments as the argument list, in a directory holding a.jpg and b.jpg.
void run_stand_in(const program& settings, const std::vector<std::string>& arguments) {
    visits.clear();
    option_calls.clear();
    closing_handler = settings.handler_closes_stream;
    argument_texts = arguments;
    std::vector<char*> argv;
    for (std::string& argument : argument_texts) argv.push_back(argument.data());
    argv.push_back(nullptr);
    open_files_before_run = open_descriptors();
    EXPECT_EQ(run(settings, static_cast<int>(arguments.size()), argv.data()), 0);
    EXPECT_EQ(open_descriptors(), open_files_before_run) << "a stream was left open";
}

class Run : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.jpg", "b.jpg"}) tests::write_file(dir_.path() / name, "");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        helper_starter = start_helper;
    }

private:
    tests::temp_dir dir_;
    std::filesystem::path previous_;
};

const program frame_closes = {"standin", nullptr, nullptr, record_visit, false, "", nullptr, nullptr, nullptr};
const program handler_closes = {"standin", "\n\thelp\n", stand_in_options, record_visit, true,
                                "",        nullptr,      nullptr,          nullptr};

TEST_F(Run, VisitsOperandsInCommandLineOrderOneAtATime) {
    struct row {
        const char* label;
        const program& settings;
        std::vector<std::string> arguments;
        std::vector<std::string> visited;  // "-" for standard input
    };
    const row rows[] = {
        {"no operand", frame_closes, {"standin"}, {"-"}},
        {"options but no operand", handler_closes, {"standin", "-a", "-a"}, {"-"}},
        {"dash among files", frame_closes, {"standin", "a.jpg", "-", "b.jpg"}, {"a.jpg", "-", "b.jpg"}},
        {"dash twice, frame closes", frame_closes, {"standin", "-", "-"}, {"-", "-"}},
        {"dash twice, handler closed standard input",
         handler_closes,
         {"standin", "-", "a.jpg", "-"},
         {"-", "a.jpg"}},
        {"missing file and empty argument", frame_closes, {"standin", "missing.jpg", "", "b.jpg"}, {"b.jpg"}},
        {"option after an operand is an operand",
         handler_closes,
         {"standin", "a.jpg", "-a", "b.jpg"},
         {"a.jpg", "b.jpg"}},
        {"dash ends the options", handler_closes, {"standin", "-", "-a"}, {"-"}},
        {"option with a value", handler_closes, {"standin", "-b", "a.jpg", "b.jpg"}, {"b.jpg"}},
        {"later dash argument in dimpix's form is an operand",
         frame_closes,
         {"standin", "a.jpg", "-x"},
         {"a.jpg"}},
        {"program path only, with separators", frame_closes, {"dir/sub/standin"}, {"-"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        run_stand_in(r.settings, r.arguments);
        std::vector<std::string> visited;
        for (const operand_visit& visit : visits) {
            visited.push_back(visit.is_standard_input ? "-" : visit.name);
            if (visit.is_standard_input) {
                EXPECT_EQ(visit.name, "standard input");
                EXPECT_EQ(visit.open_files, 0);
            } else {
                EXPECT_EQ(visit.open_files, 1) << visit.name;
            }
        }
        EXPECT_EQ(visited, r.visited);
    }
}

// A FIFO is opened without waiting for a writer and reads as empty; one with a writer waits for
// its data, as a pipe does. A regular file keeps O_NONBLOCK, which does nothing there, and no read
// needs to clear it. A name that cannot be opened gives no input.
#if defined(_WIN32)
TEST_F(Run, OpensOperandsWithoutWaitingForAWriter) {
    GTEST_SKIP() << "Windows has no FIFOs that an open waits on";
}
#else
TEST_F(Run, OpensOperandsWithoutWaitingForAWriter) {
    ASSERT_EQ(mkfifo("fifo.jpg", 0600), 0);
    ASSERT_EQ(mkfifo("fed.jpg", 0600), 0);
    tests::write_file("photo.jpg", "abc");
    struct row {
        const char* name;
        bool opened;
        bool fed;  // a writer that writes "late" a while after the open, then closes
        std::string read;
        bool nonblocking_after;
    };
    const row rows[] = {
        {"fifo.jpg", true, false, "", true},      {"fed.jpg", true, true, "late", false},
        {"photo.jpg", true, false, "abc", true},  {"a.jpg", true, false, "", true},
        {"missing.jpg", false, false, "", false}, {"", false, false, "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reader input = operand_opened(r.name);
        ASSERT_EQ(input.descriptor >= 0, r.opened);
        if (!r.opened) continue;
        EXPECT_FALSE(input.is_standard_input);
        std::thread writer;
        if (r.fed) {
            const int end = open(r.name, O_WRONLY | O_NONBLOCK);
            ASSERT_GE(end, 0);
            writer = std::thread([end] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(write(end, "late", 4), 4);
                close(end);
            });
        }
        char bytes[16];
        const std::size_t got = read_bytes(input, bytes, sizeof bytes);
        if (writer.joinable()) writer.join();
        EXPECT_EQ(std::string(bytes, got), r.read);
        EXPECT_EQ((fcntl(input.descriptor, F_GETFL) & O_NONBLOCK) != 0, r.nonblocking_after);
        close_reader(input);
        EXPECT_EQ(input.descriptor, -1);
    }
}
#endif

// While the files come from the disk, the operand stage asks for the next ones ahead of time:
// what each handler sees stays the same, and a FIFO among them is not opened before its turn,
// where an open would let its waiting writer go on.
#if defined(_WIN32)
TEST_F(Run, ReadsAheadWithoutOpeningAFifoBeforeItsTurn) {
    GTEST_SKIP() << "Windows has no FIFOs, and no read-ahead of later operands";
}
#else
std::atomic<bool> writer_in{false};
std::atomic<bool> writer_done{false};
bool writer_in_at_b = true;

bool first_block_ahead(const char* name, file_ahead&) { return read_ahead(name, 4096); }

void from_disk_visit(const char* name, reader& input) {
    reading_from_disk = true;
    if (std::strcmp(name, "b.jpg") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        writer_in_at_b = writer_in;
    }
    // The FIFO is open now, so the writer's open returns: its end is closed before the visits go on,
    // and the files counted at the later visits are the stage's own.
    if (std::strcmp(name, "fifo.jpg") == 0) {
        for (int i = 0; i < 5000 && !writer_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    record_visit(name, input);
}

TEST_F(Run, ReadsAheadWithoutOpeningAFifoBeforeItsTurn) {
    ASSERT_EQ(mkfifo("fifo.jpg", 0600), 0);
    writer_in = false;
    writer_done = false;
    std::thread writer([] {
        const int end = open("fifo.jpg", O_WRONLY);
        writer_in = true;
        if (end >= 0) close(end);
        writer_done = true;
    });
    const program from_disk = {"standin", nullptr, nullptr,           from_disk_visit, false,
                               "",        nullptr, first_block_ahead, nullptr};
    run_stand_in(from_disk, {"standin", "a.jpg", "b.jpg", "-", "missing.jpg", "fifo.jpg", "a.jpg"});
    writer.join();
    reading_from_disk = false;
    EXPECT_FALSE(writer_in_at_b);
    std::vector<std::string> visited;
    for (const operand_visit& visit : visits) {
        visited.push_back(visit.is_standard_input ? "-" : visit.name);
        if (!visit.is_standard_input) {
            EXPECT_EQ(visit.open_files, 1) << visit.name;
        }
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"a.jpg", "b.jpg", "-", "fifo.jpg", "a.jpg"}));
}
#endif

// A file that the handler keeps open ahead of its turn is handed to it at that turn, as the
// input's own descriptor, after the steps it asked for; the stage closes it after the turn, and
// keeps nothing but regular files (open_ahead).
#if defined(_WIN32)
TEST_F(Run, HandsAFileKeptAheadToItsTurn) { GTEST_SKIP() << "Windows keeps no file open ahead of its turn"; }
TEST_F(Run, KeepsFifteenFilesAtMostEachForItsOwnTurn) {
    GTEST_SKIP() << "Windows keeps no file open ahead of its turn";
}
#else
// A stand-in for the start of the thread beside the turns that starts none, as where the system
// has no room for one.
bool no_helper_started(void (*)(void*), void*) { return false; }

struct kept_visit {
    std::string name;
    bool kept;
    bool own_file;  // the input is the file that the name names
    std::size_t steps;
    int open_files;
};
std::vector<kept_visit> kept_visits;

int kept_ahead = 0;

bool keep_ahead(const char* name, file_ahead& kept) {
    if (!open_ahead(name, kept)) return true;
    ++kept_ahead;
    kept.waiting = true;
    return false;
}

// Three steps, each taken only while the file waits.
void step_ahead(file_ahead& kept) {
    EXPECT_TRUE(kept.waiting);
    ++kept.going_on_at;
    kept.waiting = kept.going_on_at < 3;
}

void kept_visit_record(const char* name, reader& input) {
    reading_from_disk = true;
    const bool kept = input.ahead != nullptr;
    struct stat opened {};
    struct stat named {};
    const bool own_file = fstat(input.descriptor, &opened) == 0 && stat(name, &named) == 0 &&
                          opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
    kept_visits.push_back(
        {name, kept, own_file, kept ? input.ahead->going_on_at : 0, open_descriptors() - open_files_before_run});
    record_visit(name, input);
}

TEST_F(Run, HandsAFileKeptAheadToItsTurn) {
    ASSERT_EQ(mkfifo("fifo.jpg", 0600), 0);
    ASSERT_EQ(mkdir("folder.jpg", 0700), 0);
    const program keeping = {"standin", nullptr, nullptr,    kept_visit_record, false,
                             "",        nullptr, keep_ahead, step_ahead};
    kept_visits.clear();
    // The FIFO has no writer: opened at its turn, it reads as empty.
    run_stand_in(keeping, {"standin", "a.jpg", "b.jpg", "-", "missing.jpg", "fifo.jpg", "folder.jpg", "a.jpg",
                           "b.jpg", "a.jpg"});
    reading_from_disk = false;
    struct expected_visit {
        const char* name;
        bool kept;
        std::size_t steps;
    };
    // The first file opens at its turn, as do the FIFO and the folder; the steps of a kept file
    // come after the turns of the files opened before it.
    const expected_visit expected[] = {
        {"a.jpg", false, 0},      {"b.jpg", true, 0}, {"standard input", false, 0}, {"fifo.jpg", false, 0},
        {"folder.jpg", false, 0}, {"a.jpg", true, 3}, {"b.jpg", true, 3},           {"a.jpg", true, 3}};
    ASSERT_EQ(kept_visits.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept_visits[i].name, expected[i].name);
        EXPECT_EQ(kept_visits[i].kept, expected[i].kept);
        EXPECT_EQ(kept_visits[i].own_file, std::strcmp(expected[i].name, "standard input") != 0);
        EXPECT_EQ(kept_visits[i].steps, expected[i].steps);
    }
}

// More operands than the slots: each kept file goes to its own operand's turn, and no more than
// 15 are kept beside the current one. Under a low limit of descriptors fewer are kept, every file
// kept reaches its turn kept, and every operand is opened; where descriptors inherited high up
// take the last ones, a turn closes the files kept to open its own.
TEST_F(Run, KeepsFifteenFilesAtMostEachForItsOwnTurn) {
    std::vector<std::string> arguments{"standin"};
    const auto name_of = [](int i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".jpg";
        return name;
    };
    for (int i = 0; i < 40; ++i) {
        arguments.push_back(name_of(i));
        tests::write_file(arguments.back(), std::string(static_cast<std::size_t>(i), 'x'));
    }
    // Names again, out of order: each turn opens or is handed the file of its own name.
    for (const int i : {7, 3, 39, 0, 21}) arguments.push_back(name_of(i));
    // The low limit, with descriptors inherited high up (the two below it), lasts for one run.
    struct lowered_limit {
        rlimit usual{};
        int low = 0;
        std::vector<int> inherited;
        lowered_limit(int limit, bool with_inherited) : low(limit) {
            getrlimit(RLIMIT_NOFILE, &usual);
            if (with_inherited) {
                const int source = open(".", O_RDONLY);
                for (const int fd : {low - 1, low - 2}) {
                    // Only where free: another may belong to the test's own harness.
                    if (fcntl(fd, F_GETFD) == -1 && dup2(source, fd) == fd) inherited.push_back(fd);
                }
                close(source);
                EXPECT_EQ(inherited.size(), 2u);
            }
            rlimit lowered = usual;
            lowered.rlim_cur = static_cast<rlim_t>(low);
            EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        }
        ~lowered_limit() {
            for (const int fd : inherited) close(fd);
            setrlimit(RLIMIT_NOFILE, &usual);
        }
        lowered_limit(const lowered_limit&) = delete;
        lowered_limit& operator=(const lowered_limit&) = delete;
    };
    enum class limit { usual, low, low_with_inherited };
    enum class stepping { between_turns, beside_turns, no_thread_started };
    for (const stepping way : {stepping::between_turns, stepping::beside_turns, stepping::no_thread_started})
        for (const limit case_of : {limit::usual, limit::low, limit::low_with_inherited}) {
            SCOPED_TRACE(way == stepping::between_turns ? "the steps between the turns"
                         : way == stepping::beside_turns ? "the steps on a thread of their own"
                                                         : "no thread could be started for the steps");
            const bool beside = way != stepping::between_turns;
            helper_starter = way == stepping::no_thread_started ? no_helper_started : start_helper;
            SCOPED_TRACE(case_of == limit::usual ? "the usual limit"
                         : case_of == limit::low ? "a low limit"
                                                 : "a low limit, its last descriptors inherited");
            const program keeping = {"standin", nullptr, nullptr,    kept_visit_record, false,
                                     "",        nullptr, keep_ahead, step_ahead,        beside};
            kept_visits.clear();
            kept_ahead = 0;
            // Room for a few files kept ahead, fewer than 15: at most what the limit leaves of the
            // descriptors below it.
            int room = 16;
            {
                std::optional<lowered_limit> lowered;
                if (case_of != limit::usual) {
                    lowered.emplace(open_descriptors() + 8, case_of == limit::low_with_inherited);
                    room = lowered->low - open_descriptors();
                }
                run_stand_in(keeping, arguments);
            }
            reading_from_disk = false;
            ASSERT_EQ(kept_visits.size(), arguments.size() - 1);
            int kept = 0;
            for (std::size_t i = 0; i < kept_visits.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(kept_visits[i].name, arguments[i + 1]);
                EXPECT_TRUE(kept_visits[i].own_file);
                EXPECT_LE(kept_visits[i].open_files, room);
                kept += kept_visits[i].kept ? 1 : 0;
            }
            const int all_but_the_first = static_cast<int>(kept_visits.size()) - 1;
            switch (case_of) {
            case limit::usual:
                EXPECT_EQ(kept, all_but_the_first);
                break;
            case limit::low:
                EXPECT_GT(kept, 0);
                EXPECT_LT(kept, all_but_the_first);
                EXPECT_EQ(kept, kept_ahead) << "a file kept was closed before its turn";
                break;
            case limit::low_with_inherited:
                EXPECT_GT(kept, 0);
                EXPECT_LT(kept, kept_ahead);
                break;
            }
        }
}

// Where the steps run on a thread of their own, each turn finds its file with no step under way
// in it, after some steps or none, and as the last step left it; every step runs off the turns'
// thread, and that thread has ended with the run.
std::atomic<int> steps_beside{0};
std::atomic<int> steps_on_turns_thread{0};

// Three steps, each slow enough for a turn to come while it runs, marked in found_count meanwhile.
void slow_step_beside(file_ahead& kept) {
    if (std::this_thread::get_id() == turns_thread) ++steps_on_turns_thread;
    EXPECT_TRUE(kept.waiting);
    kept.found_count = 1;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++kept.going_on_at;
    kept.waiting = kept.going_on_at < 3;
    kept.found_count = 0;
    ++steps_beside;
}

struct beside_visit {
    bool kept;
    bool own_file;
    std::size_t steps;
    bool waiting;
    std::size_t found_count;
};
std::vector<beside_visit> beside_visits;

void beside_visit_record(const char* name, reader& input) {
    reading_from_disk = true;
    struct stat opened {};
    struct stat named {};
    const bool own_file = fstat(input.descriptor, &opened) == 0 && stat(name, &named) == 0 &&
                          opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
    const file_ahead* kept = input.ahead;
    beside_visits.push_back({kept != nullptr, own_file, kept ? kept->going_on_at : 0, kept ? kept->waiting : false,
                             kept ? kept->found_count : 0});
    // Once, time for every step of the files kept after this one, until no more come; else the
    // turns come while the steps of their files run, each a little shorter than a step.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (beside_visits.size() == 20) {
        for (int i = 0, before = -1; i < 200 && steps_beside != before; ++i) {
            before = steps_beside;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// The threads of the process, as the system counts them.
std::size_t threads_running() {
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

TEST_F(Run, TakesTheStepsOfKeptFilesBesideTheTurns) {
    const program beside = {"standin", nullptr, nullptr,    beside_visit_record, false,
                            "",        nullptr, keep_ahead, slow_step_beside,    true};
    std::vector<std::string> arguments{"standin"};
    for (int i = 0; i < 40; ++i) {
        std::string name = "f";
        name += std::to_string(i % 20);
        name += ".jpg";
        tests::write_file(name, "x");
        arguments.push_back(name);
    }
    turns_thread = std::this_thread::get_id();
    beside_visits.clear();
    steps_beside = 0;
    steps_on_turns_thread = 0;
    // A first run, so that what a runtime starts beside the first thread (a sanitizer's own) runs
    // already when the threads are counted.
    run_stand_in(beside, {"standin", "f0.jpg", "f1.jpg", "f2.jpg"});
    beside_visits.clear();
    steps_beside = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t threads_before = threads_running();
    run_stand_in(beside, arguments);
    reading_from_disk = false;
    // A thread joined may still be counted for a moment.
    for (int i = 0; i < 20 && threads_running() != threads_before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(threads_running(), threads_before) << "the steps' thread outlived the run";
    EXPECT_GT(steps_beside, 0);
    EXPECT_EQ(steps_on_turns_thread, 0);
    ASSERT_EQ(beside_visits.size(), arguments.size() - 1);
    int all_steps_taken = 0;
    for (std::size_t i = 0; i < beside_visits.size(); ++i) {
        SCOPED_TRACE(i);
        const beside_visit& visit = beside_visits[i];
        EXPECT_TRUE(visit.own_file);
        EXPECT_EQ(visit.kept, i > 0);
        EXPECT_LE(visit.steps, 3u);
        EXPECT_EQ(visit.waiting, visit.kept && visit.steps < 3);
        EXPECT_EQ(visit.found_count, 0u) << "the turn came while a step ran";
        all_steps_taken += visit.steps == 3 ? 1 : 0;
    }
    EXPECT_GT(all_steps_taken, 0);
}

// Standard descriptors closed at the start get /dev/null, the other way round: the program's reads
// of standard input and writes of output fail as on a closed descriptor, and a file opened next
// takes none of them.
// In a process of its own: exits with 0 where the descriptors are held so.
[[noreturn]] void close_standard_descriptors_and_prepare() {
    for (const int standard : {0, 1, 2}) close(standard);
    int argc = 1;
    char name[] = "standin";
    char* arguments[] = {name, nullptr};
    char** argv = arguments;
    prepare_process(argc, argv);
    char byte = 0;
    bool held = true;
    for (const int standard : {0, 1, 2}) held = held && fcntl(standard, F_GETFD) != -1;
    held = held && read(0, &byte, 1) == -1 && errno == EBADF;
    held = held && write(1, "x", 1) == -1 && errno == EBADF;
    held = held && write(2, "x", 1) == -1 && errno == EBADF;
    held = held && open(".", O_RDONLY) > 2;
    _exit(held ? 0 : 1);
}

TEST(PrepareProcess, HoldsClosedStandardDescriptors) {
    EXPECT_EXIT(close_standard_descriptors_and_prepare(), testing::ExitedWithCode(0), "");
}
#endif

// Reading ahead starts with the first file that came from the disk, asks for each later operand
// once (standard input never), and ends after 16 operands in a row that were in memory already, so
// that one read that said it would wait for a file in memory does not cost the whole run.
std::atomic<int> ahead_calls{0};
// Every how many calls one finds the disk; 0: never.
int ahead_disk_every = 0;

bool counted_read_ahead(const char*, file_ahead&) {
    ++ahead_calls;
    return ahead_disk_every == 0 || ahead_calls % ahead_disk_every != 0;
}

void first_from_disk_visit(const char* name, reader& input) {
    if (visits.empty()) reading_from_disk = true;
    record_visit(name, input);
}

// Each later operand is asked for once (standard input never), on the thread of the turns or the
// one beside them, as the program lets it.
std::atomic<int> asks_on_turns_thread{0};
std::atomic<int> asks_of_standard_input{0};

bool counted_ask(const char* name, file_ahead& kept) {
    if (std::this_thread::get_id() == turns_thread) ++asks_on_turns_thread;
    if (std::strcmp(name, "-") == 0) ++asks_of_standard_input;
    return counted_read_ahead(name, kept);
}

void check_ahead_counts(const program& counting) {
    const bool beside = counting.reads_ahead_beside_turns && helper_starter == start_helper;
    turns_thread = std::this_thread::get_id();
    std::vector<std::string> arguments{"standin"};
    for (int i = 0; i < 40; ++i) arguments.push_back(i == 5 ? "-" : "a.jpg");
    struct row {
        const char* label;
        int disk_every;
        int calls;  // each later operand once, standard input never, until the stop
        bool reading_after;
    };
    const row rows[] = {
        {"every file from the disk", 1, 38, true},
        {"every file in memory", 0, 16, false},
        // The 16th, from the disk, begins the count anew, and so does every 16th after it.
        {"one in 16 from the disk", 16, 38, true},
        // The first 16 in memory stop it before the 17th.
        {"one in 17 from the disk", 17, 16, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        ahead_calls = 0;
        ahead_disk_every = r.disk_every;
        asks_on_turns_thread = 0;
        asks_of_standard_input = 0;
        run_stand_in(counting, arguments);
        // The thread beside may be passed by the turns and leave an operand out, but never asks
        // for one twice, and stops as the stage does.
        if (beside && r.reading_after) {
            EXPECT_LE(ahead_calls, r.calls);
            EXPECT_GT(ahead_calls, 16);
        } else {
            EXPECT_EQ(ahead_calls, r.calls);
        }
        EXPECT_EQ(reading_from_disk, r.reading_after);
        EXPECT_EQ(visits.size(), 40u);
        EXPECT_EQ(asks_on_turns_thread, beside ? 0 : r.calls);
        EXPECT_EQ(asks_of_standard_input, 0);
        reading_from_disk = false;
    }
}

TEST_F(Run, ReadsAheadUntilSixteenOperandsInARowWereInMemory) {
    const program counting = {"standin", nullptr,     nullptr, first_from_disk_visit, false, "",
                              nullptr,   counted_ask, nullptr};
    check_ahead_counts(counting);
}

#if defined(_WIN32)
TEST_F(Run, AsksAheadBesideTheTurnsAsTheStageWould) { GTEST_SKIP() << "Windows reads nothing ahead"; }
#else
// Where a program that keeps no file asks beside its turns, the thread beside asks as the stage
// would: each later operand once, standard input never, until 16 in a row were in memory; and a
// turn whose open finds the last descriptor in an ask's hand still opens its operand.

// Each turn waits until the thread beside has asked for all it may, so that every count is the
// same as the stage's own.
void first_from_disk_visit_after_asks(const char* name, reader& input) {
    for (int i = 0, before = -1; i < 500 && ahead_calls != before; ++i) {
        before = ahead_calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    first_from_disk_visit(name, input);
}

// An ask that holds a descriptor for a while, longer than a turn of standard input.
std::atomic<int> asks_held{0};
bool slow_ask_beside(const char* name, file_ahead&) {
    const reader opened = operand_opened(name);
    if (opened.descriptor < 0) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    close(opened.descriptor);
    ++asks_held;
    return false;
}

// Standard input's turns hold no descriptor of their own: an ask takes the last one meanwhile,
// and holds it still when the next file's turn comes.
void from_disk_visit_fast(const char* name, reader& input) {
    reading_from_disk = true;
    if (input.is_standard_input) std::this_thread::sleep_for(std::chrono::microseconds(100));
    record_visit(name, input);
}

// A turn that opens a file of its own while it holds the reading ahead, as a rename's fallback
// does.
int opens_in_turn_failed = 0;
void opening_visit(const char* name, reader& input) {
    reading_from_disk = true;
    if (!input.is_standard_input) {
        hold_reading_ahead();
        const int own = open("a.jpg", O_RDONLY);
        if (own < 0) {
            ++opens_in_turn_failed;
        } else {
            close(own);
        }
        let_reading_ahead_go_on();
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    record_visit(name, input);
}

TEST_F(Run, AsksAheadBesideTheTurnsAsTheStageWould) {
    const program counting = {"standin",   nullptr, nullptr, first_from_disk_visit_after_asks, false, "", nullptr,
                              counted_ask, nullptr, true};
    check_ahead_counts(counting);
    {
        SCOPED_TRACE("no thread could be started: the stage asks itself");
        helper_starter = no_helper_started;
        check_ahead_counts(counting);
        helper_starter = start_helper;
    }

    // One descriptor left below the limit, the one above it inherited: the turns and the asks
    // take turns at it.
    const program holding = {"standin",       nullptr, nullptr, from_disk_visit_fast, false, "", nullptr,
                             slow_ask_beside, nullptr, true};
    std::vector<std::string> many{"standin"};
    for (int i = 0; i < 60; ++i) many.push_back(i % 2 == 0 ? "-" : i % 4 == 1 ? "a.jpg" : "b.jpg");
    rlimit usual{};
    getrlimit(RLIMIT_NOFILE, &usual);
    // An open takes the lowest free descriptor: source's is the one left.
    const int source = open(".", O_RDONLY);
    const int low = source + 2;
    const bool inherited = fcntl(low - 1, F_GETFD) == -1 && dup2(source, low - 1) == low - 1;
    close(source);
    rlimit lowered = usual;
    lowered.rlim_cur = static_cast<rlim_t>(low);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    asks_held = 0;
    run_stand_in(holding, many);
    if (inherited) close(low - 1);
    setrlimit(RLIMIT_NOFILE, &usual);
    reading_from_disk = false;
    EXPECT_EQ(visits.size(), 60u) << "a turn found its descriptor in an ask's hand and gave up";
    EXPECT_GT(asks_held, 0);

    // Two descriptors left: the turn's input, and one that the handler opens while it holds the
    // reading ahead.
    const program opening = {"standin", nullptr, nullptr,         opening_visit, false,
                             "",        nullptr, slow_ask_beside, nullptr,       true};
    const int first = open(".", O_RDONLY);
    const int second = open(".", O_RDONLY);
    const int higher = second + 2;
    const bool higher_inherited = fcntl(higher - 1, F_GETFD) == -1 && dup2(first, higher - 1) == higher - 1;
    close(first);
    close(second);
    lowered.rlim_cur = static_cast<rlim_t>(higher);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    asks_held = 0;
    opens_in_turn_failed = 0;
    run_stand_in(opening, many);
    if (higher_inherited) close(higher - 1);
    setrlimit(RLIMIT_NOFILE, &usual);
    reading_from_disk = false;
    EXPECT_EQ(visits.size(), 60u);
    EXPECT_EQ(opens_in_turn_failed, 0) << "an ask held the descriptor of an open in a turn";
    EXPECT_GT(asks_held, 0);
}
#endif

TEST_F(Run, HandsEachOptionArgumentToTheParserWithTheCountLeft) {
    run_stand_in(handler_closes, {"standin", "-a", "-b", "value", "-a", "a.jpg", "-a"});
    ASSERT_EQ(option_calls.size(), 3u);
    EXPECT_EQ(option_calls[0].count, 6);
    EXPECT_EQ(option_calls[0].argument, "-a");
    EXPECT_EQ(option_calls[1].count, 5);
    EXPECT_EQ(option_calls[1].argument, "-b");
    EXPECT_EQ(option_calls[2].count, 3);
    EXPECT_EQ(option_calls[2].argument, "-a");
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].name, "a.jpg");
}

TEST_F(Run, NamesTheProgramFromItsPath) {
    run_stand_in(frame_closes, {"C:\\bin/sub\\prog.exe"});
    EXPECT_STREQ(Progname, "C:\\bin/sub\\prog.exe");
    EXPECT_STREQ(progname, "prog.exe");
}

TEST_F(Run, WithoutAnArgumentListUsesTheProgramsOwnName) {
    visits.clear();
    char* no_arguments[] = {nullptr};
    EXPECT_EQ(run(frame_closes, 0, no_arguments), 0);
    EXPECT_STREQ(progname, "standin");
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_TRUE(visits[0].is_standard_input);
}

using tests::exactly;

// Runs the frame in a child process; a handler call there would show on standard error.
void run_refused(const program& settings, std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    run(settings, static_cast<int>(arguments.size()), argv.data());
    std::fputs("handler reached", stderr);
    std::exit(0);
}

void complaining_visit(const char*, reader&) { std::fputs("operand handled\n", stderr); }
const program refusing = {"standin", nullptr, nullptr, complaining_visit, false, "", nullptr, nullptr, nullptr};
const program parsing = {
    "standin", "\n\t-a      (all)\n", stand_in_options, complaining_visit, true, "", nullptr, nullptr, nullptr};

TEST_F(Run, CommandLineErrorsEndTheRunBeforeAnyOperand) {
    struct row {
        const program& settings;
        std::vector<std::string> arguments;
        const char* err;
    };
    const row rows[] = {
        {refusing, {"dir/sub/prog", "-x", "a.jpg"}, "prog: no options allowed\nCall is: prog file ...\n"},
        {refusing, {"prog/", "--"}, ": no options allowed\nCall is:  file ...\n"},
        {parsing,
         {"a/b\\prog", "-a", "--", "a.jpg"},
         "prog: error in option parameter --\nCall is: prog \n\t-a      (all)\n file ...\n"},
        // --help and --version answer only as the only argument.
        {parsing,
         {"prog", "--help", "a.jpg"},
         "prog: error in option parameter --help\nCall is: prog \n\t-a      (all)\n file ...\n"},
        {parsing,
         {"prog", "--versions"},
         "prog: error in option parameter --versions\nCall is: prog \n\t-a      (all)\n file ...\n"},
        {refusing, {"prog", "--version", "a.jpg"}, "prog: no options allowed\nCall is: prog file ...\n"},
        {parsing,
         {"prog", "-abcdefghijklmnopqrstuvwxyz0123456789ABC"},
         "prog: error in option parameter -abcdefghijklmnopqrstuvwxyz0123456...\nCall is: prog \n\t-a      "
         "(all)\n file ...\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.err);
        EXPECT_EXIT(run_refused(r.settings, r.arguments), testing::ExitedWithCode(1), exactly(r.err));
    }
}

// Reports two messages, the first about old_name and new_name, in a child process and then says
// that it went on.
void report_twice(bool errors_is_terminal, const char* old_name, const char* new_name) {
    errors_to_terminal = errors_is_terminal;
    report_error("renaming \"%s\" to \"%s\" failed\n", old_name, new_name);
    report_error("%s", "no line end\x07\xc2\x9b");
    std::fputs("|went on", stderr);
    std::exit(0);
}

TEST(ReportError, WritesTheMessageAndTheRunGoesOn) {
    struct row {
        bool errors_is_terminal;
        const char *old_name, *new_name;
        const char* err;
    };
    constexpr row rows[] = {
        {false, "a\tb.jpg", "c\x1b[2J.jpg",
         "renaming \"a\tb.jpg\" to \"c\x1b[2J.jpg\" failed\nno line end\x07\xc2\x9b|went on"},
        // On a terminal every control character of the message shows as "?", all but its line end.
        {true, "a\tb.jpg", "c\x1b[2J.jpg", "renaming \"a?b.jpg\" to \"c?[2J.jpg\" failed\nno line end??|went on"},
        // A C1 control written in UTF-8 is two bytes shown as one "?", and the message gets shorter.
        {true, "a\xc2\x85.jpg", "c.jpg", "renaming \"a?.jpg\" to \"c.jpg\" failed\nno line end??|went on"},
        {true, "a\xc2\x9b\xc2\x85.jpg", "c\xc2\x9b.jpg",
         "renaming \"a??.jpg\" to \"c?.jpg\" failed\nno line end??|went on"},
        {false, "a\xc2\x9b\xc2\x85.jpg", "c\xc2\x9b.jpg",
         "renaming \"a\xc2\x9b\xc2\x85.jpg\" to \"c\xc2\x9b.jpg\" failed\nno line end\x07\xc2\x9b|went on"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.err);
        EXPECT_EXIT(report_twice(r.errors_is_terminal, r.old_name, r.new_name), testing::ExitedWithCode(0),
                    exactly(r.err));
    }
}

}  // namespace
}  // namespace frame
