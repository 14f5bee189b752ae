// Whole-program tests of the operands: where they begin, wildcards (and on Windows quotes, drives,
// short names and code pages), standard input, and odd ones (directories, FIFOs, devices, files
// too short or too long) that are passed over.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstddef>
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

// The operand stage of the real program: once an operand is met, every argument is an operand,
// also one that looks like an option or is empty, and each that names no file is passed over
// without a word.
TEST(StampixOperands, EveryArgumentAfterTheFirstOperandIsOne) {
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    const std::string stdin_line = " standard input => 2023-06-10,14h22,standard input\n";
    const std::string stdin_failed = "renaming \"standard input\" to \"2023-06-10,14h22,standard input\" failed\n";
    // Standard input is dated in every row, so a run that read it where it should not shows it.
    const run_case cases[] = {
        // -s after an operand names a missing file: no seconds in the names, no line for it.
        {"-s after an operand, listing",
         {"-c", "a.jpg", "-s"},
         {{"a.jpg", a}},
         {{"a.jpg", a}},
         " a.jpg => 2023-06-10,14h22,a.jpg\n",
         "",
         a},
        {"-s after an operand, rename mode",
         {"a.jpg", "-s"},
         {{"a.jpg", a}},
         {{"2023-06-10,14h22,a.jpg", a}},
         "",
         "",
         a},
        // An empty argument opens nothing and is passed over; the operands around it are handled.
        {"empty operand between files, listing",
         {"-c", "a.jpg", "", "b.jpg"},
         {{"a.jpg", a}, {"b.jpg", b}},
         {{"a.jpg", a}, {"b.jpg", b}},
         " a.jpg => 2023-06-10,14h22,a.jpg\n b.jpg => 2023-06-10,14h22,b.jpg\n",
         "",
         a},
        {"empty operand between files, rename mode",
         {"a.jpg", "", "b.jpg"},
         {{"a.jpg", a}, {"b.jpg", b}},
         {{"2023-06-10,14h22,a.jpg", a}, {"2023-06-10,14h22,b.jpg", b}},
         "",
         "",
         a},
        // An empty argument is still an operand: standard input is not read in its stead.
        {"empty operand alone", {"-c", ""}, {}, {}, "", "", a},
        // "-" ends the options too, so -s after it is a missing file and sets nothing.
        {"-s after -, listing", {"-c", "-", "-s"}, {}, {}, stdin_line, "", a},
        {"-s after -, rename mode", {"-", "-s"}, {}, {}, "", stdin_failed, a},
    };
    for (const run_case& c : cases) check(c);
}

// On Windows the shell leaves wildcards to the program, and the start-up expands "*" and "?" in
// the last component of each operand, without regard to letter case; elsewhere the shell has done
// that before the program starts, and an operand holding them names a file of that very name.
TEST(StampixOperands, WildcardsAreExpandedWhereTheShellLeavesThemToTheProgram) {
    const std::string a = photo(capture, "a"), b = photo(capture, "b"), c = photo(capture, "c"),
                      d = photo(capture, "d"), e = photo(capture, "e");
    const std::string n = "2023-06-10,14h22,";
    const std::string accented = "\xc3\xa9t\xc3\xa9.JPG", japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.JPG",
                      emoji = "\xf0\x9f\x98\x80.JPG";
    const files photos{{accented, a},        {japanese, b},   {emoji, c},
                       {"two words.JPG", d}, {"100%.JPG", e}, {"notes.txt", "words"}};
    const run_case cases[] = {
        windows_programs_leave({"every photograph of a folder", {"*.jpg"}, photos, photos, "", ""},
                               {{n + accented, a},
                                {n + japanese, b},
                                {n + emoji, c},
                                {n + "two words.JPG", d},
                                {n + "100%.JPG", e},
                                {"notes.txt", "words"}}),
        windows_programs_leave({"one character", {"?.JPG", "??????.JPG"}, photos, photos, "", ""},
                               {{accented, a},
                                {japanese, b},
                                {n + emoji, c},
                                {"two words.JPG", d},
                                {"100%.JPG", e},
                                {"notes.txt", "words"}}),
        windows_programs_leave(
            {"in a folder, the folder as typed",
             {"-r", "sub\\IMG_????.*"},
             {{"sub/IMG_0412.Jpg", a}, {"sub/img_0413.jpg", b}, {"sub/IMG_1.JPG", c}},
             {{"sub/IMG_0412.Jpg", a}, {"sub/img_0413.jpg", b}, {"sub/IMG_1.JPG", c}},
             "",
             ""},
            {{"sub/2023-06-10,14h22.Jpg", a}, {"sub/2023-06-10,14h22,img_0413.jpg", b}, {"sub/IMG_1.JPG", c}}),
        // The launcher puts an argument with a blank in quotes, as cmd passes it on when typed so.
        windows_programs_print(
            {"a pattern in quotes is no pattern", {"-c", "two *.JPG", "two*.JPG"}, photos, photos, "", ""},
            " two words.JPG => " + n + "two words.JPG\n"),
        windows_programs_leave({"a drive-relative operand",
                                {"Z:IMG_0412.JPG"},
                                {{"Z:IMG_0412.JPG", a}},
                                {{n + "Z:IMG_0412.JPG", a}},
                                "",
                                ""},
                               {{"Z:" + n + "IMG_0412.JPG", a}}),
        windows_programs_print(
            {"a drive-relative pattern", {"-c", "Z:*.JPG"}, {{"IMG_0412.JPG", a}}, {{"IMG_0412.JPG", a}}, "", ""},
            " Z:IMG_0412.JPG => Z:" + n + "IMG_0412.JPG\n"),
        // Windows finds a file by its name in any letter case; the new name keeps the file's own.
        windows_programs_print(
            {"another letter case, listed", {"-c", "\xc3\x89T\xc3\x89.jpg"}, photos, photos, "", ""},
            " \xc3\x89T\xc3\x89.jpg => " + n + accented + "\n"),
        windows_programs_leave(
            {"another letter case, renamed", {"\xc3\x89T\xc3\x89.jpg"}, {{accented, a}}, {{accented, a}}, "", ""},
            {{n + accented, a}}),
        windows_programs_print({"another letter case of a dated name, redated",
                                {"-r", "-c", n + "IMG_0412.jpg"},
                                {{n + "img_0412.JPG", a}},
                                {{n + "img_0412.JPG", a}},
                                "",
                                ""},
                               " " + n + "IMG_0412.jpg = " + n + "img_0412.JPG\n"),
        // A dated photograph on standard input, which a run without operands would list.
        {"a pattern that matches nothing is an operand like any other",
         {"-c", "none*.JPG", "[ae]*.JPG"},
         photos,
         photos,
         "",
         "",
         a},
    };
    for (const run_case& c : cases) check(c);
}

// The Windows path of a file of the machine the tests run on, as the launcher shows it.
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + path.string();
    for (char& c : text) c = c == '/' ? '\\' : c;
    return text;
}

// The long name of a file stays in the new name when the operand gives its short 8.3 name, which
// Windows makes for a name that is no 8.3 name, also behind the "\\?\" that hands a path to the
// file system as it is.
TEST(StampixOperands, AShortNameGivesTheLongNameOnDisk) {
    if (!tests::is_testing_windows_programs) GTEST_SKIP() << "short names are Windows names";
    const std::string long_name = "Holiday Photograph One.jpeg", a = photo(capture);
    const std::string n = "2023-06-10,14h22,";
    struct row {
        const char* label;
        // The directory part of the operand in the test directory dir.
        std::string (*directory)(const fs::path& dir);
    };
    const row rows[] = {
        {"the name alone", [](const fs::path&) { return std::string(); }},
        {"behind \\\\?\\", [](const fs::path& dir) { return "\\\\?\\" + windows_path(dir) + "\\"; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        make_files(dir.path(), {{long_name, a}});
        const tests::run_result probe =
            tests::run_program(tests::windows_probe_path, {"short", long_name}, "", dir.path());
        ASSERT_EQ(probe.status, 0) << probe.err;
        const std::string short_name = probe.out;
        ASSERT_NE(short_name, long_name);
        ASSERT_NE(short_name.find('~'), std::string::npos) << short_name;
        const std::string directory = r.directory(dir.path());

        const tests::run_result listed = stampix({"-c", directory + short_name}, dir.path());
        EXPECT_EQ(listed.status, 0);
        EXPECT_EQ(listed.out,
                  tests::lines(" " + directory + short_name + " => " + directory + n + long_name + "\n"));
        EXPECT_EQ(listed.err, "");
        const tests::run_result renamed = stampix({directory + short_name}, dir.path());
        EXPECT_EQ(renamed.status, 0);
        EXPECT_EQ(renamed.out, "");
        EXPECT_EQ(renamed.err, "");
        EXPECT_EQ(tests::files_in(dir.path()), (files{{n + long_name, a}}));
    }
}

// cmd hands the command line over as typed, quotes included: a quoted argument is never expanded.
TEST(StampixOperands, CmdQuotesKeepAnArgumentFromExpansion) {
    if (!tests::is_testing_windows_programs)
        GTEST_SKIP() << "a POSIX shell expands patterns before the program starts";
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    struct row {
        const char* label;
        std::string arguments;
        int status;
        std::string out;
        std::string err;
    };
    const row rows[] = {
        // Expanded, the text would have been a file name, which -m takes.
        {"an info text in quotes", "-c -m \"DSC*\" D*.JPG", 1, "", "file name cannot contain *\n"},
        {"a pattern in quotes", "-c \"*.JPG\" D*.JPG", 0, " DSC_1.JPG => 2023-06-10,14h22,DSC_1.JPG\n", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        const files photos{{"DSC_1.JPG", a}, {"IMG_2.JPG", b}};
        make_files(dir.path(), photos);
        tests::temp_dir script;
        tests::write_file(script.path() / "list.cmd",
                          "@echo off\r\n\"" + windows_path(tests::stampix_path) + "\" " + r.arguments + "\r\n");
        const tests::run_result result = tests::run_batch_file(script.path() / "list.cmd", dir.path());
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, tests::lines(r.out));
        EXPECT_EQ(result.err, tests::lines(r.err));
        EXPECT_EQ(tests::files_in(dir.path()), photos);
    }
}

// "/?" alone asks for the help text, and is no pattern then: a one-character name in the root of the
// current drive stays as it is. cmd goes there and back; the file is copied to the drive's root
// and moved back, so that a rename shows as a file missing from the test directory.
TEST(StampixOperands, SlashQuestionMarkAloneMatchesNoFileInTheDriveRoot) {
    if (!tests::is_testing_windows_programs) GTEST_SKIP() << "\"/?\" asks for the usage on Windows only";
    const std::string a = photo(capture);
    tests::temp_dir dir;
    make_files(dir.path(), {{"q", a}});
    tests::temp_dir script;
    tests::write_file(script.path() / "usage.cmd",
                      "@echo off\r\ncopy /y q C:\\q >nul\r\ncd /d C:\\\r\n\"" + windows_path(tests::stampix_path) +
                          "\" /?\r\ncd /d " + windows_path(dir.path()) +
                          "\r\nmove /y C:\\q q >nul\r\n"
                          "if exist \"C:\\2023-06-10,14h22,q\" del \"C:\\2023-06-10,14h22,q\"\r\n");
    const tests::run_result result = tests::run_batch_file(script.path() / "usage.cmd", dir.path());
    EXPECT_EQ(result.status, 0);
    const std::string help = tests::run_program(tests::stampix_path, {"--help"}, "", dir.path()).out;
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(result.out, help);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(tests::files_in(dir.path()), (files{{"q", a}}));
}

// Before Windows 10 version 1903 the programs run in the ANSI code page (1252 here), whatever
// their manifest says: a name beyond it cannot be handed on, and is reported instead of left out
// without a word, a match at start-up, a name typed when its turn as an operand comes. The texts
// are then in that code page: "é" is the byte 0xE9.
TEST(StampixOperands, NamesTheAnsiCodePageCannotHoldAreReported) {
    if (!tests::is_testing_windows_programs) GTEST_SKIP() << "code pages are Windows's";
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    const std::string n = "2023-06-10,14h22,";
    const std::string accented = "\xc3\xa9t\xc3\xa9.JPG", japanese = "\xe6\x97\xa5\xe6\x9c\xac.JPG";
    const auto report = [](const std::string& shown) {
        return "stampix.exe: \"" + shown +
               "\" cannot be named on this Windows: Windows 10 version 1903 or later is needed\n";
    };
    const std::string accented_line = " \xe9t\xe9.JPG => " + n + "\xe9t\xe9.JPG\n";
    struct row {
        const char* label;
        arguments args;
        std::string out;
        std::string err;
        files after;
    };
    const row rows[] = {
        {"listed", {"-c", "*.JPG"}, accented_line, report("??.JPG"), {{accented, a}, {japanese, b}}},
        {"renamed", {"*.JPG"}, "", report("??.JPG"), {{n + accented, a}, {japanese, b}}},
        // The pattern stays an operand, so standard input (a dated photograph here) is not listed;
        // its match was reported, and the pattern is not reported again.
        {"the only match", {"-c", "\xe6\x97\xa5*"}, "", report("??.JPG"), {{accented, a}, {japanese, b}}},
        // Typed names are reported in their turn, and the operands after them are handled.
        {"a typed name, listed",
         {"-c", japanese, accented},
         accented_line,
         report("??.JPG"),
         {{accented, a}, {japanese, b}}},
        {"a typed name, renamed", {japanese, accented}, "", report("??.JPG"), {{n + accented, a}, {japanese, b}}},
        {"a typed name of no file",
         {"-c", "\xe6\x97\xa5x.JPG"},
         "",
         report("?x.JPG"),
         {{accented, a}, {japanese, b}}},
        {"a pattern that matches nothing",
         {"-c", "\xe6\x97\xa5x*"},
         "",
         report("?x*"),
         {{accented, a}, {japanese, b}}},
        // A name that the code page holds and no file has is passed over without a word, as ever.
        {"no such name", {"-c", "none.JPG", accented}, accented_line, "", {{accented, a}, {japanese, b}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        make_files(dir.path(), {{accented, a}, {japanese, b}});
        const tests::run_result result =
            tests::run_program(tests::stampix_ansi_path, r.args, a, dir.path(), std::string("stampix"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, tests::lines(r.out));
        EXPECT_EQ(result.err, tests::lines(r.err));
        EXPECT_EQ(tests::files_in(dir.path()), r.after);
    }
}

TEST(StampixStandardInput, ListedButNeverRenamed) {
    const std::string a = photo(capture, "a");
    const std::string other = photo(capture, "a file of that name");
    const std::string failed = "renaming \"standard input\" to \"2023-06-10,14h22,standard input\" failed\n";
    const run_case cases[] = {
        {"listing, no operand", {"-c"}, {}, {}, " standard input => 2023-06-10,14h22,standard input\n", "", a},
        {"listing with a command",
         {"-cmv"},
         {},
         {},
         "mv \"standard input\" \"2023-06-10,14h22,standard input\"\n",
         "",
         a},
        {"listing, dash twice",
         {"-c", "-", "IMG_1.JPG", "-"},
         {{"IMG_1.JPG", a}},
         {{"IMG_1.JPG", a}},
         " standard input => 2023-06-10,14h22,standard input\n IMG_1.JPG => 2023-06-10,14h22,IMG_1.JPG\n",
         "",
         a},
        {"listing, redated", {"-r", "-c"}, {}, {}, " standard input => 2023-06-10,14h22,standard input\n", "", a},
        // Bytes that a stream in text mode would change or stop at: CR LF and 0x1A.
        {"listing, CR LF and 0x1A before the date",
         {"-c"},
         {},
         {},
         " standard input => 2023-06-10,14h22,standard input\n",
         "",
         "\xFF\xD8\r\n\x1a\r\n" + a},
        // A file called "standard input" is some other file and stays as it is.
        {"rename mode, no operand", {}, {{"standard input", other}}, {{"standard input", other}}, "", failed, a},
        {"rename mode, dash twice",
         {"-", "-"},
         {{"standard input", other}},
         {{"standard input", other}},
         "",
         failed,
         a},
        {"rename mode, among files",
         {"IMG_1.JPG", "-", "IMG_2.JPG"},
         {{"IMG_1.JPG", a}, {"IMG_2.JPG", other}},
         {{"2023-06-10,14h22,IMG_1.JPG", a}, {"2023-06-10,14h22,IMG_2.JPG", other}},
         "",
         failed,
         a},
        {"rename mode, no date", {}, {}, {}, "", "", "no date here, only text"},
        {"rename mode, year 1959", {}, {}, {}, "", "", photo("1959:06:10 14:21:57")},
    };
    for (const run_case& c : cases) check(c);
}

// What is left of standard input for the next program after one run of program, run by sh.
std::string input_left_after(const std::string& program, const std::string& options, const std::string& input) {
    tests::temp_dir dir;
    arguments command{"-c", "\"$@\" > /dev/null; cat > rest", "sh"};
    const arguments words = tests::command_for(program);
    command.insert(command.end(), words.begin(), words.end());
    command.push_back(options);
    const auto result = tests::run_tool("/bin/sh", command, input, dir.path(), std::string("sh"));
    EXPECT_EQ(result.status, 0);
    return tests::read_file(dir.path() / "rest");
}

TEST(StampixStandardInput, GivesUpWhatOneFullReadTakes) {
    if (tests::is_testing_windows_programs)
        GTEST_SKIP() << "needs a POSIX shell that starts the program under test";
    // An input without a date must be read to its 100000th byte. However early the first bytes
    // settle the date, or refuse the file, the program that reads on after stampix must find
    // standard input just where it finds it after such an input.
    const std::string a = photo(capture, "a");
    std::string odd = a;
    odd[1] = '\xD9';
    constexpr std::size_t input_size = 150000;
    const std::string no_text = tests::padded_to("\xFF\xD8", input_size);
    const struct {
        const char* label;
        std::string input;
    } rows[] = {
        {"both texts in the first bytes", tests::padded_to(a, input_size)},
        {"a second byte that refuses the file", tests::padded_to(odd, input_size)},
        {"one text", tests::padded_to(photo(capture).substr(0, 40), input_size)},
    };
    for (const char* options : {"-c", "-r"}) {
        SCOPED_TRACE(options);
        const std::string after_full_read = input_left_after(tests::stampix_path, options, no_text);
        EXPECT_LT(after_full_read.size(), no_text.size() - 100000 + 1);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.label);
            const std::string after = input_left_after(tests::stampix_path, options, r.input);
            // Sizes first, so that a difference is told in a line.
            ASSERT_EQ(after.size(), after_full_read.size());
            EXPECT_TRUE(after == after_full_read);
        }
        EXPECT_EQ(input_left_after(tests::stampix_path, options, a), "");
    }
}

// Odd operands, each followed by a good photograph: each is passed over as promised and the run
// goes on with the next one.
struct odd_operand {
    const char* label;
    std::string name;
    std::optional<std::string> bytes;  // none: the test makes something other than a file
};

TEST(OddOperands, StampixPassesOverEachAndGoesOn) {
    constexpr char capture[] = "2023:06:10 14:21:57";
    const std::string start = "\xFF\xD8";
    // A text that starts at position at of a file longer than the scan reads, after padding.
    const auto long_file = [&](std::size_t at) { return padded_to(padded_to(start, at) + capture, 100100); };
    const odd_operand odd[] = {
        {"directory", "dir.jpg", std::nullopt},
        {"dangling symbolic link", "gone.jpg", std::nullopt},
        {"empty name", "", std::nullopt},
        {"/dev/null", "/dev/null", std::nullopt},
        {"FIFO without a writer", "fifo.jpg", std::nullopt},
        {"one byte", "one.jpg", std::string("\xFF")},
        {"20 bytes, a text and one byte after it", "twenty.jpg", std::string("2020:01:02 10:11:12x")},
        {"odd second byte", "odd.jpg", std::string("\xFF\xD9") + photo(capture, "odd")},
        {"text beyond the read", "long.jpg", long_file(99980)},
    };
    // Processed like any photograph: a text with two bytes after it, and one at the last place
    // the scan tests.
    const std::string twenty_one = "2020:01:02 10:11:12xx";
    const std::string last_place = long_file(99979);

    tests::temp_dir dir;
    fs::create_directory(dir.path() / "dir.jpg");
    fs::create_symlink("nowhere", dir.path() / "gone.jpg");
    ASSERT_EQ(mkfifo((dir.path() / "fifo.jpg").c_str(), 0600), 0);
    std::map<std::string, std::string> after{
        {"dir.jpg", "directory"}, {"gone.jpg", "symbolic link to nowhere"}, {"fifo.jpg", "FIFO"}};
    arguments operands;
    std::string listing;
    int good = 0;
    const auto add_good = [&] {
        const std::string name = "good" + std::to_string(good++) + ".jpg";
        const std::string bytes = photo(capture, name);
        tests::write_file(dir.path() / name, bytes);
        operands.push_back(name);
        after["2023-06-10,14h22," + name] = bytes;
        listing += " " + name + " => 2023-06-10,14h22," + name + "\n";
    };
    for (const odd_operand& o : odd) {
        if (o.bytes) {
            tests::write_file(dir.path() / o.name, *o.bytes);
            after[o.name] = compared_contents(*o.bytes);
        }
        operands.push_back(o.name);
        add_good();
    }
    tests::write_file(dir.path() / "twenty-one.jpg", twenty_one);
    tests::write_file(dir.path() / "last-place.jpg", last_place);
    operands.insert(operands.end(), {"twenty-one.jpg", "last-place.jpg"});
    listing += " twenty-one.jpg => 2020-01-02,10h11,twenty-one.jpg\n";
    listing += " last-place.jpg => 2023-06-10,14h22,last-place.jpg\n";
    after["2020-01-02,10h11,twenty-one.jpg"] = twenty_one;
    after["2023-06-10,14h22,last-place.jpg"] = compared_contents(last_place);
    add_good();

    {
        SCOPED_TRACE("listing");
        arguments args{"-c"};
        args.insert(args.end(), operands.begin(), operands.end());
        const auto before = entries_in(dir.path());
        const tests::run_result result = tests::run_program(tests::stampix_path, args, "", dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, tests::lines(listing));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(entries_in(dir.path()), before);
    }
    {
        SCOPED_TRACE("renaming");
        const tests::run_result result = tests::run_program(tests::stampix_path, operands, "", dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(entries_in(dir.path()), after);
    }
}

TEST(OddOperands, DimpixPassesOverEachAndGoesOn) {
    // A whole file with the baseline frame of a 480 x 640 picture.
    const std::string good =
        tests::bytes({0xFF, 0xD8}) + tests::baseline_frame(480, 640) + tests::bytes({0xFF, 0xD9});
    // A file longer than the walk reads whose frame code lies at position c.
    const auto frame_at = [](std::size_t c) { return tests::frame_at(c, 480, 640, 100100); };
    const odd_operand odd[] = {
        {"directory", "dir.jpg", std::nullopt},
        {"dangling symbolic link", "gone.jpg", std::nullopt},
        {"empty name", "", std::nullopt},
        {"/dev/null", "/dev/null", std::nullopt},
        {"FIFO without a writer", "fifo.jpg", std::nullopt},
        {"one byte", "one.jpg", tests::bytes({0xFF})},
        {"a frame cut off before its width ends", "cut.jpg", good.substr(0, 10)},
        {"second byte not D8", "odd.jpg", tests::bytes({0xFF, 0xD9}) + good.substr(2)},
        {"frame beyond the read", "long.jpg", frame_at(99993)},
    };
    // Reported like any frame: a file of exactly 21 bytes, and a frame whose width ends at the
    // last byte read.
    const std::string twenty_one = good.substr(0, 21);
    const std::string last_place = frame_at(99992);

    tests::temp_dir dir;
    fs::create_directory(dir.path() / "dir.jpg");
    fs::create_symlink("nowhere", dir.path() / "gone.jpg");
    ASSERT_EQ(mkfifo((dir.path() / "fifo.jpg").c_str(), 0600), 0);
    tests::write_file(dir.path() / "good.jpg", good);
    arguments operands;
    std::string out;
    for (const odd_operand& o : odd) {
        if (o.bytes) tests::write_file(dir.path() / o.name, *o.bytes);
        operands.insert(operands.end(), {o.name, "good.jpg"});
        out += "good.jpg: height x width = 480 x 640\n";
    }
    tests::write_file(dir.path() / "twenty-one.jpg", twenty_one);
    tests::write_file(dir.path() / "last-place.jpg", last_place);
    operands.insert(operands.end(), {"twenty-one.jpg", "last-place.jpg", "good.jpg"});
    out += "twenty-one.jpg: height x width = 480 x 640\n";
    out += "last-place.jpg: height x width = 480 x 640\n";
    out += "good.jpg: height x width = 480 x 640\n";

    const auto before = entries_in(dir.path());
    const tests::run_result result = tests::run_program(tests::dimpix_path, operands, "", dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, tests::lines(out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(entries_in(dir.path()), before);
}

// A pipe that a writer feeds is read as before, and a folder that holds a FIFO among the
// photographs is handled whole by a shell's "*": the FIFO reads as empty.
TEST(OddOperands, PipesWithAWriterAreReadAndFifosWithoutOneAreNot) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "FIFOs and /dev/stdin are POSIX files";
    // The walk jumps over the photograph's APP1 segment of 0x40 bytes to the frame.
    const std::string bytes = padded_to(photo("2023:06:10 14:21:57", "piped"), 4 + 0x40) +
                              tests::baseline_frame(480, 640) + tests::bytes({0xFF, 0xD9});
    struct row {
        bool dimpix;
        const char* script;  // "$@" starts the program
        const char* out;
        const char* renamed;  // the photograph's name afterwards
    };
    const row rows[] = {
        {false, "cat a.jpg | \"$@\" -c /dev/stdin", " /dev/stdin => /dev/2023-06-10,14h22,stdin\n", "a.jpg"},
        {true, "cat a.jpg | \"$@\" /dev/stdin", "/dev/stdin: height x width = 480 x 640\n", "a.jpg"},
        {true, "\"$@\" *", "a.jpg: height x width = 480 x 640\n", "a.jpg"},
        {false, "\"$@\" -c *", " a.jpg => 2023-06-10,14h22,a.jpg\n", "a.jpg"},
        {false, "\"$@\" *", "", "2023-06-10,14h22,a.jpg"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.script);
        tests::temp_dir dir;
        tests::write_file(dir.path() / "a.jpg", bytes);
        ASSERT_EQ(mkfifo((dir.path() / "f.jpg").c_str(), 0600), 0);
        arguments command{"-c", r.script, "sh"};
        const arguments words = tests::command_for(r.dimpix ? tests::dimpix_path : tests::stampix_path);
        command.insert(command.end(), words.begin(), words.end());
        const tests::run_result result = tests::run_tool("/bin/sh", command, "", dir.path(), std::string("sh"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, "");
        const std::map<std::string, std::string> after{{r.renamed, compared_contents(bytes)}, {"f.jpg", "FIFO"}};
        EXPECT_EQ(entries_in(dir.path()), after);
    }
}

}  // namespace
}  // namespace tests
