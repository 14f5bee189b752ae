// Whole-program tests of stampix's listings: the lines for reading and for a shell, that a shell
// or cmd running them does exactly the renames shown, in every charset, and a dry run over the
// sample photographs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/examples.hpp"
#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"
#include "tests/stampix_runs.hpp"

namespace tests {
namespace {

namespace fs = std::filesystem;

TEST(StampixListing, EmptyCommandListsEveryFileForReading) {
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    const files tricky{{"q\"d$b`s\\x.jpg", a}, {"-x.jpg", b}};
    const run_case cases[] = {
        {"one file",
         {"-c", "IMG_0412.JPG"},
         {{"IMG_0412.JPG", a}},
         {{"IMG_0412.JPG", a}},
         " IMG_0412.JPG => 2023-06-10,14h22,IMG_0412.JPG\n",
         ""},
        {"unchanged name",
         {"-r", "-c", "2023-06-10,14h22,IMG_0412.JPG"},
         {{"2023-06-10,14h22,IMG_0412.JPG", a}},
         {{"2023-06-10,14h22,IMG_0412.JPG", a}},
         " 2023-06-10,14h22,IMG_0412.JPG = 2023-06-10,14h22,IMG_0412.JPG\n",
         ""},
        {"the suffix that the run gives to a taken name",
         {"-c", "IMG_0412.JPG"},
         {{"IMG_0412.JPG", a}, {"2023-06-10,14h22,IMG_0412.JPG", b}},
         {{"IMG_0412.JPG", a}, {"2023-06-10,14h22,IMG_0412.JPG", b}},
         " IMG_0412.JPG => 2023-06-10,14h22,IMG_0412_1.JPG\n",
         ""},
        {"in operand order, files without a date left out",
         {"-r", "-c", "b.JPG", "notes.txt", "IMG_0412.JPG", "2023-06-10,14h22.JPG"},
         {{"b.JPG", a}, {"notes.txt", "words"}, {"IMG_0412.JPG", b}, {"2023-06-10,14h22.JPG", a}},
         {{"b.JPG", a}, {"notes.txt", "words"}, {"IMG_0412.JPG", b}, {"2023-06-10,14h22.JPG", a}},
         " b.JPG => 2023-06-10,14h22,b.JPG\n"
         " IMG_0412.JPG => 2023-06-10,14h22_1.JPG\n"
         " 2023-06-10,14h22.JPG = 2023-06-10,14h22.JPG\n",
         ""},
        posix_only({"texts written as they are",
                    {"-c", "none", "q\"d$b`s\\x.jpg", "-x.jpg"},
                    tricky,
                    tricky,
                    " q\"d$b`s\\x.jpg => q\"d$b`s\\2023-06-10,14h22,x.jpg\n"
                    " -x.jpg => 2023-06-10,14h22,-x.jpg\n",
                    ""}),
        {"names that a Windows file name can hold",
         {"-c", "100%.jpg", "a&b^c! \xc3\xa9\xe6\x97\xa5.jpg"},
         {{"100%.jpg", a}, {"a&b^c! \xc3\xa9\xe6\x97\xa5.jpg", b}},
         {{"100%.jpg", a}, {"a&b^c! \xc3\xa9\xe6\x97\xa5.jpg", b}},
         " 100%.jpg => 2023-06-10,14h22,100%.jpg\n"
         " a&b^c! \xc3\xa9\xe6\x97\xa5.jpg => 2023-06-10,14h22,a&b^c! \xc3\xa9\xe6\x97\xa5.jpg\n",
         ""},
        {"directory part",
         {"-c", "holiday/IMG_0412.JPG"},
         {{"holiday/IMG_0412.JPG", a}},
         {{"holiday/IMG_0412.JPG", a}},
         " holiday/IMG_0412.JPG => holiday/2023-06-10,14h22,IMG_0412.JPG\n",
         ""},
        // The search meets the file's own name, as the run's does, and the file keeps it.
        {"a file of a series",
         {"-r", "-c", "2023-06-10,14h22_1.JPG"},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         " 2023-06-10,14h22_1.JPG = 2023-06-10,14h22_1.JPG\n",
         ""},
    };
    for (const run_case& c : cases) check(c);
}

TEST(StampixListing, CommandListsChangedFilesForAShell) {
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    const files dashed{{"-x.jpg", b}, {"-d/IMG.JPG", a}};
    const run_case cases[] = {
        {"one file",
         {"-cmv", "holiday/IMG_0412.JPG"},
         {{"holiday/IMG_0412.JPG", a}},
         {{"holiday/IMG_0412.JPG", a}},
         "mv \"holiday/IMG_0412.JPG\" \"holiday/2023-06-10,14h22,IMG_0412.JPG\"\n",
         ""},
        {"command attached, with blanks",
         {"-cmv -i", "IMG_0412.JPG"},
         {{"IMG_0412.JPG", a}},
         {{"IMG_0412.JPG", a}},
         "mv -i \"IMG_0412.JPG\" \"2023-06-10,14h22,IMG_0412.JPG\"\n",
         ""},
        {"unchanged names get no line",
         {"-r", "-cmv", "2023-06-10,14h22.JPG", "IMG_1.JPG"},
         {{"2023-06-10,14h22.JPG", a}, {"IMG_1.JPG", b}},
         {{"2023-06-10,14h22.JPG", a}, {"IMG_1.JPG", b}},
         "mv \"IMG_1.JPG\" \"2023-06-10,14h22_1.JPG\"\n",
         ""},
        posix_only({"quotes, backslashes, dollars and backquotes escaped",
                    {"-cmv", "q\"d$b`s\\x.jpg"},
                    {{"q\"d$b`s\\x.jpg", a}},
                    {{"q\"d$b`s\\x.jpg", a}},
                    "mv \"q\\\"d\\$b\\`s\\\\x.jpg\" \"q\\\"d\\$b\\`s\\\\2023-06-10,14h22,x.jpg\"\n",
                    ""}),
        windows_programs_print({"texts beginning with a dash",
                                {"-cmv", "none", "-x.jpg", "-d/IMG.JPG"},
                                dashed,
                                dashed,
                                "mv \"./-x.jpg\" \"2023-06-10,14h22,-x.jpg\"\n"
                                "mv \"./-d/IMG.JPG\" \"./-d/2023-06-10,14h22,IMG.JPG\"\n",
                                ""},
                               "mv \"-x.jpg\" \"2023-06-10,14h22,-x.jpg\"\n"
                               "mv \"-d/IMG.JPG\" \"-d/2023-06-10,14h22,IMG.JPG\"\n"),
        windows_programs_print({"percent signs",
                                {"-cmove", "100%.jpg", "%x%\\y.jpg"},
                                {{"100%.jpg", a}, {"%x%\\y.jpg", b}},
                                {{"100%.jpg", a}, {"%x%\\y.jpg", b}},
                                "move \"100%.jpg\" \"2023-06-10,14h22,100%.jpg\"\n"
                                "move \"%x%\\\\y.jpg\" \"%x%\\\\2023-06-10,14h22,y.jpg\"\n",
                                ""},
                               "move \"100%%.jpg\" \"2023-06-10,14h22,100%%.jpg\"\n"
                               "move \"%%x%%\\y.jpg\" \"%%x%%\\2023-06-10,14h22,y.jpg\"\n"),
        {"a file of a series keeps its name and gets no line",
         {"-r", "-cmv", "2023-06-10,14h22_1.JPG"},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         "",
         ""},
    };
    for (const run_case& c : cases) check(c);
}

// One line of a listing with the empty command: the operand and the name the run leaves it.
struct listed {
    std::string old_name, new_name;
};

// Another way to write a folder of the test directory: a symbolic link to it that the test makes,
// or a name that the file system gives it too (a short 8.3 name on Windows).
struct folder_spelling {
    std::string spelling, folder;
    bool made_link;
};

// A folder, the options and operands of one listing (-c added in front), the lines it writes and
// the failure messages. The real run with the same arguments must then write those messages and
// leave the folder with exactly the renames that the lines show.
struct listing_case {
    const char* label;
    arguments args;
    files before;
    std::vector<listed> lines;
    std::string err = "";
    // Where the names that differ only in letter case are one name, as on Windows.
    std::optional<std::vector<listed>> lines_on_windows = std::nullopt;
    // Names made dangling symbolic links before the run; not on Windows.
    arguments dangling_links = {};
    // Other spellings of folders, each made a symbolic link to its folder before the run or not.
    std::vector<folder_spelling> folder_spellings = {};
};

// The path below the test directory of the file that name (as a listing line shows it) finds:
// a folder spelt in another way stands for its folder.
std::string folder_path(const std::string& name, const listing_case& c) {
    std::string path = fs::path(path_on_disk(name)).lexically_normal().generic_string();
    for (const folder_spelling& other : c.folder_spellings) {
        if (path.rfind(other.spelling + "/", 0) == 0) path = other.folder + path.substr(other.spelling.size());
    }
    return path;
}

// Runs the listing of c (-c added in front of its arguments) in a fresh folder, checks its lines,
// messages and that it touched nothing, then runs the real run with the same arguments on the same
// folder and checks that it wrote the same messages and did exactly the renames that the lines show.
void check_listing(const listing_case& c) {
    SCOPED_TRACE(c.label);
    tests::temp_dir dir;
    make_files(dir.path(), c.before);
    for (const std::string& link : c.dangling_links) fs::create_symlink("nowhere", dir.path() / link);
    for (const folder_spelling& other : c.folder_spellings) {
        if (other.made_link) fs::create_directory_symlink(other.folder, dir.path() / other.spelling);
    }
    const std::vector<listed>& lines =
        tests::is_testing_windows_programs && c.lines_on_windows ? *c.lines_on_windows : c.lines;
    std::string out;
    files after = on_disk(c.before);
    for (const listed& line : lines) {
        out += " " + line.old_name + (line.old_name == line.new_name ? " = " : " => ") + line.new_name + "\n";
        if (line.old_name == line.new_name) continue;
        // The files by the names that the folder holds them under.
        const std::string from = folder_path(line.old_name, c);
        const std::string to = folder_path(line.new_name, c);
        ASSERT_EQ(after.count(to), 0u) << to;
        after[to] = after.at(from);
        after.erase(from);
    }

    arguments listing_args{"-c"};
    listing_args.insert(listing_args.end(), c.args.begin(), c.args.end());
    const tests::run_result listing = stampix(listing_args, dir.path());
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, tests::lines(out));
    EXPECT_EQ(listing.err, tests::lines(c.err));
    EXPECT_EQ(tests::files_in(dir.path()), on_disk(c.before));

    const tests::run_result run = stampix(c.args, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, tests::lines(c.err));
    EXPECT_EQ(tests::files_in(dir.path()), after);
    for (const std::string& link : c.dangling_links) EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link;
}

TEST(StampixListing, ShowsTheNamesTheRunGives) {
    const std::string n = "2023-06-10,14h22";
    const std::string a = photo(capture, "a"), b = photo(capture, "b"), c = photo(capture, "c");
    const std::string later = photo("2023:06:10 15:00:00", "later");
    constexpr char suffixes[] = "123456789abcdefghijklmnopqrstuvwxyz";
    files all_taken{{"IMG_1.JPG", a}, {n + ".JPG", "taken"}};
    for (const char* s = suffixes; *s != '\0'; ++s) all_taken[n + "_" + *s + ".JPG"] = std::string("taken ") + *s;
    const listing_case cases[] = {
        {"two photographs of one minute",
         {"-r", "IMG_0412.JPG", "IMG_0413.JPG"},
         {{"IMG_0412.JPG", a}, {"IMG_0413.JPG", b}},
         {{"IMG_0412.JPG", n + ".JPG"}, {"IMG_0413.JPG", n + "_1.JPG"}}},
        {"a taken plain name",
         {"-r", "IMG_1.JPG"},
         {{"IMG_1.JPG", a}, {n + ".JPG", "taken"}},
         {{"IMG_1.JPG", n + "_1.JPG"}}},
        {"a series listed again",
         {"-r", n + ".JPG", n + "_1.JPG", n + "_2.JPG"},
         {{n + ".JPG", a}, {n + "_1.JPG", b}, {n + "_2.JPG", c}},
         {{n + ".JPG", n + ".JPG"}, {n + "_1.JPG", n + "_1.JPG"}, {n + "_2.JPG", n + "_2.JPG"}}},
        {"a gap filled",
         {"-r", n + ".JPG", n + "_2.JPG"},
         {{n + ".JPG", a}, {n + "_2.JPG", b}},
         {{n + ".JPG", n + ".JPG"}, {n + "_2.JPG", n + "_1.JPG"}}},
        {"a name moved away given to the next file",
         {"-r", n + ".JPG", "IMG_1.JPG"},
         {{n + ".JPG", later}, {"IMG_1.JPG", a}},
         {{n + ".JPG", "2023-06-10,15h00.JPG"}, {"IMG_1.JPG", n + ".JPG"}}},
        {"every name taken",
         {"-r", "IMG_1.JPG"},
         all_taken,
         {},
         "renaming \"IMG_1.JPG\" to \"" + n + "_z.JPG\" failed\n"},
        {"a taken name without a dot",
         {"IMG0412"},
         {{"IMG0412", a}, {n + ",IMG0412", "taken"}},
         {},
         "renaming \"IMG0412\" to \"" + n + ",IMG0412\" failed\n"},
        {"an operand given twice",
         {"-r", "IMG_1.JPG", "IMG_1.JPG", n + "_1.JPG", n + "_1.JPG"},
         {{"IMG_1.JPG", a}, {n + "_1.JPG", b}},
         {{"IMG_1.JPG", n + ".JPG"}, {n + "_1.JPG", n + "_1.JPG"}, {n + "_1.JPG", n + "_1.JPG"}}},
        {"a dangling symbolic link",
         {"-r", "IMG_1.JPG"},
         {{"IMG_1.JPG", a}},
         {{"IMG_1.JPG", n + "_1.JPG"}},
         "",
         std::nullopt,
         {n + ".JPG"}},
        {"one folder written in two ways",
         {"-r", "IMG_1.JPG", "./IMG_2.JPG"},
         {{"IMG_1.JPG", a}, {"IMG_2.JPG", b}},
         {{"IMG_1.JPG", n + ".JPG"}, {"./IMG_2.JPG", "./" + n + "_1.JPG"}}},
        {"a folder reached through a symbolic link",
         {"-r", "sub/IMG_1.JPG", "L/IMG_2.JPG"},
         {{"sub/IMG_1.JPG", a}, {"sub/IMG_2.JPG", b}},
         {{"sub/IMG_1.JPG", "sub/" + n + ".JPG"}, {"L/IMG_2.JPG", "L/" + n + "_1.JPG"}},
         "",
         std::nullopt,
         {},
         {{"L", "sub", true}}},
        {"a file named again through a symbolic link to its folder",
         {"-r", "sub/IMG_1.JPG", "L/IMG_1.JPG", "L/" + n + "_1.JPG"},
         {{"sub/IMG_1.JPG", a}, {"sub/" + n + "_1.JPG", b}},
         {{"sub/IMG_1.JPG", "sub/" + n + ".JPG"}, {"L/" + n + "_1.JPG", "L/" + n + "_1.JPG"}},
         "",
         std::nullopt,
         {},
         {{"L", "sub", true}}},
        {"a taken name in another letter case",
         {"-r", "IMG_1.JPG"},
         {{"IMG_1.JPG", a}, {n + ".jpg", "taken"}},
         {{"IMG_1.JPG", n + ".JPG"}},
         "",
         std::vector<listed>{{"IMG_1.JPG", n + "_1.JPG"}}},
        {"names given in other letter cases",
         {"-r", "1.JPG", "2.jpg", "IMG_3.JPG"},
         {{"1.JPG", a}, {"2.jpg", b}, {"IMG_3.JPG", c}},
         {{"1.JPG", n + ".JPG"}, {"2.jpg", n + ".jpg"}, {"IMG_3.JPG", n + "_1.JPG"}},
         "",
         std::vector<listed>{{"1.JPG", n + ".JPG"}, {"2.jpg", n + "_1.jpg"}, {"IMG_3.JPG", n + "_2.JPG"}}},
    };
    for (const listing_case& c : cases) {
        if (tests::is_testing_windows_programs && !c.dangling_links.empty()) continue;
        check_listing(c);
    }
}

// The short 8.3 name that the file system gives the entry name of dir, or "" when it gives none.
std::string short_name(const fs::path& dir, const std::string& name) {
    const tests::run_result probe = tests::run_program(tests::windows_probe_path, {"short", name}, "", dir);
    return probe.status != 0 || probe.out == name ? "" : probe.out;
}

// On Windows a folder or a file typed by its short name is the one typed by its long name.
TEST(StampixListing, AShortNameIsTheLongOne) {
    if (!tests::is_testing_windows_programs) GTEST_SKIP() << "short names are names of Windows";
    const std::string n = "2023-06-10,14h22";
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    tests::temp_dir probe;
    make_files(probe.path(), {{"Photographs/IMG_1.JPG", a}, {"Photograph_1.JPG", b}});
    const std::string folder = short_name(probe.path(), "Photographs");
    const std::string file = short_name(probe.path(), "Photograph_1.JPG");
    if (folder.empty() || file.empty()) GTEST_SKIP() << "the file system here gives no short names";
    const listing_case cases[] = {
        {"a folder by its short name",
         {"-r", "Photographs\\IMG_1.JPG", folder + "\\IMG_2.JPG"},
         {{"Photographs\\IMG_1.JPG", a}, {"Photographs\\IMG_2.JPG", b}},
         {{"Photographs\\IMG_1.JPG", "Photographs\\" + n + ".JPG"},
          {folder + "\\IMG_2.JPG", folder + "\\" + n + "_1.JPG"}},
         "",
         std::nullopt,
         {},
         {{folder, "Photographs", false}}},
        {"a file by its long name, then by its short one",
         {"-r", "Photograph_1.JPG", file},
         {{"Photograph_1.JPG", a}},
         {{"Photograph_1.JPG", n + ",Photograph_1.JPG"}}},
    };
    for (const listing_case& c : cases) check_listing(c);
}

// Names that a shell in a multibyte locale could read wrongly: a byte of 128 or more followed by
// a special character (in BIG5, BIG5-HKSCS, GBK or Shift_JIS the pair can be one character that
// ends in "\" or "`"), and names in UTF-8. Each would start a command or change its bytes if its
// line were read wrongly.
const std::vector<std::string> multibyte_names = {
    "\xa5\\\"; touch PWNED1; #.jpg",
    "\x81\\\"; touch PWNED2; #.jpg",
    "\xe5$(touch PWNED3).jpg",
    "\x95`touch PWNED4\x95`.jpg",
    "\xa5\\x.jpg",
    "x\xa5",
    "-\xe5`x`.jpg",
    "Caf\xc3\xa9.jpg",
    "Caf\xc3\xa9$HOME.jpg",
};

// Lists names with listing_option, writes the lines into a script and runs it with run_script,
// given the script's path, and checks that the script did exactly the renames and nothing else.
void expect_script_does_the_renames(
    const std::vector<std::string>& names, const std::string& listing_option,
    const std::function<tests::run_result(const fs::path& script, const fs::path& dir)>& run_script) {
    tests::temp_dir dir;
    files before, after;
    for (const std::string& name : names) {
        const std::string bytes = photo(capture, name);
        before[name] = bytes;
        const std::size_t separator = name.find_last_of("/\\");
        const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
        after[name.substr(0, start) + "2023-06-10,14h22," + name.substr(start)] = bytes;
    }
    make_files(dir.path(), before);
    arguments args{listing_option};
    args.insert(args.end(), names.begin(), names.end());
    const tests::run_result listing = stampix(args, dir.path());
    ASSERT_EQ(listing.status, 0);
    ASSERT_EQ(listing.err, "");
    EXPECT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), static_cast<std::ptrdiff_t>(names.size()));

    tests::temp_dir script;
    tests::write_file(script.path() / "rename", listing.out);
    const tests::run_result shell = run_script(script.path() / "rename", dir.path());
    EXPECT_EQ(shell.status, 0);
    EXPECT_EQ(shell.out, "");
    EXPECT_EQ(shell.err, "");
    EXPECT_EQ(tests::files_in(dir.path()), on_disk(after));
}

// Lists names for a shell with -cmv, runs the lines with the shell command given (its program and
// arguments, the script's path added last) and checks that the shell did exactly the renames and
// nothing else.
void expect_shell_does_the_renames(const std::vector<std::string>& names, const std::string& program,
                                   const arguments& shell_arguments) {
    expect_script_does_the_renames(names, "-cmv", [&](const fs::path& script, const fs::path& dir) {
        arguments command = shell_arguments;
        command.push_back(script.string());
        return tests::run_tool(program, command, "", dir);
    });
}

// Files whose pages are not in memory are asked for ahead of their turn; the listing is the same
// as for files in memory, in the order of the operands, among operands that are no regular files
// (standard input, a folder, a name of nothing), and also where the turns and the asks ahead
// share the one descriptor left. The dates lie all over the first 100000 bytes, in the first block
// and across its end, and beyond them.
TEST(StampixListing, ListsTheSameForFilesNotInMemory) {
    tests::temp_dir dir;
    std::vector<std::string> names;
    std::vector<std::string> operands{"-c", ""};
    std::string expected;
    fs::create_directory(dir.path() / "folder");
    // The earlier date text of photo() begins 12 bytes in, the capture date 32 bytes in.
    const std::size_t offsets[] = {0, 1000, 4000, 4070, 4090, 9000, 40000, 70000, 99900, 99960, 120000};
    for (unsigned i = 0; i < 60; ++i) {
        const std::size_t offset = offsets[i % std::size(offsets)];
        const unsigned day = 1 + i % 28;
        const unsigned hour = i % 24;
        const std::string two_digits = "0123456789";
        const auto two = [&](unsigned n) { return std::string{two_digits[n / 10], two_digits[n % 10]}; };
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        const std::string capture = "2023:06:" + two(day) + " " + two(hour) + ":22:00";
        tests::write_file(dir.path() / name,
                          std::string(offset, 'x') + photo(capture, name) + std::string(20000, 'y'));
        names.push_back(name);
        operands.push_back(name);
        if (i == 20) operands.insert(operands.end(), {"-", "folder", "missing.jpg", "-"});
        if (offset + 32 + 19 <= 100000) {
            expected += " " + name + " => 2023-06-" + two(day) + "," + two(hour) + "h22," + name + "\n";
        } else if (offset + 12 + 19 <= 100000) {
            expected += " " + name + " => 2001-01-01,01h01," + name + "\n";
        }
    }
    const tests::run_result warm = tests::run_program(tests::stampix_path, operands, "", dir.path());
    EXPECT_EQ(warm.out, tests::lines(expected));
    EXPECT_EQ(warm.err, "");
    EXPECT_EQ(warm.status, 0);
    const auto before = tests::files_in(dir.path());
    if (!tests::put_out_of_memory(dir.path(), names)) {
        GTEST_SKIP() << "the files' pages could not be put out of memory here";
    }
    const tests::run_result cold = tests::run_program(tests::stampix_path, operands, "", dir.path());
    EXPECT_EQ(cold.out, tests::lines(expected));
    EXPECT_EQ(cold.err, "");
    EXPECT_EQ(cold.status, 0);
    EXPECT_EQ(tests::files_in(dir.path()), before);
    if (tests::is_testing_windows_programs) return;
    const struct {
        const char* label;
        const char* setup;
    } settings[] = {
        // The three standard descriptors and four taken (4 to 7) below a limit of 8: only 3 is
        // left (closed, where the test's runner passed it on), for the turns and the asks ahead.
        {"one descriptor left", "exec 3>&- 4</dev/null 5</dev/null 6</dev/null 7</dev/null && ulimit -n 8"},
        // No file asked for ahead takes its descriptor, and "-" reads nothing.
        {"standard input closed", "exec 0<&-"},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.label);
        ASSERT_TRUE(tests::put_out_of_memory(dir.path(), names));
        const tests::run_result run =
            tests::run_program_after(setting.setup, tests::stampix_path, operands, dir.path());
        EXPECT_EQ(run.out, tests::lines(expected));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(StampixListing, AShellRunsTheLinesAsWritten) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "the lines of the Windows programs are for cmd";
    if (!fs::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh";
    const std::vector<std::string> names = {
        "a b.jpg", "q\"d$HOME`echo x`s\\x.jpg", "$(touch pwned).jpg", "-n.jpg", "-d/IMG.JPG", "it's.jpg",
    };
    expect_shell_does_the_renames(names, "/bin/sh", {});
}

// Runs the batch file that the listing at script holds with cmd, and checks that cmd showed each
// of its lines as it ran it (with "%%" read as "%") and wrote nothing else to standard output.
// The status is not looked at: Wine's cmd gives 0 for a move that fails and 1 after it refused
// chcp 65001 (measured), so the files left tell what it did.
tests::run_result run_by_cmd(const fs::path& script, const fs::path& dir) {
    const std::string listing = tests::lines_read(tests::read_file(script));
    fs::rename(script, script.string() + ".cmd");
    tests::run_result result = tests::run_batch_file(script.string() + ".cmd", dir);
    std::vector<std::string> shown;
    const std::string out = tests::lines_read(result.out);
    for (std::size_t start = 0, end; start < out.size(); start = end + 1) {
        end = std::min(out.find('\n', start), out.size());
        if (end > start) shown.push_back(out.substr(start, end - start));
    }
    std::size_t line = 0;
    for (std::size_t start = 0, end; start < listing.size(); start = end + 1, ++line) {
        end = std::min(listing.find('\n', start), listing.size());
        std::string command = listing.substr(start, end - start);
        for (std::size_t at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1)) {
            command.erase(at, 1);
        }
        const std::string echo = ">" + command + " ";
        EXPECT_TRUE(line < shown.size() && shown[line].size() >= echo.size() &&
                    shown[line].compare(shown[line].size() - echo.size(), echo.size(), echo) == 0)
            << "line " << line << " shown as: " << (line < shown.size() ? shown[line] : "nothing");
    }
    EXPECT_EQ(shown.size(), line) << out;
    result.out.clear();
    result.status = 0;
    return result;
}

// On Windows the lines are for a batch file, which cmd must run doing exactly the renames that the
// lines show.
TEST(StampixListing, CmdRunsTheBatchFileAsWritten) {
    if (!tests::is_testing_windows_programs)
        GTEST_SKIP() << "the lines of the POSIX programs are for a POSIX shell";
    const std::vector<std::string> names = {
        "100%.jpg", "%PATH%.jpg",      "%%.jpg",        "a^b.jpg", "x & y.jpg",
        "wow!.jpg", "two  blanks.jpg", "(a)=b;c,d.jpg", "-n.jpg",  "sub\\IMG.JPG",
    };
    expect_script_does_the_renames(names, "-cmove", run_by_cmd);
}

// A folder of photographs as people keep them, some in a subfolder "sub": camera names, names of
// earlier runs with and without suffixes, names in other letter cases, names without a dot and
// files without a date that hold a name all the same. Each file's bytes are its own. On Windows no
// two names of one folder differ only in letter case, since a folder there cannot hold both.
files random_folder(std::mt19937& random) {
    const std::string n = "2023-06-10,14h22";
    const arguments names = {
        "IMG_0412.JPG",
        "IMG_0413.JPG",
        "IMG_0414.JPG",
        "img_0415.jpg",
        "DSC_1.jpg",
        n + ".JPG",
        n + "_1.JPG",
        n + "_2.JPG",
        n + "_a.JPG",
        n + ".jpg",
        n + ",IMG_0412.JPG",
        n + ",trip,IMG_0413.JPG",
        n + "m10s.JPG",
        "2023-06-10.JPG",
        "2023-06-10_1.JPG",
        "2023-06-10,15h00.JPG",
        "14h22,2023-06-10,IMG_0412.JPG",
        "IMG0412",
        n + ",IMG0412",
        "2023-06-10,14h21m57s.JPG",
        "notes.txt",
    };
    const arguments captures = {"2023:06:10 14:21:57", "2023:06:10 14:22:10", "2023:06:10 14:21:40",
                                "2023:06:10 15:00:00", "2023:06:10 14:59:50"};
    files folder;
    std::set<std::string> folded;
    const std::size_t count = 2 + random() % 7;
    while (folder.size() < count) {
        const std::string name = (random() % 3 == 0 ? "sub/" : "") + names[random() % names.size()];
        std::string key = name;
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (folder.count(name) != 0 || (tests::is_testing_windows_programs && !folded.insert(key).second))
            continue;
        const std::string tag = "file " + std::to_string(folder.size());
        folder[name] = random() % 5 == 0 ? tag : photo(captures[random() % captures.size()], tag);
    }
    return folder;
}

// The option mixes of the property test below, before the listing option.
const std::vector<arguments> option_mixes = {
    {}, {"-r"}, {"-rs"}, {"-rd"}, {"-rM", "-m", "trip"}, {"-m", "trip"}, {"-d"}, {"-s"}, {"-rt"}, {"-M"},
};

// The operand that names a file of random_folder: a file of the subfolder as "sub/", "./sub/" or
// "sub/../sub/", one of the folder itself now and then as "./".
std::string spelt_at_random(const std::string& name, std::mt19937& random) {
    if (name.rfind("sub/", 0) != 0) return random() % 4 == 0 ? "./" + name : name;
    const char* const ways[] = {"sub/", "./sub/", "sub/../sub/"};
    return ways[random() % 3] + name.substr(4);
}

// For random folders and every option mix, with the operands in random order and written in
// several ways: the script that the listing makes, run in order by the platform's shell on the
// folder as it was, leaves exactly the folder that the real run leaves, with every file's bytes
// present once, and the listing writes the run's failure messages. In some orders a name is asked
// for before the file that holds it moves on, in others after.
TEST(StampixListing, ItsScriptLeavesTheTreeOfTheRealRun) {
    if (!tests::is_testing_windows_programs && !fs::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh";
    // Under the launcher each run of a Windows program takes a good part of a second.
    const unsigned folders = tests::is_testing_windows_programs ? 30 : 300;
    for (unsigned seed = 1; seed <= folders; ++seed) {
        std::mt19937 random(seed);
        const files before = random_folder(random);
        arguments args = option_mixes[seed % option_mixes.size()];
        const std::size_t options = args.size();
        arguments operands;
        for (const auto& [name, bytes] : before) operands.push_back(spelt_at_random(name, random));
        // Now and then a file named twice, maybe in two ways.
        if (random() % 5 == 0) {
            auto twice = before.begin();
            std::advance(twice, static_cast<std::ptrdiff_t>(random() % before.size()));
            operands.push_back(spelt_at_random(twice->first, random));
        }
        std::shuffle(operands.begin(), operands.end(), random);
        args.insert(args.end(), operands.begin(), operands.end());
        std::string trace = "seed " + std::to_string(seed) + ":";
        for (const std::string& arg : args) trace += " " + arg;
        SCOPED_TRACE(trace);

        tests::temp_dir real, listed, script;
        make_files(real.path(), before);
        make_files(listed.path(), before);
        const tests::run_result run = stampix(args, real.path());
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.out, "");

        args.insert(args.begin() + static_cast<std::ptrdiff_t>(options),
                    tests::is_testing_windows_programs ? "-cmove" : "-cmv");
        const tests::run_result listing = stampix(args, listed.path());
        ASSERT_EQ(listing.status, 0);
        EXPECT_EQ(listing.err, run.err);
        tests::write_file(script.path() / "rename", listing.out);
        const tests::run_result shell =
            tests::is_testing_windows_programs
                ? run_by_cmd(script.path() / "rename", listed.path())
                : tests::run_tool("/bin/sh", {(script.path() / "rename").string()}, "", listed.path());
        EXPECT_EQ(shell.status, 0);
        EXPECT_EQ(shell.out + shell.err, "");

        const files left = tests::files_in(real.path());
        EXPECT_EQ(tests::files_in(listed.path()), left) << listing.out;
        std::multiset<std::string> contents_before, contents_left;
        for (const auto& [name, bytes] : before) contents_before.insert(bytes);
        for (const auto& [name, bytes] : left) contents_left.insert(bytes);
        EXPECT_EQ(contents_left, contents_before);
        if (HasFailure()) return;
    }
}

// A shell that reads bytes as bytes gets each name exactly, the quotes that keep a byte of 128 or
// more apart from a backslash included.
TEST(StampixListing, AShellInTheCLocaleGetsTheBytesOfEveryName) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "the lines of the Windows programs are for cmd";
    const std::string env = tests::program_on_path("env").value_or("");
    if (env.empty() || !fs::exists("/bin/sh")) GTEST_SKIP() << "no env or no /bin/sh";
    expect_shell_does_the_renames(multibyte_names, env, {"LC_ALL=C", "/bin/sh"});
}

// A locale whose charset has characters of two bytes that can end in "\" or "`".
struct multibyte_locale {
    const char* name;     // as LC_ALL names it
    const char* source;   // the locale definition it is made from
    const char* charmap;  // its charset, as the locale program reports it
};

void PrintTo(const multibyte_locale& locale, std::ostream* out) { *out << locale.name; }

class StampixListingInLocale : public testing::TestWithParam<multibyte_locale> {};

// Makes locale with localedef in the folder locales, for the test alone. Returns why it cannot be
// used here, or nothing when it loads.
std::optional<std::string> locale_unusable(const multibyte_locale& locale, const fs::path& locales) {
    const std::string localedef = tests::program_on_path("localedef").value_or("");
    const std::string locale_program = tests::program_on_path("locale").value_or("");
    const std::string env = tests::program_on_path("env").value_or("");
    if (localedef.empty() || locale_program.empty() || env.empty())
        return "needs localedef, locale and env on PATH";
    const tests::run_result made = tests::run_tool(
        localedef,
        {"--no-warnings=ascii", "-i", locale.source, "-f", locale.charmap, (locales / locale.name).string()}, "",
        locales);
    if (made.status != 0)
        return "localedef cannot make " + std::string(locale.name) + " here: " + made.out + made.err;
    const tests::run_result charmap = tests::run_tool(
        env, {"LOCPATH=" + locales.string(), std::string("LC_ALL=") + locale.name, locale_program, "charmap"}, "",
        locales);
    if (charmap.out != std::string(locale.charmap) + "\n") {
        return "the locale " + std::string(locale.name) + " does not load: " + charmap.out + charmap.err;
    }
    return std::nullopt;
}

// Lists names for a shell and runs the lines with shell (a program on the search path) in locale,
// which it then reads the bytes as characters of; checks that it did exactly the renames shown.
void expect_shell_in_locale_does_the_renames(const std::vector<std::string>& names, const multibyte_locale& locale,
                                             const char* shell) {
    if (is_testing_windows_programs) GTEST_SKIP() << "the lines of the Windows programs are for cmd";
    const std::string program = tests::program_on_path(shell).value_or("");
    const std::string env = tests::program_on_path("env").value_or("");
    if (program.empty() || env.empty()) GTEST_SKIP() << "needs " << shell << " and env on PATH";
    tests::temp_dir locales;
    if (const std::optional<std::string> why = locale_unusable(locale, locales.path())) GTEST_SKIP() << *why;
    expect_shell_does_the_renames(
        names, env, {"LOCPATH=" + locales.path().string(), std::string("LC_ALL=") + locale.name, program});
}

TEST_P(StampixListingInLocale, BashDoesExactlyTheRenamesShown) {
    expect_shell_in_locale_does_the_renames(multibyte_names, GetParam(), "bash");
}

INSTANTIATE_TEST_SUITE_P(TwoByteCharsets, StampixListingInLocale,
                         testing::Values(multibyte_locale{"zh_HK.BIG5-HKSCS", "zh_HK", "BIG5-HKSCS"},
                                         multibyte_locale{"zh_TW.BIG5", "zh_TW", "BIG5"},
                                         multibyte_locale{"zh_CN.GBK", "zh_CN", "GBK"},
                                         multibyte_locale{"ja_JP.SJIS", "ja_JP", "SHIFT_JIS"}),
                         [](const testing::TestParamInfo<multibyte_locale>& info) {
                             std::string label;
                             for (const char* c = info.param.charmap; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) label += *c;
                             }
                             return label;
                         });

// Forty names of eight pieces each, drawn at random from pieces with seed, ending in "x.jpg" (so
// that no name part begins with "." after a backslash).
std::vector<std::string> names_drawn_from(const std::vector<std::string>& pieces, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::set<std::string> drawn;
    while (drawn.size() < 40) {
        std::string name;
        for (int i = 0; i < 8; ++i) name += pieces[pick(random)];
        drawn.insert(name + "x.jpg");
    }
    return {drawn.begin(), drawn.end()};
}

// The characters that a shell gives a meaning, and digits.
const std::vector<std::string> shell_pieces = {"0", "3", "9", "\"", "\\", "$", "`",
                                               ";", " ", "#", "'",  "(",  ")", "a"};

std::string shell_label(const testing::TestParamInfo<const char*>& info) { return info.param; }

class StampixListingInGb18030 : public testing::TestWithParam<const char*> {};

// In GB18030 a byte of 128 or more and a digit begin a character of four bytes: a shell that reads
// the line as characters of that charset must not take the quote that closes a name into one.
// Besides names made for it, names drawn at random from bytes that begin or continue characters
// of the two-byte charsets, digits and the characters that a shell gives a meaning.
TEST_P(StampixListingInGb18030, ShellDoesExactlyTheRenamesShown) {
    std::vector<std::string> names = multibyte_names;
    names.insert(names.end(), {";touch PWNED5;\2613",
                               "\x81"
                               "0\x81"
                               "0;touch PWNED6;\x81"
                               "0",
                               "x\xb1"
                               "3\xb1"});
    std::vector<std::string> pieces = {"\x81", "\x95", "\xa5", "\xb1", "\xfe"};
    pieces.insert(pieces.end(), shell_pieces.begin(), shell_pieces.end());
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> drawn = names_drawn_from(pieces, seed);
    names.insert(names.end(), drawn.begin(), drawn.end());
    expect_shell_in_locale_does_the_renames(names, {"zh_CN.GB18030", "zh_CN", "GB18030"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shells, StampixListingInGb18030, testing::Values("bash", "dash", "zsh"), shell_label);

class StampixListingInUtf8 : public testing::TestWithParam<const char*> {};

// In UTF-8 a digit right after a character of two bytes or more gets the quotes that keep it
// apart from a byte of 128 or more, which change nothing of the name that the shell gets. Besides
// names made for it, names drawn at random from characters of two, three and four bytes, digits
// and the characters that a shell gives a meaning.
TEST_P(StampixListingInUtf8, ShellDoesExactlyTheRenamesShown) {
    std::vector<std::string> names = multibyte_names;
    names.insert(names.end(), {"Caf\xc3\xa9"
                               "1.jpg",
                               "\xe6\x97\xa5\xe6\x9c\xac"
                               "2.jpg",
                               "\xf0\x9f\x93\xb7"
                               "3;touch PWNED7;\xc3\xa9"
                               "4"});
    std::vector<std::string> pieces = {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x93\xb7"};
    pieces.insert(pieces.end(), shell_pieces.begin(), shell_pieces.end());
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> drawn = names_drawn_from(pieces, seed);
    names.insert(names.end(), drawn.begin(), drawn.end());
    expect_shell_in_locale_does_the_renames(names, {"C.UTF-8", "C", "UTF-8"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shells, StampixListingInUtf8, testing::Values("bash", "dash", "zsh"), shell_label);

// The operand stage of the real program: once an operand is met, every argument is an operand,
// also one that looks like an option or is empty, and each that names no file is passed over

TEST(StampixExamples, DryRunOverTheSamplePhotographs) {
    const fs::path& examples = tests::examples_dir();
    const std::vector<std::string> photographs = tests::example_photographs();
    if (photographs.empty()) GTEST_SKIP() << "no sample photographs in " << examples;

    // A copy, so that nothing can ever touch the repository's own files.
    tests::temp_dir dir;
    for (const std::string& name : photographs) {
        fs::create_directories((dir.path() / name).parent_path());
        fs::copy_file(examples / name, dir.path() / name);
    }
    const files before = tests::files_in(dir.path());
    arguments args{"-c"};
    args.insert(args.end(), photographs.begin(), photographs.end());
    const tests::run_result result = stampix(args, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(tests::files_in(dir.path()), before);

    // Each line shows a file, in operand order, and a new name made of its directory part, a date
    // and time, and its name part.
    std::string out = result.out;
    if (tests::is_testing_windows_programs) {
        // Lines end in CR LF there; the checks below read them without the CR.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), std::count(out.begin(), out.end(), '\n'));
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    }
    std::istringstream lines(out);
    std::size_t next = 0, listed = 0;
    for (std::string line; std::getline(lines, line); ++listed) {
        while (next < photographs.size() && line.rfind(" " + photographs[next] + " => ", 0) != 0) ++next;
        ASSERT_LT(next, photographs.size()) << line;
        const std::string& name = photographs[next++];
        const std::size_t slash = name.rfind('/');
        const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        const std::string new_name = line.substr(name.size() + 5);
        ASSERT_EQ(new_name.size(), 17 + name.size()) << line;
        EXPECT_EQ(new_name.substr(0, start), name.substr(0, start)) << line;
        EXPECT_EQ(new_name.substr(start + 17), name.substr(start)) << line;
        const std::string pattern = "dddd-dd-dd,ddhdd,";
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char c = new_name[start + i];
            if (pattern[i] == 'd') {
                EXPECT_TRUE(c >= '0' && c <= '9') << line;
            } else {
                EXPECT_EQ(c, pattern[i]) << line;
            }
        }
    }
    EXPECT_GT(listed, 0u);
}

}  // namespace
}  // namespace tests
