// Whole-program tests of stampix's renames: the new names, the files passed over, names at the
// limit of the buffer, the collision suffixes and redating.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"
#include "tests/stampix_runs.hpp"

namespace tests {
namespace {

namespace fs = std::filesystem;

// One file renamed to a new name, nothing written.
run_case renamed(const char* label, arguments args, const std::string& from, const std::string& to,
                 const char* date = capture) {
    // The same bytes stand in the expectation before and after the run, so a row also fails when a
    // rename alters the contents. The default date shows as 14h21m57s with seconds and as 14h22
    // without.
    const std::string bytes = photo(date);
    // The operand goes behind the row's options, so in {"-m", "beach"} the text stays next to its
    // option and the file name comes last.
    args.push_back(from);
    return {label, args, {{from, bytes}}, {{to, bytes}}, "", ""};
}

// One file passed over without a word.
run_case passed_over(const char* label, arguments args, const std::string& name, const std::string& bytes) {
    // Contents before and after are the same entry and both output texts are empty, so a row fails
    // on a rename, a changed byte or any message.
    args.push_back(name);
    return {label, args, {{name, bytes}}, {{name, bytes}}, "", ""};
}

// Without -s the time is rounded to the minute, and the rounding can carry into the hour, day,
// month or year: 2020:02:28 23:59:30 becomes 2020-02-29,00h00, as 2020 has a leap day. Rows that
// differ by one second, such as 15:21:29 and 15:21:30, fix the turning point at 30 seconds. With
// -s there is no rounding, even under -d, where the seconds are not shown: 23:59:30 stays on
// 2023-06-10.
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
    // The label is the first member of each case; it names the row, since all rows share this one
    // test.
    for (const run_case& c : cases) check(c);
}

// The expected names show what each reduction cuts. -M alone drops the text up to the first comma,
// whatever it is: "2023-06-10,14h22,trip,IMG_0412.JPG" loses its date and keeps
// "14h22,trip,IMG_0412.JPG", to which the new date and time are added. With -r as well, the old
// date and time go first, so that the cut then meets "trip". A name part reduced to nothing, as
// from "2023-", leaves the comma after the new time at the end of the name.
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

// The date goes in front of the last path component. The "./" row expects a name without "./"
// because the files are compared by their place below the working directory, not by the operand's
// spelling.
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

// Years before 1960 are passed over, and the year is judged after zone correction and rounding. So
// 1960:01:01 00:00:10 with -z-1 falls back to 1959 and is left alone, while 1959:12:31 23:59:30
// rounds up to 1960-01-01,00h00 and is renamed. The renamed rows among the others mark the near
// side of that limit. The last two rows give a new name equal to the old one, which brings neither
// a rename nor a listing line.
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
    // The undated file stands between the two photographs, so a run that stopped at it would leave
    // IMG_2.JPG unrenamed. The differing second arguments of photo let the comparison tell which
    // picture got which name.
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
    // The loop adds 201 bytes at a time while more than 201 are missing, and the last component
    // takes the rest. For 1017 it runs five times, with 1017, 816, 615, 414 and 213 bytes missing,
    // and leaves 12: eleven letters and the slash. The part has to be split because common file
    // systems limit one name to 255 bytes.
    std::string part;
    char letter = 'a';
    while (length - part.size() > 201) part += std::string(200, letter++) + "/";
    // One byte of the rest is reserved for the closing "/". The rest must therefore be at least 2
    // for a component with a name; the lengths 1017 and 1018 used here leave 12 and 13.
    part += std::string(length - part.size() - 1, letter) + "/";
    // The directories are made below dir, but the returned text is relative, so only its own
    // length counts towards the operand.
    fs::create_directories(dir / part);
    return part;
}

// Each length is run twice on the same file, first as a listing and then for real. The listing
// must leave the file in place, or the second run would find no operand.
TEST(StampixRename, OperandOf1024BytesIsProcessedAnd1025IsNot) {
    struct row {
        std::size_t length;
        bool processed;
    };
    // Two neighbouring lengths pin the limit exactly: a limit one byte lower or higher would break
    // one of the rows.
    constexpr row rows[] = {{1024, true}, {1025, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        // A directory for each row keeps the file of the row before out of the final comparison.
        tests::temp_dir dir;
        // "IMG.JPG" has 7 bytes, so 1024 needs a directory part of 1017 bytes and 1025 one of
        // 1018.
        const std::string directory = directory_part(dir.path(), r.length - 7);
        const std::string operand = directory + "IMG.JPG";
        // Guards the arithmetic above: with an operand of another length the row would test
        // something other than the limit, so it ends the test here.
        ASSERT_EQ(operand.size(), r.length);
        const std::string bytes = photo(capture);
        tests::write_file(dir.path() / operand, bytes);
        const std::string new_name = directory + "2023-06-10,14h22,IMG.JPG";

        // The listing option leaves the argument after it alone: the operand is still handled as a
        // file, unlike the text that follows -m.
        const tests::run_result listing = stampix({"-c", operand}, dir.path());
        EXPECT_EQ(listing.status, 0);
        // With no command text attached to -c, the expected line begins with the space that stands
        // before the old name. The operand that is too long gives no line at all.
        EXPECT_EQ(listing.out, tests::lines(r.processed ? " " + operand + " => " + new_name + "\n" : ""));
        EXPECT_EQ(listing.err, "");

        const tests::run_result result = stampix({operand}, dir.path());
        // Passing over the long operand counts as no failure: the status is 0 and nothing is
        // written, so only the file names tell the two rows apart.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        // The parentheses around files{...} are needed because the preprocessor does not treat
        // braces as grouping and would split the macro's arguments at the commas inside them.
        EXPECT_EQ(tests::files_in(dir.path()), (files{{r.processed ? new_name : operand, bytes}}));
    }
}

// Three lengths matter. A new name of 1073 bytes fits and one of 1074 is passed over in silence. A
// suffix such as "_1" needs 2 bytes more, so a taken name can be evaded up to 1071 bytes, which
// become 1073. At 1072 and 1073 the plain name fits but its suffixed form does not, and the
// collision is reported.
TEST(StampixRename, NewNamesAtTheLimitOfTheBuffer) {
    // The operand has 1024 bytes and its new name 1041; the info text and its comma add the rest.
    struct row {
        std::size_t new_name_length;
        bool taken;
        // The value selects a branch further down. "silent" has no branch of its own and leaves
        // the expectations as they were set: no new name, no message and unchanged files.
        const char* outcome;  // "renamed", "suffix", "reported" or "silent"
    };
    constexpr row rows[] = {
        {1073, false, "renamed"}, {1074, false, "silent"}, {1073, true, "reported"},
        {1072, true, "reported"}, {1071, true, "suffix"},  {1074, true, "silent"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.new_name_length) + (r.taken ? " taken" : " free"));
        tests::temp_dir dir;
        // With the 7 bytes of "IMG.JPG" this makes the operand 1024 bytes long, the greatest
        // length that is processed, so what the rows meet is the limit of the new name.
        const std::string directory = directory_part(dir.path(), 1017);
        const std::string operand = directory + "IMG.JPG";
        // The date, the time and their two commas add 17 bytes to 1024, and the comma after the
        // info text one more, which gives 1042. For 1073 the text is thus 31 letters long. A
        // length below 1042 would wrap around in the unsigned subtraction.
        const std::string info(r.new_name_length - 1042, 'i');
        const std::string plain = directory + "2023-06-10,14h22," + info + ",IMG.JPG";
        ASSERT_EQ(plain.size(), r.new_name_length);
        const std::string bytes = photo(capture);
        files before{{operand, bytes}};
        // Contents unlike the photograph's show whether the file already there was overwritten.
        if (r.taken) before[plain] = "taken";
        make_files(dir.path(), before);

        files after = before;
        std::string err, given;
        // The comparison goes through std::string because == on two const char* would compare
        // addresses instead of texts.
        if (std::string(r.outcome) == "renamed") {
            given = plain;
        } else if (std::string(r.outcome) == "suffix") {
            given = directory + "2023-06-10,14h22," + info + ",IMG_1.JPG";
        } else if (std::string(r.outcome) == "reported") {
            // The message names the plain name, as no suffixed name fits that could have been
            // tried after it.
            err = "renaming \"" + operand + "\" to \"" + plain + "\" failed\n";
        }
        // Moves the expected entry from the old name to the new one. In the "suffix" row the file
        // under the plain name stays in the map, since it must survive untouched.
        if (!given.empty()) {
            after.erase(operand);
            after[given] = bytes;
        }

        // The listing shows the name that the run gives, and the run's message where it gives none.
        const tests::run_result listing = stampix({"-c", "-m", info, operand}, dir.path());
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.out, tests::lines(given.empty() ? "" : " " + operand + " => " + given + "\n"));
        EXPECT_EQ(listing.err, tests::lines(err));

        // Runs after the listing on the same files, so a listing that had changed something would
        // show in this result.
        const tests::run_result result = stampix({"-m", info, operand}, dir.path());
        // The status stays 0 even in the rows where a failed rename is reported, so the message is
        // the only sign of it.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, tests::lines(err));
        EXPECT_EQ(tests::files_in(dir.path()), after);
    }
}

// The order in which suffixes are tried: 9 digits from 1, then 26 letters, 35 in all. Index 34 is
// 'z' and index 35 the closing zero character, so an index must stay below 35.
constexpr char suffixes[] = "123456789abcdefghijklmnopqrstuvwxyz";

// The name with each of the first count suffixes put before its last ".", all held by other files.
files taken_names(const std::string& stem, const std::string& extension, std::size_t count) {
    // The plain name is taken even for a count of 0, which leaves "_1" as the first free
    // candidate.
    files taken{{stem + extension, "taken"}};
    for (std::size_t i = 0; i < count; ++i)
        taken[stem + "_" + suffixes[i] + extension] = "taken " + std::to_string(i);
    // The contents differ from file to file, so a taken file that is overwritten or exchanged for
    // another shows in the comparison.
    return taken;
}

// The plain new name is tried first, then the suffixes in order, placed before the last dot of the
// name part. The cases cover how this search ends: at a free name, at the operand's own name, at
// the end of the suffixes, or at once because there is no dot to put a suffix before. Only the
// ends without a usable name bring a message, which gives the last name tried.
TEST(StampixRename, CollisionSuffixes) {
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    const std::string stem = "2023-06-10,14h22,IMG_0412";
    std::vector<run_case> cases;

    // Here the name is taken by the run itself: the first photograph gets the plain name, and the
    // second then finds it in use and becomes "_1".
    cases.push_back({"two photographs of one minute",
                     {"-r", "IMG_0412.JPG", "IMG_0413.JPG"},
                     {{"IMG_0412.JPG", a}, {"IMG_0413.JPG", b}},
                     {{"2023-06-10,14h22.JPG", a}, {"2023-06-10,14h22_1.JPG", b}},
                     "",
                     ""});

    // The count is also the index of the first free suffix. The values give _1, _2, _9, _a and _z:
    // the start, the step from digits to letters at 8 and 9, and the last suffix.
    for (std::size_t count : {0, 1, 8, 9, 34}) {
        files before = taken_names(stem, ".JPG", count);
        files after = before;
        // Added after the copy, so that the old name is missing from the expected files.
        before["IMG_0412.JPG"] = a;
        after[stem + "_" + suffixes[count] + ".JPG"] = a;
        cases.push_back({"taken names up to a suffix", {"IMG_0412.JPG"}, before, after, "", ""});
    }
    {
        // One more than the largest count above: with the plain name and all 35 suffixes taken the
        // file keeps its name, and the message gives the last candidate, "_z".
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
    cases.push_back(windows_programs_leave({"a name that differs in letter case only",
                                            {"IMG_0412.JPG"},
                                            {{"IMG_0412.JPG", a}, {"2023-06-10,14H22,img_0412.jpg", "taken"}},
                                            {{stem + ".JPG", a}, {"2023-06-10,14H22,img_0412.jpg", "taken"}},
                                            "",
                                            ""},
                                           {{stem + "_1.JPG", a}, {"2023-06-10,14H22,img_0412.jpg", "taken"}}));
    // The suffix goes before the last dot, giving "photo.edit_1.jpg" and not "photo_1.edit.jpg",
    // so the extension stays whole.
    cases.push_back({"several dots",
                     {"photo.edit.jpg"},
                     {{"photo.edit.jpg", a}, {"2023-06-10,14h22,photo.edit.jpg", "taken"}},
                     {{"2023-06-10,14h22,photo.edit_1.jpg", a}, {"2023-06-10,14h22,photo.edit.jpg", "taken"}},
                     "",
                     ""});
    // Without a dot there is no place for a suffix, so the search ends after the plain name and
    // the message gives that name.
    cases.push_back({"no dot",
                     {"IMG0412"},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}},
                     {{"IMG0412", a}, {"2023-06-10,14h22,IMG0412", "taken"}},
                     "",
                     "renaming \"IMG0412\" to \"2023-06-10,14h22,IMG0412\" failed\n"});
    // The "_1" that the name brings along is no suffix of the series here: without -r it stays,
    // and the collision adds another, giving "IMG_1_1.JPG".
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
    // The counterpart of "sub.d/IMG_1.JPG" above: the same directory, but no dot after the slash,
    // so the dot of "sub.d" must not serve as the place for a suffix.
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
        // With -r the operand is reduced to its extension, so its plain new name is the one that b
        // holds. The next candidate, "_1", is the operand, and the search stops without a message.
        cases.push_back({"own name as the first candidate",
                         {"-r", n + "_1.JPG"},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         "",
                         ""});
        // The plain name, "_1" and "_2" are held by other files, so the search passes three taken
        // names before it reaches the operand, "_3".
        files before = taken_names(n, ".JPG", 2);
        files after = before;
        before[n + "_3.JPG"] = a;
        after[n + "_3.JPG"] = a;
        cases.push_back({"own name after taken candidates", {"-r", n + "_3.JPG"}, before, after, "", ""});
        // The first free name wins over the file's own later one: "_1" is tried before "_2", so
        // the file moves down in its series.
        cases.push_back({"a free name before the own one",
                         {"-r", n + "_2.JPG"},
                         {{n + "_2.JPG", a}, {n + ".JPG", b}},
                         {{n + "_1.JPG", a}, {n + ".JPG", b}},
                         "",
                         ""});
        // With nothing in the way the suffix is dropped, because the plain name is tried before
        // any suffix.
        cases.push_back(
            {"the plain name free", {"-r", n + "_1.JPG"}, {{n + "_1.JPG", a}}, {{n + ".JPG", a}}, "", ""});
        // The candidates keep the directory part as written, so "./" stands in front of both texts
        // and the operand is recognised as its own name.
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
        // The date and time add 17 bytes to the 240, giving 257 for the plain name and 259 with a
        // suffix, both above the usual limit of 255 bytes. That the message ends in "_z" shows
        // that the search went through to the last suffix.
        const std::string last = "2023-06-10,14h22," + std::string(236, 'x') + "_z.jpg";
        cases.push_back({"every request refused for another cause",
                         {name},
                         {{name, a}},
                         {{name, a}},
                         "",
                         "renaming \"" + name + "\" to \"" + last + "\" failed\n"});
    }
    // The failing file comes first, so the second is renamed only if the run goes on after the
    // message.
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

// Repeated runs must settle: a file that already bears a name of its series keeps it, although the
// names before it are taken. On the second run "_2" passes the plain name and "_1", meets itself
// and stops.
TEST(StampixRename, RedatingAgainChangesNothing) {
    tests::temp_dir dir;
    // The marks "a" to "e" make the contents distinct. Three names are reduced to nothing but the
    // extension and share one minute, while "DSC_1" and "later" survive -r and so do not collide.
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
    // Joining the two texts checks in one step that both are empty.
    EXPECT_EQ(result.out + result.err, "");
    // Keeps the contents along with the names, so later rounds also fail if two files of the
    // series merely exchange their names.
    const files after_first = tests::files_in(dir.path());
    // The list follows byte order, in which "," comes before "." and "." before "_". The DSC_1
    // name therefore stands first and the plain name ahead of its suffixed ones.
    EXPECT_EQ(names_in(dir.path()),
              (arguments{"2023-06-10,14h22,DSC_1.JPG", "2023-06-10,14h22.JPG", "2023-06-10,14h22_1.JPG",
                         "2023-06-10,14h22_2.JPG", "2023-06-10,15h00,later.JPG"}));
    for (const char* round : {"second run", "third run"}) {
        SCOPED_TRACE(round);
        arguments again{"-r"};
        // Read afresh for each round, since the operands must be the names that the run before has
        // left.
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
        arguments names_after_for_windows_programs;
    };
    // In both rows the plain name is the other link, so the search goes on to "_1". In the first
    // row that is the operand and nothing changes; in the second it is free, and "_2" becomes
    // "_1".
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
        // The link is made after the photograph is written, as it needs an existing file to point
        // to. Both names then share one file, so contents could not tell them apart and the checks
        // go by names and link count.
        fs::create_hard_link(dir.path() / r.operand, dir.path() / (n + ".JPG"));
        const tests::run_result result = stampix({"-r", r.operand}, dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_EQ(names_in(dir.path()),
                  tests::is_testing_windows_programs ? r.names_after_for_windows_programs : r.names_after);
        // A count of 2 shows that neither link was lost, as would happen if a rename had replaced
        // one with the other.
        EXPECT_EQ(fs::hard_link_count(dir.path() / (n + ".JPG")), 2u);
    }
}

// A whole folder tree, as README.md gives it: with find on POSIX systems, with dir and for /f in
// cmd on Windows. Each JPEG file is dated once, whatever the case of its extension and however
// deep it lies; other files stay as they are, also one that holds a date.
TEST(StampixRename, AFolderTreeByFindOrCmd) {
    // "notes.txt" holds a date and is kept out by the pattern of the search, while "scan.jpg"
    // matches the pattern and is left alone by the program for want of a date.
    tests::temp_dir dir;
    const std::string dated = photo(capture);
    const std::string undated = "\xFF\xD8 no date here";
    const files before = {
        {"Photos/IMG_0412.JPG", dated},      {"Photos/b.jpeg", dated},     {"Photos/sub/IMG_0413.jpg", dated},
        {"Photos/sub/deeper/c.JPEG", dated}, {"Photos/scan.jpg", undated}, {"Photos/notes.txt", dated},
    };
    const files after = {
        {"Photos/2023-06-10,14h22,IMG_0412.JPG", dated},
        {"Photos/2023-06-10,14h22,b.jpeg", dated},
        {"Photos/sub/2023-06-10,14h22,IMG_0413.jpg", dated},
        {"Photos/sub/deeper/2023-06-10,14h22,c.JPEG", dated},
        {"Photos/scan.jpg", undated},
        {"Photos/notes.txt", dated},
    };
    make_files(dir.path(), before);
    tests::run_result result;
    if (tests::is_testing_windows_programs) {
        // The launcher shows the POSIX file system as drive Z:.
        std::string program = "Z:" + std::string(stampix_path);
        // In cmd a slash can introduce an option, so the program's path is written with
        // backslashes.
        for (char& c : program) c = c == '/' ? '\\' : c;
        // The script lies in a directory of its own, or it would turn up among the files compared
        // at the end.
        tests::temp_dir script;
        // "delims=" keeps each line whole, so a path with spaces is not cut. In a batch file the
        // loop variable needs a doubled percent sign. The leading "@" and the one after "do" stop
        // cmd from echoing the commands, which would spoil the check for empty output.
        tests::write_file(script.path() / "tree.cmd",
                          "@for /f \"delims=\" %%f in ('dir /s /b /a-d Photos\\*.jpg Photos\\*.jpeg') do @\"" +
                              program + "\" \"%%f\"\r\n");
        result = tests::run_batch_file(script.path() / "tree.cmd", dir.path());
    } else {
        if (!fs::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh";
        // The parentheses group the two patterns so that -type f and -exec apply to both; without
        // them -exec would belong to the second pattern alone. They are escaped because the shell
        // would otherwise read them itself.
        std::string command = "find Photos -type f \\( -iname '*.jpg' -o -iname '*.jpeg' \\) -exec ";
        // The command can consist of several words. Each is quoted singly, which holds as long as
        // no word contains a single quote.
        for (const std::string& word : tests::command_for(stampix_path)) command += "'" + word + "' ";
        // The closing "+" makes find pass many files to one call, so this branch runs the program
        // with several operands from different directories, where the cmd loop passes one at a
        // time.
        command += "{} +";
        result = tests::run_tool("/bin/sh", {"-c", command}, "", dir.path());
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(tests::files_in(dir.path()), on_disk(after));
}

// A file that another program holds open without letting it be renamed makes every candidate
// fail alike: the search ends at the first, which the message names, and the run goes on.
TEST(StampixRename, AFileHeldOpenByAnotherProgramIsReportedBusy) {
    if (!tests::is_testing_windows_programs) GTEST_SKIP() << "a file held open stops its rename on Windows alone";
    const std::string a = photo(capture, "a"), b = photo(capture, "b");
    tests::temp_dir dir;
    // The signal files and the holder's output are kept apart from the photographs, so that the
    // final comparison of dir sees only the pictures.
    tests::temp_dir signals;
    make_files(dir.path(), {{"IMG_1.JPG", a}, {"IMG_2.JPG", b}});
    const fs::path ready = signals.path() / "ready", release = signals.path() / "release";
    const pid_t holder =
        tests::start_program(tests::windows_probe_path, {"hold", "IMG_1.JPG", ready.string(), release.string()},
                             dir.path(), signals.path() / "out", signals.path() / "err");
    ASSERT_GT(holder, 0);
    // Waits up to 3000 times 10 ms, about 30 seconds, for the holder to report that it has the
    // file open. It gives up early if the holder has ended, since "ready" would then not appear
    // any more.
    for (int wait = 0; wait < 3000 && !fs::exists(ready) && !tests::status_if_ended(holder); ++wait) {
        usleep(10000);
    }
    // The rename may start only once the file is held; started earlier it could succeed. If the
    // holder failed, its error text is shown with the failure.
    ASSERT_TRUE(fs::exists(ready)) << tests::read_file(signals.path() / "err");
    const tests::run_result result = stampix({"IMG_1.JPG", "IMG_2.JPG"}, dir.path());
    // Written after the program has finished, so the file stays held during the whole run, and
    // before wait_for, so that the holder can end.
    tests::write_file(release, "");
    EXPECT_EQ(tests::wait_for(holder), 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    // The plain name in the message, not "_z", shows that no suffix was tried, unlike the case of
    // names that are too long.
    EXPECT_EQ(result.err, tests::lines("renaming \"IMG_1.JPG\" to \"2023-06-10,14h22,IMG_1.JPG\" failed\n"));
    // IMG_2.JPG has its new name, so the held file before it did not stop the run.
    EXPECT_EQ(tests::files_in(dir.path()), (files{{"IMG_1.JPG", a}, {"2023-06-10,14h22,IMG_2.JPG", b}}));
}

// Files whose pages are not in memory are asked for ahead of their turn while the run renames
// them, where few descriptors are left, and where the renames go through the fallback that opens
// descriptors of its own: each file gets its own date name, none a suffix it does not need.
TEST(StampixRename, RenamesFilesNotInMemoryUnderTheirOwnNames) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "a POSIX shell sets the limit";
    tests::temp_dir dir;
    std::vector<std::string> names;
    files expected;
    const std::string digits = "0123456789";
    for (unsigned i = 0; i < 60; ++i) {
        const std::string day{digits[(1 + i % 28) / 10], digits[(1 + i % 28) % 10]};
        const std::string minute{digits[i / 2 / 10], digits[i / 2 % 10]};
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        const std::string bytes =
            std::string(i % 3 * 3000, 'x') + photo("2023:06:" + day + " 14:" + minute + ":00", name);
        write_file(dir.path() / name, bytes);
        names.push_back(name);
        expected["2023-06-" + day + ",14h" + minute + "," + name] = bytes;
    }
    if (!tests::put_out_of_memory(dir.path(), names)) {
        GTEST_SKIP() << "the files' pages could not be put out of memory here";
    }
    // Two descriptors below the limit beside the standard ones (3 and 4, closed where the test's
    // runner passed them on).
    const run_result run =
        tests::run_program_after("exec 3>&- 4>&- && ulimit -n 5", tests::stampix_path, names, dir.path());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tests::files_in(dir.path()), expected);
}

}  // namespace
}  // namespace tests
