// Whole-program tests of the output: write errors on standard output, control bytes of names on a
// terminal, names beyond ASCII on a Windows console, and a console of the program's own kept open.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"
#include "tests/entries.hpp"
#include "tests/stampix_runs.hpp"

namespace tests {
namespace {

namespace fs = std::filesystem;

// Where a run's standard output goes in the tests of write errors.
enum class output_target { full_device, closed_pipe, closed_pipe_sigpipe_ignored };

// Runs binary in cwd with its standard output on target and its standard error captured.
tests::run_result run_with_output(const std::string& binary, const arguments& args, const fs::path& cwd,
                                  output_target target) {
    tests::temp_dir streams;
    const fs::path err = streams.path() / "err";
    // A broken pipe ends the program by its signal, unless the program was started with the
    // signal ignored, as a parent that ignores it starts its children.
    const bool ignored = target == output_target::closed_pipe_sigpipe_ignored;
    struct sigaction before {};
    if (ignored) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &before);
    }
    pid_t pid = -1;
    if (target == output_target::full_device) {
        pid = start_program(binary, args, cwd, "/dev/full", err);
    } else {
        // The reading end is closed before the program starts: its first write breaks the pipe.
        int pipe_ends[2] = {-1, -1};
        if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
            close(pipe_ends[0]);
            pid = tests::start_program_writing_to(binary, args, cwd, pipe_ends[1], err);
            close(pipe_ends[1]);
        }
    }
    if (ignored) sigaction(SIGPIPE, &before, nullptr);
    tests::run_result result;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return result;
    }
    result.status = wait_for(pid);
    result.err = tests::read_file(err);
    return result;
}

// Output that cannot be written whole ends the run with a message and status 1, once, whether the
// last write fails at the end of the run or an earlier one in the middle; a broken pipe ends it by
// its signal, quietly, unless the signal is ignored. A run that writes nothing is not concerned.
TEST(WriteErrors, OutputNotWrittenWholeEndsTheRunWithStatusOne) {
    constexpr char full[] = "write error on standard output: No space left on device\n";
    constexpr char broken[] = "write error on standard output: Broken pipe\n";
    // On Windows a broken pipe is a failed write like any other, and the C runtime gives no cause
    // for a failed write, so the message names the input/output error that stands in for it.
    constexpr char unnamed[] = "write error on standard output: Input/output error\n";
    struct row {
        const char* label;
        bool dimpix;
        const char* option;  // nullptr: stampix renames
        int photo_count;
        output_target target;
        int status;
        const char* message;  // after the program name and ": "
        int status_for_windows_programs;
        const char* message_for_windows_programs;
    };
    const row rows[] = {
        {"stampix -c, one line", false, "-c", 1, output_target::full_device, 1, full, 1, unnamed},
        {"stampix -cmv, many lines", false, "-cmv", 400, output_target::full_device, 1, full, 1, unnamed},
        {"dimpix, one line", true, nullptr, 1, output_target::full_device, 1, full, 1, unnamed},
        {"dimpix, many lines", true, nullptr, 400, output_target::full_device, 1, full, 1, unnamed},
        {"stampix -c into a closed pipe", false, "-c", 400, output_target::closed_pipe, 128 + SIGPIPE, nullptr, 1,
         unnamed},
        {"dimpix into a closed pipe", true, nullptr, 400, output_target::closed_pipe, 128 + SIGPIPE, nullptr, 1,
         unnamed},
        {"stampix -c, broken pipe ignored", false, "-c", 400, output_target::closed_pipe_sigpipe_ignored, 1,
         broken, 1, unnamed},
        {"dimpix, broken pipe ignored", true, nullptr, 1, output_target::closed_pipe_sigpipe_ignored, 1, broken, 1,
         unnamed},
        {"stampix renaming writes nothing", false, nullptr, 3, output_target::full_device, 0, nullptr, 0, nullptr},
        // The texts that go through the C library's stream of standard output.
        {"stampix --help", false, "--help", 0, output_target::full_device, 1, full, 1, unnamed},
        {"dimpix --version", true, "--version", 0, output_target::full_device, 1, full, 1, unnamed},
        {"stampix --version, broken pipe ignored", false, "--version", 0,
         output_target::closed_pipe_sigpipe_ignored, 1, broken, 1, unnamed},
    };
    const std::string frame = tests::baseline_frame(480, 640);
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        arguments args;
        if (r.option != nullptr) args.push_back(r.option);
        std::map<std::string, std::string> expected;
        for (int i = 0; i < r.photo_count; ++i) {
            const std::string name = "a photograph with a long name, number " + std::to_string(i) + ".jpg";
            const std::string bytes = padded_to(photo("2023:06:10 14:21:57", name), 4 + 0x40) + frame;
            tests::write_file(dir.path() / name, bytes);
            args.push_back(name);
            const bool renamed = !r.dimpix && r.option == nullptr;
            expected[renamed ? "2023-06-10,14h22," + name : name] = compared_contents(bytes);
        }
        const tests::run_result result =
            run_with_output(r.dimpix ? tests::dimpix_path : tests::stampix_path, args, dir.path(), r.target);
        const char* message = tests::is_testing_windows_programs ? r.message_for_windows_programs : r.message;
        EXPECT_EQ(result.status, tests::is_testing_windows_programs ? r.status_for_windows_programs : r.status);
        EXPECT_EQ(result.err,
                  message == nullptr
                      ? ""
                      : tests::lines(tests::shown_program_name(r.dimpix ? "dimpix" : "stampix") + ": " + message));
        EXPECT_EQ(entries_in(dir.path()), expected);
    }
}

// Runs binary in cwd with standard output, standard error or both on a pseudo-terminal (in raw
// mode, so that the bytes come back as written), the others captured in files. What the terminal
// got is returned in place of the output or errors that went there; both, when both went there.
tests::run_result run_on_terminal(const std::string& binary, const arguments& args, const fs::path& cwd,
                                  bool output_on_terminal, bool errors_on_terminal) {
    tests::run_result result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    const std::string terminal = ptsname(master);
    // The test holds the terminal open until the program has ended, so that all it wrote stays
    // readable.
    const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    struct termios mode {};
    tcgetattr(held, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(held, TCSANOW, &mode);

    tests::temp_dir streams;
    const fs::path out = streams.path() / "out";
    const fs::path err = streams.path() / "err";
    const pid_t pid = start_program(binary, args, cwd, output_on_terminal ? fs::path(terminal) : out,
                                    errors_on_terminal ? fs::path(terminal) : err);
    if (pid > 0) {
        result.status = wait_for(pid);
    } else {
        ADD_FAILURE() << "cannot start " << binary;
    }

    std::string shown_there;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (int quiet = 0; quiet < 20;) {
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
            shown_there.append(chunk, static_cast<std::size_t>(got));
            quiet = 0;
        } else {
            // The terminal may pass on the last bytes a moment after the program has ended.
            ++quiet;
            usleep(5000);
        }
    }
    close(held);
    close(master);
    result.out = output_on_terminal ? shown_there : tests::read_file(out);
    result.err = errors_on_terminal ? (output_on_terminal ? "" : shown_there) : tests::read_file(err);
    return result;
}

// Names written to a terminal show each control character as "?" (C1 controls included); written
// to a file, the same line keeps every byte. Other bytes of 128 and more stay as they are on a
// terminal too. So do the texts of a
// command-line error, but for the line ends and tabs of the message itself.
TEST(TerminalOutput, ControlBytesOfNamesShowAsQuestionMarks) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "made with a POSIX pseudo-terminal";
    struct row {
        const char* label;
        bool dimpix;
        arguments args;
        bool output_on_terminal, errors_on_terminal;
        std::string out, err;
        int status = 0;
    };
    // A file of this name in a folder makes "stampix *" see a bad option.
    const std::string bad_option = "-\x1b[31mred";
    const std::string bad_correction = "1\x1b[2J\nx";
    const std::string correction_message =
        tests::shown_program_name("stampix") + ": do not understand TZ correction ";
    const std::string escape = "a\x1b]0;title\x07\x1b[31m.jpg";
    const std::string shown_escape = "a?]0;title??[31m.jpg";
    const std::string controls = std::string("t\tn\nd\x7f") + "\xc3\xa9.jpg";
    const std::string shown_controls = "t?n?d?\xc3\xa9.jpg";
    const std::string no_dot = "c\x01x";
    // Each C1 control in UTF-8 takes two bytes and shows as one "?": the message gets shorter.
    const std::string c1_no_dot = "c\xc2\x9bx\xc2\x85";
    // C1 controls: a lone CSI byte (0x9B) and U+009B and U+0085 in UTF-8, beside a character whose
    // later bytes lie in 0x80..0x9F (the euro sign, E2 82 AC), which stays.
    const std::string c1 =
        "a\x9b"
        "31m\xc2\x9b"
        "2J\xc2\x85\xe2\x82\xac.jpg";
    const std::string shown_c1 = "a?31m?2J?\xe2\x82\xac.jpg";
    // For a shell a digit after a byte of 128 or more gets '""' first; the escaping comes first,
    // then the controls are shown as "?".
    const std::string shell_c1 = "a?\"\"31m?\"\"2J?\xe2\x82\xac.jpg";
    const std::string size = ": height x width = 480 x 640\n";
    const row rows[] = {
        {"listing on a terminal",
         false,
         {"-c", escape, controls},
         true,
         false,
         " " + shown_escape + " => 2023-06-10,14h22," + shown_escape + "\n " + shown_controls +
             " => 2023-06-10,14h22," + shown_controls + "\n",
         ""},
        {"listing for a shell on a terminal",
         false,
         {"-cmv", escape},
         true,
         false,
         "mv \"" + shown_escape + "\" \"2023-06-10,14h22," + shown_escape + "\"\n",
         ""},
        {"listing into a file while errors go to a terminal",
         false,
         {"-c", escape},
         false,
         true,
         " " + escape + " => 2023-06-10,14h22," + escape + "\n",
         "stampix: 1 listed\n"},
        {"failure message on a terminal",
         false,
         {no_dot},
         false,
         true,
         "",
         "renaming \"c?x\" to \"2023-06-10,14h22,c?x\" failed\nstampix: 1 failed\n"},
        {"failure message on a terminal with the output",
         false,
         {no_dot},
         true,
         true,
         "renaming \"c?x\" to \"2023-06-10,14h22,c?x\" failed\nstampix: 1 failed\n",
         ""},
        {"failure message on a terminal for a name of C1 controls",
         false,
         {c1_no_dot},
         false,
         true,
         "",
         "renaming \"c?x?\" to \"2023-06-10,14h22,c?x?\" failed\nstampix: 1 failed\n"},
        {"failure message into a file for a name of C1 controls",
         false,
         {c1_no_dot},
         true,
         false,
         "",
         "renaming \"" + c1_no_dot + "\" to \"2023-06-10,14h22," + c1_no_dot + "\" failed\n"},
        {"failure message into a file while the output goes to a terminal",
         false,
         {no_dot},
         true,
         false,
         "",
         "renaming \"" + no_dot + "\" to \"2023-06-10,14h22," + no_dot + "\" failed\n"},
        {"size lines on a terminal",
         true,
         {escape, controls},
         true,
         false,
         shown_escape + size + shown_controls + size,
         ""},
        {"size lines into a file", true, {escape}, false, true, escape + size, ""},
        {"C1 controls in the listing on a terminal",
         false,
         {"-c", c1},
         true,
         false,
         " " + shown_c1 + " => 2023-06-10,14h22," + shown_c1 + "\n",
         ""},
        {"C1 controls in the listing for a shell on a terminal",
         false,
         {"-cmv", c1},
         true,
         false,
         "mv \"" + shell_c1 + "\" \"2023-06-10,14h22," + shell_c1 + "\"\n",
         ""},
        {"C1 controls in the listing into a file",
         false,
         {"-c", c1},
         false,
         true,
         " " + c1 + " => 2023-06-10,14h22," + c1 + "\n",
         "stampix: 1 listed\n"},
        {"C1 controls in size lines on a terminal", true, {c1}, true, false, shown_c1 + size, ""},
        {"bad option on a terminal",
         false,
         {bad_option, escape},
         false,
         true,
         "",
         tests::stampix_usage_error("-?[31mred"),
         1},
        {"bad option into a file",
         false,
         {bad_option, escape},
         true,
         false,
         "",
         tests::stampix_usage_error(bad_option),
         1},
        {"bad correction on a terminal",
         false,
         {"-z" + bad_correction, escape},
         false,
         true,
         "",
         correction_message + "1?[2J?x\n",
         1},
        {"bad correction into a file",
         false,
         {"-z" + bad_correction, escape},
         true,
         false,
         "",
         correction_message + bad_correction + "\n",
         1},
    };
    const std::string frame = tests::baseline_frame(480, 640);
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        for (const std::string& name : {escape, controls, no_dot, c1, c1_no_dot}) {
            tests::write_file(dir.path() / name, padded_to(photo("2023:06:10 14:21:57", name), 4 + 0x40) + frame);
        }
        for (const std::string& name : {no_dot, c1_no_dot}) {
            tests::write_file(dir.path() / ("2023-06-10,14h22," + name), "taken");
        }
        const tests::run_result result =
            run_on_terminal(r.dimpix ? tests::dimpix_path : tests::stampix_path, r.args, dir.path(),
                            r.output_on_terminal, r.errors_on_terminal);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, r.err);
    }
}

// On a terminal each operand that cannot be opened gets a word, and a run ends with its summary:
// stampix's counts of what became of the files, dimpix's count of files without a size. Written
// into a file, standard error holds the failure messages alone, as ever. Each run is made twice,
// with standard error on a terminal and into a file, and standard output into a file.
TEST(TerminalOutput, ReportsOperandsNotOpenedAndSummarizes) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "made with a POSIX pseudo-terminal";
    using files = std::map<std::string, std::string>;
    struct row {
        const char* label;
        bool dimpix;
        arguments args;
        files before, after;
        std::string out, err_on_terminal, err_in_file;
    };
    const std::string dated =
        padded_to(photo("2023:06:10 14:21:57", "a"), 4 + 0x40) + tests::baseline_frame(480, 640);
    const std::string undated = "no date and no frame";
    const std::string too_early = photo("1959:12:31 23:59:00", "a");
    const std::string renamed = "2023-06-10,14h22,a.jpg";
    const std::string not_found = ": No such file or directory\n";
    const std::string cannot_open = "stampix: cannot open \"";
    const std::string failure = "renaming \"c\" to \"2023-06-10,14h22,c\" failed\n";
    // 1025 bytes that name a.jpg.
    std::string long_operand;
    while (long_operand.size() < 1020) long_operand += "./";
    long_operand += "a.jpg";
    const std::string size_line = ": height x width = 480 x 640\n";
    const row rows[] = {
        {"renamed", false, {"a.jpg"}, {{"a.jpg", dated}}, {{renamed, dated}}, "", "stampix: 1 renamed\n", ""},
        {"listed and already named",
         false,
         {"-r", "-c", "a.jpg", "2023-06-10,14h22.jpg"},
         {{"a.jpg", dated}, {"2023-06-10,14h22.jpg", dated}},
         {{"a.jpg", dated}, {"2023-06-10,14h22.jpg", dated}},
         " a.jpg => " + renamed + "\n 2023-06-10,14h22.jpg = 2023-06-10,14h22.jpg\n",
         "stampix: 1 listed, 1 already named\n",
         ""},
        {"already named in rename mode",
         false,
         {"-r", "2023-06-10,14h22.jpg"},
         {{"2023-06-10,14h22.jpg", dated}},
         {{"2023-06-10,14h22.jpg", dated}},
         "",
         "stampix: 1 already named\n",
         ""},
        {"failed: the new name is taken and has no dot",
         false,
         {"c"},
         {{"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         {{"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         "",
         failure + "stampix: 1 failed\n",
         failure},
        {"failed in a listing: the new name is taken and has no dot",
         false,
         {"-c", "c"},
         {{"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         {{"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         "",
         failure + "stampix: 1 failed\n",
         failure},
        {"a listed operand that an earlier line moved away",
         false,
         {"-c", "a.jpg", "a.jpg"},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         " a.jpg => " + renamed + "\n",
         "stampix: 1 listed, 1 passed over (1 moved away by an earlier line)\n",
         ""},
        {"could not be opened: a missing file and the empty argument",
         false,
         {"nosuch.jpg", ""},
         {},
         {},
         "",
         cannot_open + "nosuch.jpg\"" + not_found + cannot_open + "\"" + not_found +
             "stampix: 2 passed over (2 could not be opened)\n",
         ""},
        {"a name that cannot be opened shows control bytes as ?",
         false,
         {"no\x1b[2Jsuch"},
         {},
         {},
         "",
         cannot_open + "no?[2Jsuch\"" + not_found + "stampix: 1 passed over (1 could not be opened)\n",
         ""},
        {"a name of C1 controls that cannot be opened shows each as one ?",
         false,
         {"no\xc2\x9bsuch\xc2\x85"},
         {},
         {},
         "",
         cannot_open + "no?such?\"" + not_found + "stampix: 1 passed over (1 could not be opened)\n",
         ""},
        {"without a capture date",
         false,
         {"-c", "n.jpg"},
         {{"n.jpg", undated}},
         {{"n.jpg", undated}},
         "",
         "stampix: 1 passed over (1 without a capture date)\n",
         ""},
        {"dated before 1960",
         false,
         {"old.jpg"},
         {{"old.jpg", too_early}},
         {{"old.jpg", too_early}},
         "",
         "stampix: 1 passed over (1 dated before 1960)\n",
         ""},
        {"an operand over 1024 bytes",
         false,
         {long_operand},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "",
         "stampix: 1 passed over (1 with a name over 1024 bytes)\n",
         ""},
        {"a new name over 1073 bytes",
         false,
         {"-m", std::string(1100, 'x'), "a.jpg"},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "",
         "stampix: 1 passed over (1 with a new name over 1073 bytes)\n",
         ""},
        {"every part, in the order of the operands",
         false,
         {"a.jpg", "n.jpg", "nosuch.jpg", "c"},
         {{"a.jpg", dated}, {"n.jpg", undated}, {"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         {{renamed, dated}, {"n.jpg", undated}, {"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         "",
         cannot_open + "nosuch.jpg\"" + not_found + failure +
             "stampix: 1 renamed, 1 failed, 2 passed over (1 without a capture date, 1 could not be opened)\n",
         failure},
        {"a command-line error has no summary",
         false,
         {"-x", "a.jpg"},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "",
         tests::stampix_usage_error("-x"),
         tests::stampix_usage_error("-x")},
        {"dimpix: files without a size and one that cannot be opened",
         true,
         {"a.jpg", "n.jpg", "nosuch.jpg"},
         {{"a.jpg", dated}, {"n.jpg", undated}},
         {{"a.jpg", dated}, {"n.jpg", undated}},
         "a.jpg" + size_line,
         "dimpix: cannot open \"nosuch.jpg\"" + not_found +
             "dimpix: 1 of 2 files without a baseline frame size in their first 100000 bytes\n",
         ""},
        {"dimpix: every file has a size",
         true,
         {"a.jpg"},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "a.jpg" + size_line,
         "",
         ""},
        {"dimpix: --version writes no summary",
         true,
         {"--version"},
         {},
         {},
         std::string("dimpix ") + tests::program_version + "\n",
         "",
         ""},
    };
    for (const row& r : rows) {
        for (const bool errors_on_terminal : {true, false}) {
            SCOPED_TRACE(std::string(r.label) +
                         (errors_on_terminal ? ", errors on a terminal" : ", errors into a file"));
            tests::temp_dir dir;
            for (const auto& [name, bytes] : r.before) tests::write_file(dir.path() / name, bytes);
            const tests::run_result result = run_on_terminal(r.dimpix ? tests::dimpix_path : tests::stampix_path,
                                                             r.args, dir.path(), false, errors_on_terminal);
            EXPECT_EQ(result.status, r.args[0] == "-x" ? 1 : 0);
            EXPECT_EQ(result.out, r.out);
            EXPECT_EQ(result.err, errors_on_terminal ? r.err_on_terminal : r.err_in_file);
            files left;
            for (const auto& [name, bytes] : entries_in(dir.path())) left[name] = bytes;
            EXPECT_EQ(left, r.after);
        }
    }
}

// The words that start the program under test binary (stampix unless said), each quoted for sh.
std::string program_command(const std::string& binary = tests::stampix_path) {
    std::string command;
    for (const std::string& word : tests::command_for(binary)) command += "'" + word + "' ";
    return command;
}

constexpr char close_prompt[] = "Press Enter to close this window.";

// Runs the sh command line command in dir inside a pseudo-terminal made by script, which Wine
// takes as a console that the program has to itself, as the one Explorer opens for files dropped
// onto a program. When the program asks for Enter (found in script's log), it gets it, as a
// terminal sends it: a carriage return. Returns the exit status and what the terminal showed,
// without its control sequences, or std::nullopt when script could not run it.
std::optional<tests::run_result> run_in_console(const std::string& command, const fs::path& dir) {
    const std::optional<std::string> script = tests::program_on_path("script");
    if (!script) return std::nullopt;
    tests::temp_dir logs;
    const std::string log = (logs.path() / "log").string(), ended = (logs.path() / "ended").string();
    // The feeder waits for the prompt, or for script to end, 30 s at most.
    const std::string feeder =
        "i=0; while [ $i -lt 600 ] && [ ! -e \"$2\" ] && ! grep -q '" + std::string(close_prompt) +
        "' \"$1\" 2>/dev/null; do sleep 0.05; i=$((i+1)); done; " + "[ -e \"$2\" ] || printf '\\r'";
    const std::string line =
        "{ " + feeder + "; } | { \"$3\" -qfec \"$4\" \"$1\"; status=$?; : > \"$2\"; exit $status; }";
    tests::run_result result =
        tests::run_tool("/bin/sh", {"-c", line, "sh", log, ended, *script, command}, "", dir, std::string("sh"));
    if (result.status != 0 && result.out.empty()) return std::nullopt;
    std::string shown;
    for (std::size_t i = 0; i < result.out.size(); ++i) {
        if (result.out[i] != '\x1b') {
            shown += result.out[i];
            continue;
        }
        while (++i < result.out.size() && !std::isalpha(static_cast<unsigned char>(result.out[i]))) {
        }
    }
    result.out = shown;
    return result;
}

// On a Windows console the names show as the characters they are; what the terminal shows is the
// output without the terminal's control sequences.
TEST(StampixListing, AConsoleShowsNamesBeyondAscii) {
    if (!tests::is_testing_windows_programs)
        GTEST_SKIP() << "a POSIX terminal gets the bytes of the names, as a file does";
    const std::vector<std::string> names = {"\xc3\xa9t\xc3\xa9.JPG", "\xe6\x97\xa5\xe6\x9c\xac.JPG"};
    tests::temp_dir dir;
    make_files(dir.path(), {{names[0], photo(capture)}, {names[1], photo(capture)}});
    const std::optional<tests::run_result> result = run_in_console(program_command() + "-c '*.JPG'", dir.path());
    if (!result) GTEST_SKIP() << "script could not run the program in a pseudo-terminal";
    // The terminal moves the cursor over blanks, so each line's last name is looked for alone.
    for (const std::string& name : names) {
        EXPECT_NE(result->out.find("2023-06-10,14h22," + name), std::string::npos)
            << name << " in: " << result->out;
    }
}

// A program started for files dropped onto it in Explorer has a console of its own, which closes
// when it ends: after writing to it, the program waits for Enter. Under cmd or PowerShell, whose
// console holds them too, or with standard input or output redirected, it never waits.
TEST(StampixListing, AConsoleOfItsOwnStaysOpenUntilEnter) {
    if (!tests::is_testing_windows_programs) GTEST_SKIP() << "a console that closes with the program is Windows's";
    const std::string a = photo(capture);
    const std::string line = " IMG_1.JPG => 2023-06-10,14h22,IMG_1.JPG";
    struct row {
        const char* label;
        std::string arguments;
        int status;
        bool prompt;
        std::string file_out;  // what the redirected output holds, if any
    };
    const row rows[] = {
        {"a listing", "-c IMG_1.JPG", 0, true, ""},
        {"a usage error", "-x IMG_1.JPG", 1, true, ""},
        {"output redirected", "-c IMG_1.JPG > listed", 0, false, line + "\n"},
        {"input redirected", "-c IMG_1.JPG < /dev/null", 0, false, ""},
        // A file passed over gets the summary on the console, which is then waited for too.
        {"a file passed over", "no-date.JPG", 0, true, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        make_files(dir.path(), {{"IMG_1.JPG", a}, {"no-date.JPG", "no date"}});
        const std::optional<tests::run_result> result =
            run_in_console(program_command() + r.arguments, dir.path());
        if (!result) GTEST_SKIP() << "script could not run the program in a pseudo-terminal";
        EXPECT_EQ(result->status, r.status);
        EXPECT_EQ(result->out.find(close_prompt) != std::string::npos, r.prompt) << result->out;
        if (!r.file_out.empty()) {
            EXPECT_EQ(tests::read_file(dir.path() / "listed"), tests::lines(r.file_out));
        }
    }
}

// On a Windows console, as on a terminal, an operand that cannot be opened gets a word, and each
// program ends with its summary.
TEST(StampixListing, AConsoleShowsOperandsNotOpenedAndTheSummary) {
    if (!tests::is_testing_windows_programs)
        GTEST_SKIP() << "the POSIX programs are tested on a pseudo-terminal of their own";
    tests::temp_dir dir;
    make_files(dir.path(), {{"IMG_0412.JPG", photo(capture)}, {"notes.txt", "no date"}});
    struct row {
        std::string binary, words;
        std::vector<std::string> shown;  // lines that the console shows
    };
    const row rows[] = {
        {tests::stampix_path,
         "-c IMG_0412.JPG notes.txt nosuch.jpg",
         {"stampix.exe: cannot open \"nosuch.jpg\": No such file or directory",
          "stampix.exe: 1 listed, 2 passed over (1 without a capture date, 1 could not be opened)"}},
        {tests::dimpix_path,
         "notes.txt nosuch.jpg",
         {"dimpix.exe: cannot open \"nosuch.jpg\": No such file or directory",
          "dimpix.exe: 1 of 1 files without a baseline frame size in their first 100000 bytes"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.words);
        const std::optional<tests::run_result> result =
            run_in_console(program_command(r.binary) + r.words, dir.path());
        if (!result) GTEST_SKIP() << "script could not run the program in a pseudo-terminal";
        // The console breaks lines at its width: the line ends are left out, and each line is
        // looked for whole.
        std::string joined;
        for (const char c : result->out) {
            if (c != '\r' && c != '\n') joined += c;
        }
        for (const std::string& piece : r.shown) {
            EXPECT_NE(joined.find(piece), std::string::npos) << piece << " in: " << result->out;
        }
    }
}

}  // namespace
}  // namespace tests
