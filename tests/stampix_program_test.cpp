// Whole-program tests of stampix: new names, collisions, listing lines and racing processes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support/examples.hpp"
#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using files = std::map<std::string, std::string>;
using arguments = std::vector<std::string>;

using tests::photo;

constexpr char capture[] = "2023:06:10 14:21:57";

// Writes every file below dir, making the directories that their names need.
void make_files(const fs::path& dir, const files& contents) {
    for (const auto& [name, bytes] : contents) {
        const fs::path path = dir / tests::path_on_disk(name);
        fs::create_directories(path.parent_path());
        tests::write_file(path, bytes);
    }
}

// The files as the programs under test see them, by path relative to the test directory.
files on_disk(const files& contents) {
    files paths;
    for (const auto& [name, bytes] : contents) paths[tests::path_on_disk(name)] = bytes;
    return paths;
}

tests::run_result stampix(const arguments& args, const fs::path& dir, const std::string& input = "") {
    return tests::run_program(tests::stampix_path, args, input, dir);
}

// One run over a directory that holds the given files, checked in full.
struct run_case {
    const char* label;
    arguments args;
    files before;
    files after;
    std::string out;
    std::string err;
    std::string input = "";
    // Where Windows gives another result: the files left there, and the messages.
    std::optional<files> after_on_windows = std::nullopt;
    std::optional<std::string> err_on_windows = std::nullopt;
    std::optional<std::string> out_on_windows = std::nullopt;
    // A row whose names no Windows file name can hold, such as one with '"'.
    bool posix_only = false;
};

// The row c, which leaves after and writes err on Windows.
run_case on_windows_leaves(run_case c, files after, std::string err = "") {
    c.after_on_windows = std::move(after);
    c.err_on_windows = std::move(err);
    return c;
}

// The row c, which prints out on Windows: the lines of a batch file.
run_case on_windows_prints(run_case c, std::string out) {
    c.out_on_windows = std::move(out);
    return c;
}

run_case posix_only(run_case c) {
    c.posix_only = true;
    return c;
}

void check(const run_case& c) {
    SCOPED_TRACE(c.label);
    if (c.posix_only && tests::is_testing_windows_programs) return;
    const bool differs = tests::is_testing_windows_programs && c.after_on_windows;
    tests::temp_dir dir;
    make_files(dir.path(), c.before);
    const tests::run_result result = stampix(c.args, dir.path(), c.input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              tests::lines(tests::is_testing_windows_programs && c.out_on_windows ? *c.out_on_windows : c.out));
    EXPECT_EQ(result.err, tests::lines(differs ? *c.err_on_windows : c.err));
    EXPECT_EQ(tests::files_in(dir.path()), on_disk(differs ? *c.after_on_windows : c.after));
}

// One file renamed to a new name, nothing written.
run_case renamed(const char* label, arguments args, const std::string& from, const std::string& to,
                 const char* date = capture) {
    const std::string bytes = photo(date);
    args.push_back(from);
    return {label, args, {{from, bytes}}, {{to, bytes}}, "", ""};
}

// One file passed over without a word.
run_case passed_over(const char* label, arguments args, const std::string& name, const std::string& bytes) {
    args.push_back(name);
    return {label, args, {{name, bytes}}, {{name, bytes}}, "", ""};
}

TEST(StampixRename, LayoutsSecondsAndInfo) {
    const run_case cases[] = {
        renamed("default layout", {}, "IMG_0412.JPG", "2023-06-10,14h22,IMG_0412.JPG"),
        renamed("time first", {"-t"}, "IMG_0412.JPG", "14h22,2023-06-10,IMG_0412.JPG"),
        renamed("date only", {"-d"}, "IMG_0412.JPG", "2023-06-10,IMG_0412.JPG"),
        renamed("seconds", {"-s"}, "IMG_0412.JPG", "2023-06-10,14h21m57s,IMG_0412.JPG"),
        renamed("time first with seconds", {"-ts"}, "IMG_0412.JPG", "14h21m57s,2023-06-10,IMG_0412.JPG"),
        renamed("date only never shows seconds", {"-ds"}, "IMG_0412.JPG", "2023-06-10,IMG_0412.JPG"),
        renamed("date only rounds into the next day", {"-d"}, "IMG.JPG", "2023-06-11,IMG.JPG",
                "2023:06:10 23:59:30"),
        renamed("date only stays on the day", {"-d"}, "IMG.JPG", "2023-06-10,IMG.JPG", "2023:06:10 23:59:29"),
        renamed("date only with seconds does not round", {"-ds"}, "IMG.JPG", "2023-06-10,IMG.JPG",
                "2023:06:10 23:59:30"),
        renamed("seconds 29 round down", {}, "IMG.JPG", "2023-06-10,15h21,IMG.JPG", "2023:06:10 15:21:29"),
        renamed("seconds 30 round up", {}, "IMG.JPG", "2023-06-10,15h22,IMG.JPG", "2023:06:10 15:21:30"),
        renamed("zone correction", {"-z-1"}, "holiday/IMG_0412.JPG", "holiday/2023-06-10,14h22,IMG_0412.JPG",
                "2023:06:10 15:21:57"),
        renamed("dashes as separators", {}, "IMG.JPG", "2023-06-10,14h22,IMG.JPG", "2023-06-10 14-21-57"),
        renamed("info", {"-m", "beach"}, "IMG_0412.JPG", "2023-06-10,14h22,beach,IMG_0412.JPG"),
        renamed("empty info adds its comma", {"-m", ""}, "IMG_0412.JPG", "2023-06-10,14h22,,IMG_0412.JPG"),
        renamed("info attached", {"-mbeach", "-s"}, "IMG.JPG", "2023-06-10,14h21m57s,beach,IMG.JPG"),
        renamed("name part beginning with a dot", {}, ".hidden.jpg", "2023-06-10,14h22.hidden.jpg"),
        renamed("leap day", {}, "IMG.JPG", "2020-02-29,00h00,IMG.JPG", "2020:02:28 23:59:30"),
        renamed("rounding into the next year", {}, "IMG.JPG", "2000-01-01,00h00,IMG.JPG", "1999:12:31 23:59:45"),
    };
    for (const run_case& c : cases) check(c);
}

TEST(StampixRename, RedatingAndRemovingInfo) {
    const run_case cases[] = {
        renamed("camera prefix and number", {"-r"}, "IMG_0412.JPG", "2023-06-10,14h22.JPG"),
        renamed("name part that reduces to nothing", {"-r"}, "2023-", "2023-06-10,14h22,"),
        renamed("without -r the dates stack", {}, "2023-06-10,14h22,IMG_0412.JPG",
                "2023-06-10,14h22,2023-06-10,14h22,IMG_0412.JPG"),
        renamed("earlier date replaced", {"-r"}, "2019-01-01,09h00,IMG_0412.JPG", "2023-06-10,14h22,IMG_0412.JPG"),
        renamed("earlier time with seconds, time first", {"-rt"}, "14h21m57s,2019-01-01,IMG_1.JPG",
                "14h22,2023-06-10,IMG_1.JPG"),
        renamed("both reductions and a new info", {"-rM", "-m", "beach"}, "2023-06-10,14h22,trip,IMG_0412.JPG",
                "2023-06-10,14h22,beach,IMG_0412.JPG"),
        renamed("both reductions as separate options", {"-r", "-M"}, "2019-01-01,09h00,trip,IMG_1.JPG",
                "2023-06-10,14h22,IMG_1.JPG"),
        renamed("info reduction alone", {"-M"}, "2023-06-10,14h22,trip,IMG_0412.JPG",
                "2023-06-10,14h22,14h22,trip,IMG_0412.JPG"),
        renamed("info reduction of a name without comma", {"-M"}, "IMG_0412.JPG", "2023-06-10,14h22,IMG_0412.JPG"),
    };
    for (const run_case& c : cases) check(c);
}

TEST(StampixRename, DirectoryPartsStayAsWritten) {
    const run_case cases[] = {
        renamed("slashes", {}, "photos/2019/IMG_1.JPG", "photos/2019/2023-06-10,14h22,IMG_1.JPG"),
        renamed("dot slash", {}, "./IMG_1.JPG", "2023-06-10,14h22,IMG_1.JPG"),
        // On POSIX systems a backslash is an ordinary character of a file name, so these files lie
        // in the working directory or in the directory before the slash, under names with a
        // backslash; on Windows it divides the path like a slash.
        renamed("backslash", {}, "a\\IMG_1.JPG", "a\\2023-06-10,14h22,IMG_1.JPG"),
        renamed("slash then backslash", {}, "photos/a\\IMG_1.JPG", "photos/a\\2023-06-10,14h22,IMG_1.JPG"),
        renamed("backslash then slash", {}, "photos\\a/IMG_1.JPG", "photos\\a/2023-06-10,14h22,IMG_1.JPG"),
        renamed("redating reduces the name part only", {"-r"}, "2019/0412.JPG", "2019/2023-06-10,14h22.JPG"),
    };
    for (const run_case& c : cases) check(c);
}

TEST(StampixRename, FilesPassedOverWithoutAWord) {
    const run_case cases[] = {
        passed_over("no date text", {}, "notes.txt", "no date in here, only words and more words"),
        passed_over("odd second byte", {}, "IMG.JPG", "\xFF\xD9" + photo(capture).substr(2)),
        passed_over("year 1959 after the correction", {"-z-1"}, "IMG.JPG", photo("1960:01:01 00:00:10")),
        passed_over("year 1959", {}, "IMG.JPG", photo("1959:12:31 23:59:29")),
        passed_over("year 1959 in listing mode", {"-c"}, "IMG.JPG", photo("1959:12:31 23:59:29")),
        renamed("year 1960 after the correction", {"-z-1"}, "IMG.JPG", "1960-01-01,00h00,IMG.JPG",
                "1960:01:01 01:00:10"),
        renamed("year 1960 by rounding", {}, "IMG.JPG", "1960-01-01,00h00,IMG.JPG", "1959:12:31 23:59:30"),
        renamed("year 1960 by a forward correction", {"-z1"}, "IMG.JPG", "1960-01-01,00h10,IMG.JPG",
                "1959:12:31 23:10:00"),
        passed_over("already dated, redated again", {"-r"}, "2023-06-10,14h22,IMG_0412.JPG", photo(capture)),
        passed_over("unchanged name, command listing", {"-r", "-cmv"}, "2023-06-10,14h22.JPG", photo(capture)),
    };
    for (const run_case& c : cases) check(c);

    // A file without a date among others changes nothing for them.
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    check({"mixed with photographs",
           {"IMG_1.JPG", "notes.txt", "IMG_2.JPG"},
           {{"IMG_1.JPG", a}, {"notes.txt", "words"}, {"IMG_2.JPG", b}},
           {{"2023-06-10,14h22,IMG_1.JPG", a}, {"notes.txt", "words"}, {"2023-06-10,14h22,IMG_2.JPG", b}},
           "",
           ""});
}

// A directory part of exactly length bytes, as directories below dir: components of at most 200
// bytes, each followed by "/".
std::string directory_part(const fs::path& dir, std::size_t length) {
    std::string part;
    char letter = 'a';
    while (length - part.size() > 201) part += std::string(200, letter++) + "/";
    part += std::string(length - part.size() - 1, letter) + "/";
    fs::create_directories(dir / part);
    return part;
}

TEST(StampixRename, OperandOf1024BytesIsProcessedAnd1025IsNot) {
    struct row {
        std::size_t length;
        bool processed;
    };
    constexpr row rows[] = {{1024, true}, {1025, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        tests::temp_dir dir;
        const std::string directory = directory_part(dir.path(), r.length - 7);
        const std::string operand = directory + "IMG.JPG";
        ASSERT_EQ(operand.size(), r.length);
        const std::string bytes = photo(capture);
        tests::write_file(dir.path() / operand, bytes);
        const std::string new_name = directory + "2023-06-10,14h22,IMG.JPG";

        const tests::run_result listing = stampix({"-c", operand}, dir.path());
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.out, tests::lines(r.processed ? " " + operand + " => " + new_name + "\n" : ""));
        EXPECT_EQ(listing.err, "");

        const tests::run_result result = stampix({operand}, dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(tests::files_in(dir.path()), (files{{r.processed ? new_name : operand, bytes}}));
    }
}

TEST(StampixRename, NewNamesAtTheLimitOfTheBuffer) {
    // The operand has 1024 bytes and its new name 1041; the info text and its comma add the rest.
    struct row {
        std::size_t new_name_length;
        bool taken;
        const char* outcome;  // "renamed", "suffix", "reported" or "silent"
    };
    constexpr row rows[] = {
        {1073, false, "renamed"}, {1074, false, "silent"}, {1073, true, "reported"},
        {1072, true, "reported"}, {1071, true, "suffix"},  {1074, true, "silent"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.new_name_length) + (r.taken ? " taken" : " free"));
        tests::temp_dir dir;
        const std::string directory = directory_part(dir.path(), 1017);
        const std::string operand = directory + "IMG.JPG";
        const std::string info(r.new_name_length - 1042, 'i');
        const std::string plain = directory + "2023-06-10,14h22," + info + ",IMG.JPG";
        ASSERT_EQ(plain.size(), r.new_name_length);
        const std::string bytes = photo(capture);
        files before{{operand, bytes}};
        if (r.taken) before[plain] = "taken";
        make_files(dir.path(), before);

        const tests::run_result listing = stampix({"-c", "-m", info, operand}, dir.path());
        EXPECT_EQ(listing.out,
                  tests::lines(std::string(r.outcome) == "silent" ? "" : " " + operand + " => " + plain + "\n"));

        const tests::run_result result = stampix({"-m", info, operand}, dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        files after = before;
        std::string err;
        if (std::string(r.outcome) == "renamed") {
            after.erase(operand);
            after[plain] = bytes;
        } else if (std::string(r.outcome) == "suffix") {
            after.erase(operand);
            after[directory + "2023-06-10,14h22," + info + ",IMG_1.JPG"] = bytes;
        } else if (std::string(r.outcome) == "reported") {
            err = "renaming \"" + operand + "\" to \"" + plain + "\" failed\n";
        }
        EXPECT_EQ(result.err, tests::lines(err));
        EXPECT_EQ(tests::files_in(dir.path()), after);
    }
}

constexpr char suffixes[] = "123456789abcdefghijklmnopqrstuvwxyz";

// The name with each of the first count suffixes put before its last ".", all held by other files.
files taken_names(const std::string& stem, const std::string& extension, std::size_t count) {
    files taken{{stem + extension, "taken"}};
    for (std::size_t i = 0; i < count; ++i)
        taken[stem + "_" + suffixes[i] + extension] = "taken " + std::to_string(i);
    return taken;
}

TEST(StampixRename, CollisionSuffixes) {
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    const std::string stem = "2023-06-10,14h22,IMG_0412";
    std::vector<run_case> cases;

    cases.push_back({"two photographs of one minute",
                     {"-r", "IMG_0412.JPG", "IMG_0413.JPG"},
                     {{"IMG_0412.JPG", a}, {"IMG_0413.JPG", b}},
                     {{"2023-06-10,14h22.JPG", a}, {"2023-06-10,14h22_1.JPG", b}},
                     "",
                     ""});

    for (std::size_t count : {0, 1, 8, 9, 34}) {
        files before = taken_names(stem, ".JPG", count);
        files after = before;
        before["IMG_0412.JPG"] = a;
        after[stem + "_" + suffixes[count] + ".JPG"] = a;
        cases.push_back({"taken names up to a suffix", {"IMG_0412.JPG"}, before, after, "", ""});
    }
    {
        files before = taken_names(stem, ".JPG", 35);
        files after = before;
        before["IMG_0412.JPG"] = a;
        after["IMG_0412.JPG"] = a;
        cases.push_back({"every suffix taken",
                         {"IMG_0412.JPG"},
                         before,
                         after,
                         "",
                         "renaming \"IMG_0412.JPG\" to \"" + stem + "_z.JPG\" failed\n"});
    }
    // Windows does not tell names apart that differ in letter case only: there such a name is taken.
    cases.push_back(on_windows_leaves({"a name that differs in letter case only",
                                       {"IMG_0412.JPG"},
                                       {{"IMG_0412.JPG", a}, {"2023-06-10,14H22,img_0412.jpg", "taken"}},
                                       {{stem + ".JPG", a}, {"2023-06-10,14H22,img_0412.jpg", "taken"}},
                                       "",
                                       ""},
                                      {{stem + "_1.JPG", a}, {"2023-06-10,14H22,img_0412.jpg", "taken"}}));
    cases.push_back({"several dots",
                     {"photo.edit.jpg"},
                     {{"photo.edit.jpg", a}, {"2023-06-10,14h22,photo.edit.jpg", "taken"}},
                     {{"2023-06-10,14h22,photo.edit_1.jpg", a}, {"2023-06-10,14h22,photo.edit.jpg", "taken"}},
                     "",
                     ""});
    cases.push_back({"no dot",
                     {"IMG0412"},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}},
                     "",
                     "renaming \"IMG0412\" to \"2023-06-10,14h22,IMG0412\" failed\n"});
    cases.push_back({"suffix in a directory with a dot",
                     {"sub.d/IMG_1.JPG"},
                     {{"sub.d/IMG_1.JPG", a}, {"sub.d/2023-06-10,14h22,IMG_1.JPG", "taken"}},
                     {{"sub.d/2023-06-10,14h22,IMG_1_1.JPG", a}, {"sub.d/2023-06-10,14h22,IMG_1.JPG", "taken"}},
                     "",
                     ""});
    // The only dots lie in the directory part: no suffix goes there, so the file never moves to
    // another directory, although "_1." exists and "a_1.b\..." would be a free name.
    cases.push_back({"dot only in the directory part",
                     {"./IMG0412"},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}, {"_1./keep", "k"}},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}, {"_1./keep", "k"}},
                     "",
                     "renaming \"./IMG0412\" to \"./2023-06-10,14h22,IMG0412\" failed\n"});
    cases.push_back({"dot only in a directory part with a slash",
                     {"sub.d/IMG0412"},
                     {{"sub.d/IMG0412", a}, {"sub.d/2023-06-10,14h22,IMG0412", "taken"}},
                     {{"sub.d/IMG0412", a}, {"sub.d/2023-06-10,14h22,IMG0412", "taken"}},
                     "",
                     "renaming \"sub.d/IMG0412\" to \"sub.d/2023-06-10,14h22,IMG0412\" failed\n"});
    cases.push_back({"dot only in a directory part with a backslash",
                     {"a.b\\IMG0412"},
                     {{"a.b\\IMG0412", a}, {"a.b\\2023-06-10,14h22,IMG0412", "taken"}},
                     {{"a.b\\IMG0412", a}, {"a.b\\2023-06-10,14h22,IMG0412", "taken"}},
                     "",
                     "renaming \"a.b\\IMG0412\" to \"a.b\\2023-06-10,14h22,IMG0412\" failed\n"});
    // A candidate that is the operand itself: the file already bears a name of its series, and
    // the search stops there without a word.
    {
        const std::string n = "2023-06-10,14h22";
        cases.push_back({"own name as the first candidate",
                         {"-r", n + "_1.JPG"},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         "",
                         ""});
        files before = taken_names(n, ".JPG", 2);
        files after = before;
        before[n + "_3.JPG"] = a;
        after[n + "_3.JPG"] = a;
        cases.push_back({"own name after taken candidates", {"-r", n + "_3.JPG"}, before, after, "", ""});
        cases.push_back({"a free name before the own one",
                         {"-r", n + "_2.JPG"},
                         {{n + "_2.JPG", a}, {n + ".JPG", b}},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         "",
                         ""});
        cases.push_back(
            {"the plain name free", {"-r", n + "_1.JPG"}, {{n + "_1.JPG", a}}, {{n + ".JPG", a}}, "", ""});
        cases.push_back({"own name spelled with a directory part",
                         {"-r", "./" + n + "_1.JPG"},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         "",
                         ""});
    }
    {
        // A name part of 240 bytes makes every candidate too long a file name: another cause than
        // a taken name, and still all the suffixes are tried.
        const std::string name = std::string(236, 'x') + ".jpg";
        const std::string last = "2023-06-10,14h22," + std::string(236, 'x') + "_z.jpg";
        cases.push_back({"every request refused for another cause",
                         {name},
                         {{name, a}},
                         {{name, a}},
                         "",
                         "renaming \"" + name + "\" to \"" + last + "\" failed\n"});
    }
    cases.push_back({"one failure does not end the run",
                     {"IMG0412", "IMG_1.JPG"},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}, {"IMG_1.JPG", b}},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}, {"2023-06-10,14h22,IMG_1.JPG", b}},
                     "",
                     "renaming \"IMG0412\" to \"2023-06-10,14h22,IMG0412\" failed\n"});
    for (const run_case& c : cases) check(c);
}

// The names of the files in dir, in the order a shell's "*" gives them.
arguments names_in(const fs::path& dir) {
    arguments names;
    for (const auto& [name, bytes] : tests::files_in(dir)) names.push_back(name);
    return names;
}

TEST(StampixRename, RedatingAgainChangesNothing) {
    tests::temp_dir dir;
    make_files(dir.path(), {{"IMG_0412.JPG", photo(capture, "a")},
                            {"IMG_0413.JPG", photo(capture, "b")},
                            {"IMG_0414.JPG", photo(capture, "c")},
                            {"DSC_1.JPG", photo(capture, "d")},
                            {"later.JPG", photo("2023:06:10 15:00:00", "e")}});
    arguments args{"-r"};
    const arguments first = names_in(dir.path());
    args.insert(args.end(), first.begin(), first.end());
    const tests::run_result result = stampix(args, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    const files after_first = tests::files_in(dir.path());
    EXPECT_EQ(names_in(dir.path()),
              (arguments{"2023-06-10,14h22,DSC_1.JPG", "2023-06-10,14h22.JPG", "2023-06-10,14h22_1.JPG",
                         "2023-06-10,14h22_2.JPG", "2023-06-10,15h00,later.JPG"}));
    for (const char* round : {"second run", "third run"}) {
        SCOPED_TRACE(round);
        arguments again{"-r"};
        const arguments names = names_in(dir.path());
        again.insert(again.end(), names.begin(), names.end());
        const tests::run_result rerun = stampix(again, dir.path());
        EXPECT_EQ(rerun.status, 0);
        EXPECT_EQ(rerun.out + rerun.err, "");
        EXPECT_EQ(tests::files_in(dir.path()), after_first);
    }
}

TEST(StampixRename, AnotherHardLinkIsNoOwnName) {
    // Another link of the same file is refused like any taken name: only the operand text itself
    // is the file's own name. Under Wine a move onto another link of the file reports success and
    // changes nothing, as a POSIX rename does, so the program takes the first name it tries as done.
    const std::string n = "2023-06-10,14h22";
    struct row {
        const char* label;
        std::string operand;
        arguments names_after;
        arguments names_after_on_windows;
    };
    const row rows[] = {
        {"the search meets the operand and stops",
         n + "_1.JPG",
         {n + ".JPG", n + "_1.JPG"},
         {n + ".JPG", n + "_1.JPG"}},
        {"a free name before the operand is taken",
         n + "_2.JPG",
         {n + ".JPG", n + "_1.JPG"},
         {n + ".JPG", n + "_2.JPG"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        make_files(dir.path(), {{r.operand, photo(capture)}});
        fs::create_hard_link(dir.path() / r.operand, dir.path() / (n + ".JPG"));
        const tests::run_result result = stampix({"-r", r.operand}, dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(names_in(dir.path()),
                  tests::is_testing_windows_programs ? r.names_after_on_windows : r.names_after);
        EXPECT_EQ(fs::hard_link_count(dir.path() / (n + ".JPG")), 2u);
    }
}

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
        {"no suffix although the name is taken",
         {"-c", "IMG_0412.JPG"},
         {{"IMG_0412.JPG", a}, {"2023-06-10,14h22,IMG_0412.JPG", b}},
         {{"IMG_0412.JPG", a}, {"2023-06-10,14h22,IMG_0412.JPG", b}},
         " IMG_0412.JPG => 2023-06-10,14h22,IMG_0412.JPG\n",
         ""},
        {"in operand order, files without a date left out",
         {"-r", "-c", "b.JPG", "notes.txt", "IMG_0412.JPG", "2023-06-10,14h22.JPG"},
         {{"b.JPG", a}, {"notes.txt", "words"}, {"IMG_0412.JPG", b}, {"2023-06-10,14h22.JPG", a}},
         {{"b.JPG", a}, {"notes.txt", "words"}, {"IMG_0412.JPG", b}, {"2023-06-10,14h22.JPG", a}},
         " b.JPG => 2023-06-10,14h22,b.JPG\n"
         " IMG_0412.JPG => 2023-06-10,14h22.JPG\n"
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
        // A listing tries no names, so a file of a series shows the plain name, also where a real
        // run would leave the file as it is.
        {"a file of a series",
         {"-r", "-c", "2023-06-10,14h22_1.JPG"},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         " 2023-06-10,14h22_1.JPG => 2023-06-10,14h22.JPG\n",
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
         "mv \"IMG_1.JPG\" \"2023-06-10,14h22.JPG\"\n",
         ""},
        posix_only({"quotes, backslashes, dollars and backquotes escaped",
                    {"-cmv", "q\"d$b`s\\x.jpg"},
                    {{"q\"d$b`s\\x.jpg", a}},
                    {{"q\"d$b`s\\x.jpg", a}},
                    "mv \"q\\\"d\\$b\\`s\\\\x.jpg\" \"q\\\"d\\$b\\`s\\\\2023-06-10,14h22,x.jpg\"\n",
                    ""}),
        on_windows_prints({"texts beginning with a dash",
                           {"-cmv", "none", "-x.jpg", "-d/IMG.JPG"},
                           dashed,
                           dashed,
                           "mv \"./-x.jpg\" \"2023-06-10,14h22,-x.jpg\"\n"
                           "mv \"./-d/IMG.JPG\" \"./-d/2023-06-10,14h22,IMG.JPG\"\n",
                           ""},
                          "mv \"-x.jpg\" \"2023-06-10,14h22,-x.jpg\"\n"
                          "mv \"-d/IMG.JPG\" \"-d/2023-06-10,14h22,IMG.JPG\"\n"),
        on_windows_prints({"percent signs",
                           {"-cmove", "100%.jpg", "%x%\\y.jpg"},
                           {{"100%.jpg", a}, {"%x%\\y.jpg", b}},
                           {{"100%.jpg", a}, {"%x%\\y.jpg", b}},
                           "move \"100%.jpg\" \"2023-06-10,14h22,100%.jpg\"\n"
                           "move \"%x%\\\\y.jpg\" \"%x%\\\\2023-06-10,14h22,y.jpg\"\n",
                           ""},
                          "move \"100%%.jpg\" \"2023-06-10,14h22,100%%.jpg\"\n"
                          "move \"%%x%%\\y.jpg\" \"%%x%%\\2023-06-10,14h22,y.jpg\"\n"),
        {"a file of a series",
         {"-r", "-cmv", "2023-06-10,14h22_1.JPG"},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         {{"2023-06-10,14h22_1.JPG", a}, {"2023-06-10,14h22.JPG", b}},
         "mv \"2023-06-10,14h22_1.JPG\" \"2023-06-10,14h22.JPG\"\n",
         ""},
    };
    for (const run_case& c : cases) check(c);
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

// cmd reads a batch file in the console's code page, so names beyond ASCII need chcp 65001 first,
// as the README says.
TEST(StampixListing, CmdRunsTheBatchFileWithNamesBeyondAscii) {
    if (!tests::is_testing_windows_programs)
        GTEST_SKIP() << "the lines of the POSIX programs are for a POSIX shell";
    // Measured: Wine 8's cmd reads a batch file in code page 437 whatever chcp set, also with a
    // console (a pseudo-terminal), and so renames to names it misread. The tests run under Wine.
    GTEST_SKIP() << "Wine 8's cmd reads a batch file in code page 437, even on a console after chcp 65001";
    expect_script_does_the_renames(
        {"\xc3\xa9t\xc3\xa9.jpg", "\xe6\x97\xa5\xe6\x9c\xac.jpg", "a \xc3\xa9 & 100%.jpg"}, "-cmove", run_by_cmd);
}

// Runs the words of a shell command after the program under test in dir, in a pseudo-terminal made
// by script, which Wine takes as the console for standard output and standard error alike. Returns
// what the terminal showed, without the terminal's control sequences, or std::nullopt when no
// pseudo-terminal could be made, with the reason in why.
std::optional<std::string> shown_on_console(const std::string& binary, const std::string& words,
                                            const fs::path& dir, std::string& why) {
    const std::optional<std::string> script = tests::program_on_path("script");
    if (!script) {
        why = "no script to make a pseudo-terminal";
        return std::nullopt;
    }
    std::string command;
    for (const std::string& word : tests::command_for(binary)) command += "'" + word + "' ";
    const tests::run_result result = tests::run_tool(*script, {"-qec", command + words, "/dev/null"}, "", dir);
    if (result.status != 0 && result.out.empty()) {
        why = "script could not run the program in a pseudo-terminal: " + result.err;
        return std::nullopt;
    }
    std::string shown;
    for (std::size_t i = 0; i < result.out.size(); ++i) {
        if (result.out[i] != '\x1b') {
            shown += result.out[i];
            continue;
        }
        while (++i < result.out.size() && !std::isalpha(static_cast<unsigned char>(result.out[i]))) {
        }
    }
    return shown;
}

// On a Windows console the names show as the characters they are.
TEST(StampixListing, AConsoleShowsNamesBeyondAscii) {
    if (!tests::is_testing_windows_programs)
        GTEST_SKIP() << "a POSIX terminal gets the bytes of the names, as a file does";
    const std::vector<std::string> names = {"\xc3\xa9t\xc3\xa9.JPG", "\xe6\x97\xa5\xe6\x9c\xac.JPG"};
    tests::temp_dir dir;
    make_files(dir.path(), {{names[0], photo(capture)}, {names[1], photo(capture)}});
    std::string why;
    const std::optional<std::string> shown = shown_on_console(tests::stampix_path, "-c '*.JPG'", dir.path(), why);
    if (!shown) GTEST_SKIP() << why;
    // The terminal moves the cursor over blanks, so each line's last name is looked for alone.
    for (const std::string& name : names) {
        EXPECT_NE(shown->find("2023-06-10,14h22," + name), std::string::npos) << name << " in: " << *shown;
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
        std::string why;
        const std::optional<std::string> shown = shown_on_console(r.binary, r.words, dir.path(), why);
        if (!shown) GTEST_SKIP() << why;
        // The console breaks lines at its width: the line ends are left out, and each line is
        // looked for whole.
        std::string joined;
        for (const char c : *shown) {
            if (c != '\r' && c != '\n') joined += c;
        }
        for (const std::string& piece : r.shown) {
            EXPECT_NE(joined.find(piece), std::string::npos) << piece << " in: " << *shown;
        }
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

// Makes the locale for the test alone with localedef and runs the lines with bash in it: bash then
// reads the bytes as characters of the locale's charset.
TEST_P(StampixListingInLocale, BashDoesExactlyTheRenamesShown) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "the lines of the Windows programs are for cmd";
    const multibyte_locale& locale = GetParam();
    const std::string localedef = tests::program_on_path("localedef").value_or("");
    const std::string locale_program = tests::program_on_path("locale").value_or("");
    const std::string bash = tests::program_on_path("bash").value_or("");
    const std::string env = tests::program_on_path("env").value_or("");
    if (localedef.empty() || locale_program.empty() || bash.empty() || env.empty()) {
        GTEST_SKIP() << "needs localedef, locale, bash and env on PATH";
    }
    tests::temp_dir locales;
    const tests::run_result made = tests::run_tool(localedef,
                                                   {"--no-warnings=ascii", "-i", locale.source, "-f",
                                                    locale.charmap, (locales.path() / locale.name).string()},
                                                   "", locales.path());
    if (made.status != 0) {
        GTEST_SKIP() << "localedef cannot make " << locale.name << " here: " << made.out << made.err;
    }
    const std::string locpath = "LOCPATH=" + locales.path().string();
    const std::string lc_all = std::string("LC_ALL=") + locale.name;
    const tests::run_result charmap =
        tests::run_tool(env, {locpath, lc_all, locale_program, "charmap"}, "", locales.path());
    if (charmap.out != std::string(locale.charmap) + "\n") {
        GTEST_SKIP() << "the locale " << locale.name << " does not load: " << charmap.out << charmap.err;
    }
    expect_shell_does_the_renames(multibyte_names, env, {locpath, lc_all, bash});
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
        on_windows_leaves({"every photograph of a folder", {"*.jpg"}, photos, photos, "", ""},
                          {{n + accented, a},
                           {n + japanese, b},
                           {n + emoji, c},
                           {n + "two words.JPG", d},
                           {n + "100%.JPG", e},
                           {"notes.txt", "words"}}),
        on_windows_leaves({"one character", {"?.JPG", "??????.JPG"}, photos, photos, "", ""},
                          {{accented, a},
                           {japanese, b},
                           {n + emoji, c},
                           {"two words.JPG", d},
                           {"100%.JPG", e},
                           {"notes.txt", "words"}}),
        on_windows_leaves(
            {"in a folder, the folder as typed",
             {"-r", "sub\\IMG_????.*"},
             {{"sub/IMG_0412.Jpg", a}, {"sub/img_0413.jpg", b}, {"sub/IMG_1.JPG", c}},
             {{"sub/IMG_0412.Jpg", a}, {"sub/img_0413.jpg", b}, {"sub/IMG_1.JPG", c}},
             "",
             ""},
            {{"sub/2023-06-10,14h22.Jpg", a}, {"sub/2023-06-10,14h22,img_0413.jpg", b}, {"sub/IMG_1.JPG", c}}),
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

TEST(StampixConcurrency, RacingProcessesNeverReplaceAFile) {
    constexpr int file_count = 200;
    constexpr int process_count = 6;
    // With -r all files compete for the 36 names of one minute; without it each file has a name of
    // its own and the processes compete for the files.
    struct row {
        const char* label;
        bool redate[process_count];
    };
    constexpr row rows[] = {
        {"all redating", {true, true, true, true, true, true}},
        {"half redating", {true, false, true, false, true, false}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        tests::temp_dir streams;
        std::vector<std::string> operands;
        std::map<std::string, std::string> old_name_of;  // contents -> old name
        for (int i = 0; i < file_count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            const std::string bytes = photo(i % 2 ? "2023:06:10 14:21:57" : "2023:06:10 14:22:10", name);
            tests::write_file(dir.path() / name, bytes);
            operands.push_back(name);
            old_name_of[bytes] = name;
        }
        std::set<std::string> shared_names{"2023-06-10,14h22.JPG"};
        for (const char* s = suffixes; *s != '\0'; ++s)
            shared_names.insert(std::string("2023-06-10,14h22_") + *s + ".JPG");

        std::vector<pid_t> pids;
        for (int p = 0; p < process_count; ++p) {
            // Each process starts at another place in the list, so that they meet on every file.
            arguments args = operands;
            std::rotate(args.begin(), args.begin() + p * file_count / process_count, args.end());
            if (r.redate[p]) args.insert(args.begin(), "-r");
            const std::string n = std::to_string(p);
            pids.push_back(tests::start_program(tests::stampix_path, args, dir.path(),
                                                streams.path() / ("out" + n), streams.path() / ("err" + n)));
        }
        std::string all_errors;
        for (int p = 0; p < process_count; ++p) {
            ASSERT_GT(pids[p], 0);
            EXPECT_EQ(tests::wait_for(pids[p]), 0);
            const std::string n = std::to_string(p);
            EXPECT_EQ(tests::read_file(streams.path() / ("out" + n)), "");
            all_errors += tests::lines_read(tests::read_file(streams.path() / ("err" + n)));
        }

        // Every message names an operand and the last candidate of a suffix search.
        std::set<std::string> reported;
        std::istringstream lines(all_errors);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t close = line.find('"', 10);
            ASSERT_EQ(line.rfind("renaming \"", 0), 0u) << line;
            ASSERT_NE(close, std::string::npos) << line;
            const std::string old_name = line.substr(10, close - 10);
            const std::string rest = line.substr(close);
            const std::string own = "2023-06-10,14h22," + old_name.substr(0, old_name.size() - 4) + "_z.JPG";
            EXPECT_TRUE(rest == "\" to \"2023-06-10,14h22_z.JPG\" failed" ||
                        rest == "\" to \"" + own + "\" failed")
                << line;
            reported.insert(old_name);
        }

        const files left = tests::files_in(dir.path());
        EXPECT_EQ(left.size(), static_cast<std::size_t>(file_count));
        std::set<std::string> contents_left;
        std::size_t old_names_left = 0, shared_names_used = 0;
        for (const auto& [name, bytes] : left) {
            contents_left.insert(bytes);
            const auto found = old_name_of.find(bytes);
            ASSERT_NE(found, old_name_of.end()) << name;
            const std::string& old_name = found->second;
            if (name == old_name) {
                ++old_names_left;
                EXPECT_EQ(reported.count(old_name), 1u) << name << " kept its name without a message";
            } else if (shared_names.count(name) == 1) {
                ++shared_names_used;
            } else if (tests::is_testing_windows_programs && name.size() == old_name.size() + 19) {
                // Windows renames an open file wherever it is: a process that opened the file
                // before another renamed it moves it on from its new name, to one with a suffix.
                EXPECT_EQ(name.substr(0, name.size() - 6),
                          "2023-06-10,14h22," + old_name.substr(0, old_name.size() - 4))
                    << name;
                EXPECT_EQ(name[name.size() - 6], '_') << name;
            } else {
                EXPECT_EQ(name, "2023-06-10,14h22," + old_name);
            }
        }
        // No file was replaced: every one of the contents is still there, once each.
        EXPECT_EQ(contents_left.size(), static_cast<std::size_t>(file_count));
        // A file keeps its old name only when every name it could take was held by another file.
        if (old_names_left > 0) {
            EXPECT_EQ(shared_names_used, shared_names.size());
        }
    }
}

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
