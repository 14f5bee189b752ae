// Whole-program tests of stampix's option stage: every option message, its exit status, that a
// refused command line leaves its operands alone, and that accepted options show in the listing.
#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tests {
namespace {

// The capture date of every photograph here: in a name 15h22, or 15h21m57s with -s.
constexpr char capture[] = "2023:06:10 15:21:57";

// An operand that a run reaching its operands would rename.
constexpr char operand[] = "IMG_0412.JPG";
const std::string photo = tests::photo(capture);

struct refused_row {
    std::vector<std::string> arguments;
    std::string err;
};

// Runs each command line in a directory that holds only the operand file, and checks that the run
// ends with status 1, the message alone on standard error, nothing on standard output and the
// operand as it was.
void expect_refused(const std::vector<refused_row>& rows,
                    const std::optional<std::string>& argv0 = std::string{}) {
    for (const refused_row& r : rows) {
        std::string trace;
        for (const std::string& argument : r.arguments) trace += "[" + argument + "]";
        SCOPED_TRACE(trace);
        tests::temp_dir dir;
        tests::write_file(dir.path() / operand, photo);
        const tests::run_result result =
            tests::run_program(tests::stampix_path, r.arguments, photo, dir.path(), argv0);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, tests::lines(r.err));
        EXPECT_EQ(tests::files_in(dir.path()), (std::map<std::string, std::string>{{operand, photo}}));
    }
}

TEST(StampixOptions, BadOptionArgumentGivesTheUsageError) {
    const std::string s31(31, 's');
    const std::string s32(32, 's');
    const std::string s33(33, 's');
    expect_refused({
        {{"--", operand}, tests::stampix_usage_error("--")},
        {{"--x"}, tests::stampix_usage_error("--x")},
        // --help and --version answer only as the only argument.
        {{"--help", operand}, tests::stampix_usage_error("--help")},
        {{"-s", "--help"}, tests::stampix_usage_error("--help")},
        {{"--version", "--version"}, tests::stampix_usage_error("--version")},
        {{"--helpx"}, tests::stampix_usage_error("--helpx")},
        {{"-m"}, tests::stampix_usage_error("-m")},
        {{"-s", "-m"}, tests::stampix_usage_error("-m")},
        {{"-sm"}, tests::stampix_usage_error("-sm")},
        {{"-S", operand}, tests::stampix_usage_error("-S")},
        {{"-sx", operand}, tests::stampix_usage_error("-sx")},
        {{"-1", operand}, tests::stampix_usage_error("-1")},
        {{"-z", "-1", operand}, tests::stampix_usage_error("-1")},
        {{"-\xc3\xa9", operand}, tests::stampix_usage_error("-\xc3\xa9")},
        // Arguments after the failing one are never looked at.
        {{"-x", "-ma/b", "-z1x", operand}, tests::stampix_usage_error("-x")},
        // 33 characters: whole; 34: whole, then dots; 40: the first 34, then dots.
        {{"-" + s31 + "x", operand}, tests::stampix_usage_error("-" + s31 + "x")},
        {{"-" + s32 + "x", operand}, tests::stampix_usage_error("-" + s32 + "x...")},
        {{"-" + s33 + "sssssx", operand}, tests::stampix_usage_error("-" + s33 + "...")},
    });
}

TEST(StampixOptions, BadInfoTextNamesItsFirstForbiddenCharacter) {
    std::vector<refused_row> rows;
    for (const char forbidden : std::string("\\/:*?\"<>|")) {
        rows.push_back({{std::string("-ma") + forbidden + "b", operand},
                        std::string("file name cannot contain ") + forbidden + "\n"});
    }
    rows.push_back({{"-mx:y*", operand}, "file name cannot contain :\n"});
    rows.push_back({{"-m", "a/b", operand}, "file name cannot contain /\n"});
    rows.push_back({{"-sm", "-a|b", operand}, "file name cannot contain |\n"});
    // Each -m text is checked when it is read, the earlier ones too.
    rows.push_back({{"-mok", "-ma<b", operand}, "file name cannot contain <\n"});
    rows.push_back({{"-ma>b", "-mok", operand}, "file name cannot contain >\n"});
    rows.push_back({{"-ma/b", "-z1x", operand}, "file name cannot contain /\n"});
    expect_refused(rows);
}

TEST(StampixOptions, BadCorrectionNamesTheCorrectionText) {
    // A correction text as long as one argument can be (a command line on Windows is shorter) is
    // named whole.
    // Made in place: GCC 12 at -O3 warns falsely (-Wrestrict) of the operator+ that would join
    // "1" and the run of x.
    std::string long_text(tests::is_testing_windows_programs ? 20001 : 131001, 'x');
    long_text[0] = '1';
    const std::string stampix = tests::shown_program_name("stampix") + ": ";
    expect_refused({
        {{"-z" + long_text, operand}, stampix + "do not understand TZ correction " + long_text + "\n"},
        {{"-z1x", operand}, stampix + "do not understand TZ correction 1x\n"},
        {{"-tz1x", operand}, stampix + "do not understand TZ correction 1x\n"},
        {{"-zs", operand}, stampix + "do not understand TZ correction s\n"},
        {{"-z+-1", operand}, stampix + "do not understand TZ correction +-1\n"},
        {{"-z1h5m3ss", operand}, stampix + "do not understand TZ correction 1h5m3ss\n"},
        {{"-z1h60x", operand}, stampix + "do not understand TZ correction 1h60x\n"},
        {{"-z1h60", operand}, stampix + "minutes > 59 in TZ correction 1h60\n"},
        {{"-z1h60m60", operand}, stampix + "minutes > 59 in TZ correction 1h60m60\n"},
        {{"-z1h5m60", operand}, stampix + "seconds > 59 in TZ correction 1h5m60\n"},
        // Minutes and seconds that would wrap round to 0 in 32 bits are still too many.
        {{"-z1h4294967296", operand}, stampix + "minutes > 59 in TZ correction 1h4294967296\n"},
        {{"-z1h0m4294967296", operand}, stampix + "seconds > 59 in TZ correction 1h0m4294967296\n"},
        // Beyond 2147483518 seconds either way, alone or as a sum.
        {{"-z596524", operand}, stampix + "TZ correction out of range 596524\n"},
        {{"-z596523h11m59", operand}, stampix + "TZ correction out of range 596523h11m59\n"},
        {{"-z-596523h11m59", operand}, stampix + "TZ correction out of range -596523h11m59\n"},
        {{"-z596523h14m38", operand}, stampix + "TZ correction out of range 596523h14m38\n"},
        {{"-z99999999999999999999", operand}, stampix + "TZ correction out of range 99999999999999999999\n"},
        {{"-z596523h11m57", "-z0h0m2", operand}, stampix + "TZ correction out of range 0h0m2\n"},
        {{"-z-596523", "-z-1", operand}, stampix + "TZ correction out of range -1\n"},
        // The first bad correction ends the run.
        {{"-z1x", "-z1h60", operand}, stampix + "do not understand TZ correction 1x\n"},
    });
}

TEST(StampixOptions, CorrectionMessagesBeginWithTheProgramName) {
    expect_refused(
        {{{"-z1h60", operand}, tests::shown_program_name("renamer") + ": minutes > 59 in TZ correction 1h60\n"},
         {{"-z596524", operand}, tests::shown_program_name("renamer") + ": TZ correction out of range 596524\n"}},
        "some/dir/renamer");
    // The file name message has no program name at all.
    expect_refused({{{"-ma:b", operand}, "file name cannot contain :\n"}}, "some/dir/renamer");
}

// A dated file, for the options that reach the operands.
const std::string dated = tests::photo(capture, "dated");

TEST(StampixOptions, AcceptedOptionsTakeEffectOnTheOperands) {
    using files = std::map<std::string, std::string>;
    struct row {
        std::vector<std::string> arguments;
        files before;  // also the files after: listing mode renames nothing
        std::string out;
    };
    const files f = {{"f.jpg", dated}};
    const std::string f_plain = " f.jpg => 2023-06-10,15h22,f.jpg\n";
    const std::string f_seconds = " f.jpg => 2023-06-10,15h21m57s,f.jpg\n";
    const std::string stdin_plain = " standard input => 2023-06-10,15h22,standard input\n";
    const std::vector<row> rows = {
        // No operand: standard input is handled once, with the settings.
        {{"-c"}, {}, stdin_plain},
        {{"-cz"}, {}, "z \"standard input\" \"2023-06-10,15h22,standard input\"\n"},
        {{"-c", "-m", "Holiday"}, {}, " standard input => 2023-06-10,15h22,Holiday,standard input\n"},
        {{"-c", "-s"}, {}, " standard input => 2023-06-10,15h21m57s,standard input\n"},
        // The text after a lone m is the info text, whatever it looks like.
        {{"-c", "-m", "-", "f.jpg"}, f, " f.jpg => 2023-06-10,15h22,-,f.jpg\n"},
        {{"-c", "-m", "-s", "f.jpg"}, f, " f.jpg => 2023-06-10,15h22,-s,f.jpg\n"},
        {{"-c", "-m", "", "f.jpg"}, f, " f.jpg => 2023-06-10,15h22,,f.jpg\n"},
        // A lone z adds 0, and the next argument is an operand: no file 1, so no line for it.
        {{"-c", "-z", "f.jpg"}, f, f_plain},
        {{"-c", "-z", "1", "f.jpg"}, f, f_plain},
        {{"-c", "-z1", "-z-0h30", "f.jpg"}, f, " f.jpg => 2023-06-10,15h52,f.jpg\n"},
        // The largest correction either way: 2147483518 seconds are 24855 days, 3 h 11 min 58 s;
        // backwards that lands in 1955, before 1960, so the file is passed over.
        {{"-c", "-z596523h11m58", "f.jpg"}, f, " f.jpg => 2091-06-28,18h34,f.jpg\n"},
        {{"-c", "-z596523h11m57", "-z0h0m1", "f.jpg"}, f, " f.jpg => 2091-06-28,18h34,f.jpg\n"},
        {{"-c", "-z-596523h11m58", "f.jpg"}, f, ""},
        // Flag counters of 2 are on, as 1 is.
        {{"-c", "-s", "f.jpg"}, f, f_seconds},
        {{"-c", "-ss", "f.jpg"}, f, f_seconds},
        {{"-c", "-s", "-s", "f.jpg"}, f, f_seconds},
        // Letters combine; the last of t and d wins.
        {{"-c", "-tz1", "f.jpg"}, f, " f.jpg => 16h22,2023-06-10,f.jpg\n"},
        {{"-c", "-dt", "f.jpg"}, f, " f.jpg => 15h22,2023-06-10,f.jpg\n"},
        {{"-c", "-td", "f.jpg"}, f, " f.jpg => 2023-06-10,f.jpg\n"},
        {{"-c", "-Mrstd", "2019-01-01,10h00,trip,IMG_0412.JPG"},
         {{"2019-01-01,10h00,trip,IMG_0412.JPG", dated}},
         " 2019-01-01,10h00,trip,IMG_0412.JPG => 2023-06-10,IMG_0412.JPG\n"},
        // A lone c leaves the command empty; the next argument is an operand.
        {{"-c", "mv", "f.jpg"}, f, f_plain},
        // Options end at the first operand, also at "-": what follows is an operand too.
        {{"-c", "a.jpg", "-s"},
         {{"a.jpg", dated}, {"-s", dated}},
         " a.jpg => 2023-06-10,15h22,a.jpg\n -s => 2023-06-10,15h22,-s\n"},
        {{"-c", "-", "-s"}, {{"-s", dated}}, stdin_plain + " -s => 2023-06-10,15h22,-s\n"},
        {{"-c", "-s", "-", "-r"},
         {{"-r", dated}},
         " standard input => 2023-06-10,15h21m57s,standard input\n -r => 2023-06-10,15h21m57s,-r\n"},
    };
    for (const row& r : rows) {
        std::string trace;
        for (const std::string& argument : r.arguments) trace += "[" + argument + "]";
        SCOPED_TRACE(trace);
        tests::temp_dir dir;
        for (const auto& [name, bytes] : r.before) tests::write_file(dir.path() / name, bytes);
        // Standard input is dated too, so a run that reads it where it should not shows a line.
        const tests::run_result result = tests::run_program(tests::stampix_path, r.arguments, dated, dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, tests::lines(r.out));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(tests::files_in(dir.path()), r.before);
    }
}

// --help and --version as the only argument write to standard output and open nothing: the help
// has the synopsis, a line for each option, two examples and where the manual is. Both programs.
TEST(HelpAndVersion, WriteToStandardOutputAndOpenNothing) {
    struct row {
        const char* name;
        std::string binary;
        std::vector<std::string> option_lines;  // how each option's line begins
    };
    const row rows[] = {
        {"stampix",
         tests::stampix_path,
         {"  -z[+-]N[h[M[m[S[s]]]]]  ", "  -m info  ", "  -M  ", "  -r  ", "  -s  ", "  -t  ", "  -d  ",
          "  -c[command]  ", "  --help  ", "  --version  "}},
        {"dimpix", tests::dimpix_path, {"  --help  ", "  --version  "}},
    };
    const std::string manual =
        tests::is_testing_windows_programs ? ".html, in the folder of the program.\n" : std::string("\n");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tests::temp_dir dir;
        tests::write_file(dir.path() / operand, photo);
        // Standard input holds a photograph, which a run that read it would list or rename.
        const tests::run_result version = tests::run_program(r.binary, {"--version"}, photo, dir.path());
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, tests::lines(std::string(r.name) + " " + tests::program_version + "\n"));
        EXPECT_EQ(version.err, "");

        const tests::run_result help = tests::run_program(r.binary, {"--help"}, photo, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        const std::string text = tests::lines_read(help.out);
        EXPECT_EQ(text.find("Usage: " + std::string(r.name) + " ["), 0u) << text;
        for (const std::string& line : r.option_lines) {
            EXPECT_NE(text.find("\n" + line), std::string::npos) << line << " in: " << text;
        }
        const std::size_t examples = text.find("\nExamples:\n");
        ASSERT_NE(examples, std::string::npos) << text;
        std::size_t example_lines = 0;
        for (std::size_t at = text.find("\n  " + std::string(r.name) + " ", examples); at != std::string::npos;
             at = text.find("\n  " + std::string(r.name) + " ", at + 1)) {
            ++example_lines;
        }
        EXPECT_EQ(example_lines, 2u) << text;
        const std::string manual_line = tests::is_testing_windows_programs
                                            ? "\nThe manual: " + std::string(r.name) + manual
                                            : "\nThe manual: man " + std::string(r.name) + manual;
        ASSERT_GE(text.size(), manual_line.size());
        EXPECT_EQ(text.substr(text.size() - manual_line.size()), manual_line);
        EXPECT_EQ(tests::files_in(dir.path()), (std::map<std::string, std::string>{{operand, photo}}));
    }
}

using files = std::map<std::string, std::string>;

struct example_row {
    std::string example;  // after the program's name in the help text
    std::string out;
    files after;
};

// Checks that the help of the program name (started as binary) shows each example and that the
// example, run by a shell in a folder that holds before, does what the row says.
void expect_examples_do_what_the_help_says(const std::string& binary, const std::string& name, const files& before,
                                           const std::vector<example_row>& rows) {
    const std::string help = tests::run_program(binary, {"--help"}, "", ".").out;
    for (const example_row& r : rows) {
        SCOPED_TRACE(r.example);
        EXPECT_NE(help.find("\n  " + name + " " + r.example + "  "), std::string::npos) << help;
        tests::temp_dir dir;
        for (const auto& [file, bytes] : before) tests::write_file(dir.path() / file, bytes);
        std::string command;
        for (const std::string& word : tests::command_for(binary)) command += "'" + word + "' ";
        const tests::run_result result = tests::run_tool("/bin/sh", {"-c", command + r.example}, "", dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(tests::files_in(dir.path()), r.after);
    }
}

// The two examples of stampix --help do what it says, run by a shell in a folder of one photograph.
TEST(HelpAndVersion, StampixExamplesDoWhatTheHelpSays) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "the examples are run by a POSIX shell";
    expect_examples_do_what_the_help_says(
        tests::stampix_path, "stampix", {{operand, photo}},
        {
            {"-c *.JPG", " IMG_0412.JPG => 2023-06-10,15h22,IMG_0412.JPG\n", {{operand, photo}}},
            {"-z-1 -m Rome *.JPG", "", {{"2023-06-10,14h22,Rome,IMG_0412.JPG", photo}}},
        });
}

// The two examples of dimpix --help do what it says, run by a shell in a folder of two photographs
// as a camera writes them (with a thumbnail of a size of its own first) and a file of another kind.
TEST(HelpAndVersion, DimpixExamplesDoWhatTheHelpSays) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "the examples are run by a POSIX shell";
    const std::string small = tests::camera_photo(480, 640, 300, 2000, 1);
    const std::string large = tests::camera_photo(3000, 4000, 300, 2000, 2);
    const files before = {{operand, small}, {"IMG_0413.JPG", large}, {"notes.txt", "no photograph"}};
    files with_sizes = before;
    with_sizes["sizes"] = "IMG_0412.JPG: height x width = 480 x 640\nIMG_0413.JPG: height x width = 3000 x 4000\n";
    expect_examples_do_what_the_help_says(
        tests::dimpix_path, "dimpix", before,
        {
            {"IMG_0412.JPG", "IMG_0412.JPG: height x width = 480 x 640\n", before},
            {"*.JPG > sizes", "", with_sizes},
        });
}

// On Windows "/?" as the only argument asks a program for its help, which it writes to standard
// output as --help does, ending with status 0; anywhere else, and on other platforms, it is an
// operand (here a file that does not exist, passed over) and standard input (dated) is not read.
TEST(ProgramInformation, SlashQuestionMarkAloneShowsTheHelp) {
    struct row {
        const char* label;
        const char* program;
        std::vector<std::string> arguments;
        bool help_on_windows;
    };
    const row rows[] = {
        {"stampix", tests::stampix_path, {"/?"}, true},
        {"dimpix", tests::dimpix_path, {"/?"}, true},
        {"after an option", tests::stampix_path, {"-c", "/?"}, false},
        {"before an operand", tests::stampix_path, {"/?", "x.jpg"}, false},
        {"dimpix, before an operand", tests::dimpix_path, {"/?", "x.jpg"}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        const tests::run_result result = tests::run_program(r.program, r.arguments, photo, dir.path());
        EXPECT_EQ(result.status, 0);
        const std::string help = tests::run_program(r.program, {"--help"}, "", dir.path()).out;
        ASSERT_FALSE(help.empty());
        EXPECT_EQ(result.out, tests::is_testing_windows_programs && r.help_on_windows ? help : "");
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(tests::files_in(dir.path()).empty());
    }
}

// Both Windows programs carry version information made from the project's version, as Explorer
// shows it, read back by a Windows program.
TEST(ProgramInformation, WindowsProgramsCarryTheirVersion) {
    if (!tests::is_testing_windows_programs) GTEST_SKIP() << "version information is a Windows resource";
    const std::string version = tests::program_version;
    struct row {
        const char* path;
        const char* name;
        const char* description;
    };
    const row rows[] = {
        {tests::stampix_path, "stampix", "Renames photographs so that their names begin with the capture moment"},
        {tests::dimpix_path, "dimpix", "Prints the frame sizes of JPEG files"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tests::temp_dir dir;
        std::string path = "Z:" + std::string(r.path);
        for (char& c : path) c = c == '/' ? '\\' : c;
        const tests::run_result result =
            tests::run_program(tests::windows_probe_path, {"version", path}, "", dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, tests::lines("file " + version + ".0 product " + version +
                                           ".0\nProductName: stampix\nProductVersion: " + version +
                                           "\nFileDescription: " + r.description + "\nFileVersion: " + version +
                                           "\nOriginalFilename: " + r.name + ".exe\n"));
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
}  // namespace tests
