// Unit tests of the new-name composition, the listing line and the collision search.
#include "stampix/renaming.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stampix/settings_fixture.hpp"
#include "test_support/files.hpp"
#include "test_support/platform.hpp"

namespace stampix {
namespace {

// The rows cover an insertion in the middle, at the front, on the terminator itself and into an
// empty text. Position 7 of "IMG.JPG" is its terminator, so '!' takes that place and the
// terminator moves to 8.
TEST(InsertCharBefore, MovesTheRestAndTheTerminator) {
    struct row {
        const char* text;
        std::size_t position;
        char c;
        const char* expected;
    };
    constexpr row rows[] = {
        {"IMG.JPG", 3, '_', "IMG_.JPG"},
        {"IMG.JPG", 0, 'x', "xIMG.JPG"},
        {"IMG.JPG", 7, '!', "IMG.JPG!"},
        {"", 0, 'a', "a"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        std::array<char, 16> buffer{};
        // Filling with '#' after the zero initialisation makes a stray write visible: with zeros
        // left there, a second terminator written too far on would look like untouched memory.
        buffer.fill('#');
        std::strcpy(buffer.data(), r.text);
        insert_char_before(buffer.data() + r.position, r.c);
        EXPECT_STREQ(buffer.data(), r.expected);
        // Nothing beyond the moved terminator is touched.
        EXPECT_EQ(buffer[std::strlen(r.expected) + 1], '#');
    }
}

// A collision suffix such as "_1" needs two characters. Position 8 is the ".", so the first call
// gives "IMG_0412_.JPG" and the second "IMG_0412__.JPG", where the character at 9 can then be
// overwritten by the suffix. The 12 characters grow to 14, which with the terminator still fit the
// 16 bytes.
TEST(InsertCharBefore, TwiceAtOnePositionMakesTheSuffixPlace) {
    std::array<char, 16> buffer{};
    std::strcpy(buffer.data(), "IMG_0412.JPG");
    insert_char_before(buffer.data() + 8, '_');
    insert_char_before(buffer.data() + 8, '_');
    EXPECT_STREQ(buffer.data(), "IMG_0412__.JPG");
}

using ComposeNewName = settings_fixture;

TEST_F(ComposeNewName, LayoutsInfoAndReductions) {
    struct row {
        int format;
        unsigned char seconds, redate, reinfo;
        const char* info_text;
        const char* operand;
        date_fields date;
        const char* expected;
    };
    // The two times lie 30 seconds apart: 14:21:57 plus half a minute is 14:22:27, so a name
    // without seconds shows the nearest minute, 14h22. The composer writes the minute field as it
    // gets it, so this adjustment has to be in the date that is passed in.
    constexpr date_fields rounded{2023, 6, 10, 14, 22, 27};
    constexpr date_fields exact{2023, 6, 10, 14, 21, 57};
    // A null info text adds no field, but an empty one still does, hence the two commas in
    // "14h22,,IMG_0412.JPG". A comma before the name part is left out when that part already
    // begins with a separator, as ".hidden.jpg" does. With remove_info alone the first field goes
    // whatever it holds: in "2023-06-10,14h22,trip,IMG_0412.JPG" that is the old date, and
    // "14h22,trip" stays. Both kinds of slash end the directory part, and the dot in "dir.d/" is
    // not taken for one of the name.
    const row rows[] = {
        {0, 0, 0, 0, nullptr, "IMG_0412.JPG", rounded, "2023-06-10,14h22,IMG_0412.JPG"},
        {1, 0, 0, 0, nullptr, "IMG_0412.JPG", rounded, "14h22,2023-06-10,IMG_0412.JPG"},
        {2, 0, 0, 0, nullptr, "IMG_0412.JPG", rounded, "2023-06-10,IMG_0412.JPG"},
        {0, 1, 0, 0, nullptr, "IMG_0412.JPG", exact, "2023-06-10,14h21m57s,IMG_0412.JPG"},
        {1, 1, 0, 0, nullptr, "IMG_0412.JPG", exact, "14h21m57s,2023-06-10,IMG_0412.JPG"},
        {2, 1, 0, 0, nullptr, "IMG_0412.JPG", exact, "2023-06-10,IMG_0412.JPG"},
        {0, 0, 0, 0, "beach", "IMG_0412.JPG", rounded, "2023-06-10,14h22,beach,IMG_0412.JPG"},
        {0, 0, 0, 0, "", "IMG_0412.JPG", rounded, "2023-06-10,14h22,,IMG_0412.JPG"},
        {0, 0, 0, 0, nullptr, ".hidden.jpg", rounded, "2023-06-10,14h22.hidden.jpg"},
        {0, 0, 1, 0, nullptr, "IMG_0412.JPG", rounded, "2023-06-10,14h22.JPG"},
        {0, 0, 1, 0, nullptr, "2023-", rounded, "2023-06-10,14h22,"},
        {0, 0, 1, 0, nullptr, "2023-06-10,14h22,IMG_0412.JPG", rounded, "2023-06-10,14h22,IMG_0412.JPG"},
        {0, 0, 0, 0, nullptr, "2023-06-10,14h22,IMG_0412.JPG", rounded,
         "2023-06-10,14h22,2023-06-10,14h22,IMG_0412.JPG"},
        {0, 0, 1, 1, "beach", "2023-06-10,14h22,trip,IMG_0412.JPG", rounded,
         "2023-06-10,14h22,beach,IMG_0412.JPG"},
        {0, 0, 0, 1, nullptr, "2023-06-10,14h22,trip,IMG_0412.JPG", rounded,
         "2023-06-10,14h22,14h22,trip,IMG_0412.JPG"},
        {0, 0, 0, 0, nullptr, "photos/2019/IMG_1.JPG", rounded, "photos/2019/2023-06-10,14h22,IMG_1.JPG"},
        {0, 0, 0, 0, nullptr, "a\\b/c\\IMG_1.JPG", rounded, "a\\b/c\\2023-06-10,14h22,IMG_1.JPG"},
        {0, 0, 0, 0, nullptr, "photos/", rounded, "photos/2023-06-10,14h22,"},
        {0, 0, 1, 0, nullptr, "dir.d/0412.x", rounded, "dir.d/2023-06-10,14h22.x"},
        {0, 0, 0, 0, nullptr, "standard input", rounded, "2023-06-10,14h22,standard input"},
        {0, 1, 0, 0, nullptr, "a", {987, 1, 2, 3, 4, 5}, "0987-01-02,03h04m05s,a"},
        {0, 0, 0, 0, nullptr, "a", {12345, 11, 30, 0, 0, 0}, "12345-11-30,00h00,a"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.operand) + " Format " + std::to_string(r.format));
        // compose_new_name takes no settings as arguments, so every row assigns all five before
        // the call. A field left out here would carry over from the row before.
        Format = r.format;
        include_seconds = r.seconds;
        remove_date = r.redate;
        remove_info = r.reinfo;
        info = r.info_text;
        new_name_buffer new_name{};
        // A result of 0 leaves the buffer without a usable text, so the test has to stop here
        // instead of comparing strings.
        ASSERT_EQ(compose_new_name(r.operand, r.date, new_name), 1);
        EXPECT_STREQ(new_name.data(), r.expected);
    }
}

// The fields are written without printf; what they give must be what "%04d" and "%02d" give, for
// any value a field can hold, the ones the renamer never shows included.
TEST_F(ComposeNewName, FieldsAreWrittenAsPrintfWritesThem) {
    // The values sit on both sides of each change of width and sign. The sign counts towards the
    // width: -99 is "-099" as a year but "-99" as a month. INT32_MIN has no positive counterpart
    // in 32 bits, so a writer that simply negates the field would overflow on it.
    constexpr std::int32_t values[] = {INT32_MIN, -2147483647, -10000, -1000, -999,  -100,     -99, -10,
                                       -9,        -1,          0,      1,     9,     10,       99,  100,
                                       999,       1000,        9999,   10000, 12345, INT32_MAX};
    // Without seconds the sixth field would not be written at all. The expected text also needs
    // Format 0 and no info text, which this test leaves to the fixture.
    include_seconds = 1;
    for (const std::int32_t v : values) {
        SCOPED_TRACE(v);
        // The longest text has six fields of 11 characters, as for INT32_MIN, and 8 characters
        // around them: 74 and a terminator, so snprintf cuts nothing off.
        char expected[128];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d,%02dh%02dm%02ds,a", v, v, v, v, v, v);
        new_name_buffer new_name{};
        ASSERT_EQ(compose_new_name("a", {v, v, v, v, v, v}, new_name), 1);
        EXPECT_STREQ(new_name.data(), expected);
    }
}

TEST_F(ComposeNewName, RefusesANameTooLongForTheBuffer) {
    // "2023-06-10,14h22," + info + ",IMG.JPG" is 25 bytes beside the info text.
    struct row {
        std::size_t info_length;
        int fits;
    };
    // The limit lies between the second and third rows: 1048 + 25 = 1073 bytes leave one for the
    // terminator, while 1049 + 25 = 1074 would fill the buffer without it. The last row goes far
    // past the end, beyond an error of one byte.
    constexpr row rows[] = {{1047, 1}, {1048, 1}, {1049, 0}, {5000, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.info_length);
        // info is a plain pointer into this string, so the string has to live until
        // compose_new_name has returned.
        const std::string long_info(r.info_length, 'i');
        info = long_info.c_str();
        new_name_buffer new_name{};
        // At 1073 bytes the terminator belongs in this last byte. The '#' makes sure that strlen
        // below finds one that was written, not one left from the zero initialisation.
        new_name.back() = '#';
        ASSERT_EQ(compose_new_name("IMG.JPG", {2023, 6, 10, 14, 22, 27}, new_name), r.fits);
        if (r.fits) {
            EXPECT_EQ(std::strlen(new_name.data()), 25 + r.info_length);
            EXPECT_EQ(std::string(new_name.data()), "2023-06-10,14h22," + long_info + ",IMG.JPG");
        }
    }
}

// The bytes that write_listing_line gives, caught in a temporary file.
std::string listing_line(const char* operand, const char* new_name, int changed) {
    std::FILE* out = std::tmpfile();
    // This text equals no expected line, so a comparison fails and shows the reason.
    if (out == nullptr) return "tmpfile failed";
    write_listing_line(out, operand, new_name, changed);
    // A stream open for both writing and reading needs a repositioning between the two; this also
    // goes back to the first byte.
    std::rewind(out);
    std::string line;
    // c is an int so that a byte of 255 stays distinct from EOF. Only after that test is it
    // narrowed to char.
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) line.push_back(static_cast<char>(c));
    std::fclose(out);
    return line;
}

using ListingLine = settings_fixture;

// Here the line is for a reader, so quotes, backslashes, leading dashes and bytes of 128 or more
// come out unescaped, and an unchanged file gets its line too, with "=" in place of "=>".
TEST_F(ListingLine, EmptyCommandShowsEveryFileAsItIs) {
    command = "";
    struct row {
        const char* operand;
        const char* new_name;
        int changed;
        const char* expected;
    };
    constexpr row rows[] = {
        {"IMG.JPG", "2023-06-10,14h22,IMG.JPG", 1, " IMG.JPG => 2023-06-10,14h22,IMG.JPG\n"},
        {"2023-06-10,14h22.JPG", "2023-06-10,14h22.JPG", 0, " 2023-06-10,14h22.JPG = 2023-06-10,14h22.JPG\n"},
        {"-a\"$`\\.jpg", "-d/x", 1, " -a\"$`\\.jpg => -d/x\n"},
        {"\xa5\\\"$.jpg", "Caf\xc3\xa9$", 1, " \xa5\\\"$.jpg => Caf\xc3\xa9$\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.operand);
        EXPECT_EQ(listing_line(r.operand, r.new_name, r.changed), r.expected);
    }
}

// The escaping itself is tested with the shell texts; here, that both texts of a line get it. On
// Windows the line is for a batch file that cmd runs.
TEST_F(ListingLine, CommandLineQuotesEscapesAndGuardsDashes) {
    // The command goes into the line outside the quotes and unescaped, so its space separates "mv"
    // from its option.
    command = "mv -n";
    struct row {
        const char* operand;
        const char* new_name;
        int changed;
        const char* expected;
        const char* if_test_on_windows;  // nullptr: as expected
    };
    // In a line for a POSIX shell, the double quote, "$", the backquote and the backslash each get
    // a backslash, while single quotes mean nothing inside double quotes and stay. A leading "-"
    // gets "./" because quoting would not stop mv from reading it as an option; the dash inside
    // "a-b" needs nothing. In a batch file "%" starts a variable, so there each one is doubled.
    constexpr row rows[] = {
        {"holiday/IMG_0412.JPG", "holiday/2023-06-10,14h22,IMG_0412.JPG", 1,
         "mv -n \"holiday/IMG_0412.JPG\" \"holiday/2023-06-10,14h22,IMG_0412.JPG\"\n", nullptr},
        {"a b.jpg", "2023-06-10,14h22,a b.jpg", 1, "mv -n \"a b.jpg\" \"2023-06-10,14h22,a b.jpg\"\n", nullptr},
        {"2023-06-10,14h22.JPG", "2023-06-10,14h22.JPG", 0, "", nullptr},
        {"q\"d$b`s\\.jpg", "x\"$`\\", 1, "mv -n \"q\\\"d\\$b\\`s\\\\.jpg\" \"x\\\"\\$\\`\\\\\"\n",
         "mv -n \"q\"d$b`s\\.jpg\" \"x\"$`\\\"\n"},
        {"-x.jpg", "-d/2023-06-10,14h22,-x.jpg", 1, "mv -n \"./-x.jpg\" \"./-d/2023-06-10,14h22,-x.jpg\"\n",
         "mv -n \"-x.jpg\" \"-d/2023-06-10,14h22,-x.jpg\"\n"},
        {"100%.jpg", "%PATH%%.jpg", 1, "mv -n \"100%.jpg\" \"%PATH%%.jpg\"\n",
         "mv -n \"100%%.jpg\" \"%%PATH%%%%.jpg\"\n"},
        {"a-b", "2023-06-10,14h22,a-b", 1, "mv -n \"a-b\" \"2023-06-10,14h22,a-b\"\n", nullptr},
        {"-$x", "-$y", 1, "mv -n \"./-\\$x\" \"./-\\$y\"\n", "mv -n \"-$x\" \"-$y\"\n"},
        {"'single'", "2023-06-10,14h22,'single'", 1, "mv -n \"'single'\" \"2023-06-10,14h22,'single'\"\n",
         nullptr},
        // In both texts a special character after a byte of 128 or more: the quotes are closed and
        // opened again before its backslash.
        {"\xa5\\\"; touch PWNED; #.jpg", "-Caf\xc3\xa9$(touch PWNED)\x95`", 1,
         "mv -n \"\xa5\"\"\\\\\\\"; touch PWNED; #.jpg\" \"./-Caf\xc3\xa9\"\"\\$(touch PWNED)\x95\"\"\\`\"\n",
         "mv -n \"\xa5\\\"; touch PWNED; #.jpg\" \"-Caf\xc3\xa9$(touch PWNED)\x95`\"\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.operand);
        EXPECT_EQ(
            listing_line(r.operand, r.new_name, r.changed),
            tests::is_test_on_windows && r.if_test_on_windows != nullptr ? r.if_test_on_windows : r.expected);
    }
}

// The escaped texts are held in fixed buffers: the longest operand text and the longest new name,
// made of the pairs that grow most (a byte of 128 or more and a special character: 2 bytes become
// 5), the new name beginning with "-" as well, come out whole. A text far longer than any that
// reaches the listing gets no line rather than a cut one. On Windows "%" grows most: it doubles.
TEST_F(ListingLine, CommandLineHoldsTheLongestTextsWhole) {
    command = "mv";
    // Each pair puts a special character directly after a high byte, so every one needs the quotes
    // closed and reopened: the byte, two quotes, a backslash and "$" make 5 bytes.
    const std::string pair = tests::is_test_on_windows ? "%%" : "\xa5$";
    const std::string pair_written = tests::is_test_on_windows ? "%%%%" : "\xa5\"\"\\$";
    std::string operand, operand_written, new_name = "-",
                                          new_name_written = tests::is_test_on_windows ? "-" : "./-";
    for (int i = 0; i < 512; ++i) {
        operand += pair;
        operand_written += pair_written;
    }
    // 536 pairs and the leading "-" make 1073 bytes. Escaped for a POSIX shell they become 536 * 5
    // + 3 = 2683 bytes, the 3 being "./-"; the operand's 512 pairs become 2560.
    for (int i = 0; i < 536; ++i) {
        new_name += pair;
        new_name_written += pair_written;
    }
    // These two checks tie the loop counts to the limits in the header: when a limit changes, the
    // counts must follow, or the test would no longer reach the longest texts.
    ASSERT_EQ(operand.size(), operand_max);
    ASSERT_EQ(new_name.size(), new_name_size - 1);
    EXPECT_EQ(listing_line(operand.c_str(), new_name.c_str(), 1),
              "mv \"" + operand_written + "\" \"" + new_name_written + "\"\n");

    // Doubled by the escaping, 2000 characters become 4000. The text is tried in both places,
    // since one that does not fit must suppress the whole line, not just its own half.
    const std::string too_long(2000, tests::is_test_on_windows ? '%' : '$');
    EXPECT_EQ(listing_line(too_long.c_str(), "x", 1), "");
    EXPECT_EQ(listing_line("x", too_long.c_str(), 1), "");
}

// A fresh directory of its own for the rename tests, removed afterwards.
class DoRename : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void make(const std::string& name, const std::string& contents) const {
        tests::write_file(dir / name, contents);
    }
    std::string contents(const std::string& name) const { return tests::read_file(dir / name); }
    // The order of a directory iteration is unspecified, so the names are sorted to be comparable
    // with a fixed list. Subdirectories appear by name, without their contents.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    void set(new_name_buffer& buffer, const std::string& name) const {
        // The strict comparison keeps a byte for the terminator. A failed ASSERT returns from this
        // helper alone, skipping the copy; the calling test goes on.
        ASSERT_LT(name.size(), buffer.size());
        std::strcpy(buffer.data(), name.c_str());
    }
    // The file that name holds, as the scan records it (a missing one: none).
    static file_identity identity_of(const std::string& name) {
        struct stat status {};
        if (stat(name.c_str(), &status) != 0) return {};
        // The types of st_dev and st_ino differ between platforms, and the casts keep the braces
        // from rejecting a narrowing conversion.
        return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
    }
    // Members are initialised in the order of declaration, so fresh must stay above dir, which
    // takes its path from it.
    tests::temp_dir fresh;
    const std::filesystem::path dir = fresh.path();
};

TEST_F(DoRename, StepsThroughTheSuffixesPastTakenNames) {
    // The 35 suffixes stand in the order of the search, so taking the first n of them makes the
    // entry at index n the expected one: with 9 taken, index 9 is 'a'.
    constexpr char suffixes[] = "123456789abcdefghijklmnopqrstuvwxyz";
    struct row {
        std::size_t taken_suffixes;
        const char* final_name;
    };
    constexpr row rows[] = {
        {0, "new_1.jpg"},
        {1, "new_2.jpg"},
        {9, "new_a.jpg"},
        {34, "new_z.jpg"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.final_name);
        std::error_code ignored;
        // Each row starts from an empty directory; files left by the row before would occupy
        // suffixes and shift the result.
        std::filesystem::remove_all(dir, ignored);
        std::filesystem::create_directory(dir);
        make("old.jpg", "photo");
        make("new.jpg", "taken");
        for (std::size_t i = 0; i < r.taken_suffixes; ++i) {
            make(std::string("new_") + suffixes[i] + ".jpg", "taken");
        }
        new_name_buffer new_name{};
        set(new_name, path("new.jpg"));
        EXPECT_EQ(do_rename(path("old.jpg").c_str(), new_name, identity_of(path("old.jpg"))), 1);
        EXPECT_EQ(std::string(new_name.data()), path(r.final_name));
        EXPECT_EQ(contents(r.final_name), "photo");
        EXPECT_FALSE(std::filesystem::exists(dir / "old.jpg"));
        // The taken suffixes, "new.jpg" and the renamed photo remain: no file was overwritten and
        // no helper file left behind.
        EXPECT_EQ(names().size(), r.taken_suffixes + 2);
    }
}

TEST_F(DoRename, ACandidateThatIsTheOldNameEndsTheSearch) {
    // Names held by other files before the run, the old name, and the name the file has after it.
    struct row {
        std::vector<std::string> taken;
        const char* old_name;
        const char* final_name;
    };
    // The candidates run from the plain name through _1 to _z. In the first row "n.jpg" is taken
    // and "n_1.jpg" is the file itself, so it stays; otherwise it would count as taken by itself
    // and move on to "n_2.jpg". An earlier free name still wins: "n_2.jpg" becomes "n_1.jpg", and
    // with nothing taken "n_1.jpg" loses its suffix. The last row reaches the old name only at the
    // final candidate.
    const row rows[] = {
        {{"n.jpg"}, "n_1.jpg", "n_1.jpg"},
        {{"n.jpg", "n_1.jpg", "n_2.jpg"}, "n_3.jpg", "n_3.jpg"},
        {{"n.jpg"}, "n_2.jpg", "n_1.jpg"},
        {{}, "n_1.jpg", "n.jpg"},
        {{"n.jpg",   "n_1.jpg", "n_2.jpg", "n_3.jpg", "n_4.jpg", "n_5.jpg", "n_6.jpg", "n_7.jpg", "n_8.jpg",
          "n_9.jpg", "n_a.jpg", "n_b.jpg", "n_c.jpg", "n_d.jpg", "n_e.jpg", "n_f.jpg", "n_g.jpg", "n_h.jpg",
          "n_i.jpg", "n_j.jpg", "n_k.jpg", "n_l.jpg", "n_m.jpg", "n_n.jpg", "n_o.jpg", "n_p.jpg", "n_q.jpg",
          "n_r.jpg", "n_s.jpg", "n_t.jpg", "n_u.jpg", "n_v.jpg", "n_w.jpg", "n_x.jpg", "n_y.jpg"},
         "n_z.jpg",
         "n_z.jpg"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.old_name);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        std::filesystem::create_directory(dir);
        for (const std::string& name : r.taken) make(name, "taken " + name);
        make(r.old_name, "photo");
        new_name_buffer new_name{};
        set(new_name, path("n.jpg"));
        EXPECT_EQ(do_rename(path(r.old_name).c_str(), new_name, identity_of(path(r.old_name))), 1);
        EXPECT_EQ(std::string(new_name.data()), path(r.final_name));
        EXPECT_EQ(contents(r.final_name), "photo");
        EXPECT_EQ(names().size(), r.taken.size() + 1);
    }
}

TEST_F(DoRename, PlainNameWhenFree) {
    make("old.jpg", "photo");
    new_name_buffer new_name{};
    set(new_name, path("new.jpg"));
    EXPECT_EQ(do_rename(path("old.jpg").c_str(), new_name, identity_of(path("old.jpg"))), 1);
    EXPECT_EQ(std::string(new_name.data()), path("new.jpg"));
    EXPECT_EQ(names(), std::vector<std::string>{"new.jpg"});
}

// With two dots in the name the suffix goes before the last one, giving "new.edit_z.jpg" and not
// "new_z.edit.jpg".
TEST_F(DoRename, AllTakenLeavesTheLastCandidate) {
    constexpr char suffixes[] = "123456789abcdefghijklmnopqrstuvwxyz";
    make("old.edit.jpg", "photo");
    make("new.edit.jpg", "taken");
    // sizeof counts the terminator of the literal as well, so the + 1 ends the loop after 'z'.
    for (std::size_t i = 0; i + 1 < sizeof suffixes; ++i) {
        make(std::string("new.edit_") + suffixes[i] + ".jpg", std::string("taken ") + suffixes[i]);
    }
    new_name_buffer new_name{};
    set(new_name, path("new.edit.jpg"));
    EXPECT_EQ(do_rename(path("old.edit.jpg").c_str(), new_name, identity_of(path("old.edit.jpg"))), 0);
    EXPECT_EQ(std::string(new_name.data()), path("new.edit_z.jpg"));
    EXPECT_EQ(contents("old.edit.jpg"), "photo");
    EXPECT_EQ(contents("new.edit_z.jpg"), "taken z");
    // 35 suffixed files, "new.edit.jpg" and the old file make 37.
    EXPECT_EQ(names().size(), 37u);
}

TEST_F(DoRename, AnyFailureStillTriesEverySuffix) {
    // The old file is missing, so every request fails for a cause other than a taken name.
    new_name_buffer new_name{};
    set(new_name, path("new.jpg"));
    EXPECT_EQ(do_rename(path("gone.jpg").c_str(), new_name, identity_of(path("gone.jpg"))), 0);
    EXPECT_EQ(std::string(new_name.data()), path("new_z.jpg"));
    // The failed attempts must not leave an empty file behind under any candidate name.
    EXPECT_TRUE(names().empty());
}

// Another program moved the file read away and put another under its old name before the rename.
// The fallbacks leave that file alone, and the search ends at the first candidate; the system's
// own rename, which moves by name in one step, gives it the new name (the file is not lost).
TEST_F(DoRename, AFileSwappedUnderTheOldNameIsLeftToTheFallbacks) {
#if defined(GENERIC_POSIX_RENAME)
    constexpr bool by_fallbacks = true;
#else
    constexpr bool by_fallbacks = false;
#endif
    make("old.jpg", "photo");
    // The identity has to be taken before the swap, as the scan would have done. The first photo
    // lives on as "moved.jpg", so the file created next cannot be given its inode number and pass
    // for it.
    const file_identity read = identity_of(path("old.jpg"));
    std::filesystem::rename(dir / "old.jpg", dir / "moved.jpg");
    make("old.jpg", "another photo");
    make("new.jpg", "taken");
    new_name_buffer new_name{};
    set(new_name, path("new.jpg"));
    EXPECT_EQ(do_rename(path("old.jpg").c_str(), new_name, read), by_fallbacks ? 0 : 1);
    // "new.jpg" is taken either way. The fallbacks stop there because old.jpg is no longer the
    // file read; the system's rename is merely refused that name and succeeds with the next.
    EXPECT_EQ(std::string(new_name.data()), path(by_fallbacks ? "new.jpg" : "new_1.jpg"));
    EXPECT_EQ(contents("moved.jpg"), "photo");
    EXPECT_EQ(contents("new.jpg"), "taken");
    EXPECT_EQ(contents(by_fallbacks ? "old.jpg" : "new_1.jpg"), "another photo");
    EXPECT_EQ(names().size(), 3u);
}

TEST_F(DoRename, NoSuffixWithoutADotInTheNamePart) {
    std::filesystem::create_directory(dir / "sub.d");
    make("old", "photo");
    make("sub.d/new", "taken");
    make("new", "taken");
    struct row {
        const char* new_name;
    };
    // Only the name part may supply the dot. In "sub.d/new" and "./new" the last dot belongs to
    // the directory, and a suffix put there would point to another directory.
    constexpr row rows[] = {{"new"}, {"sub.d/new"}, {"./new"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.new_name);
        new_name_buffer new_name{};
        set(new_name, path(r.new_name));
        EXPECT_EQ(do_rename(path("old").c_str(), new_name, identity_of(path("old"))), 0);
        EXPECT_EQ(std::string(new_name.data()), path(r.new_name));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"new", "old", "sub.d"}));
    EXPECT_EQ(contents("old"), "photo");
}

TEST_F(DoRename, NoSuffixWithoutRoomForIt) {
    // The old file is missing, so the plain name fails; then only a name of at most 1071 bytes
    // may take the two suffix characters.
    struct row {
        std::size_t length;
        const char* tail;
    };
    // 1071 bytes and two suffix characters make 1073, the most the buffer holds, so the search
    // runs on to "_z". From 1072 the suffix would not fit, and the plain name stays in the buffer.
    constexpr row rows[] = {{1073, ".jpg"}, {1072, ".jpg"}, {1071, "_z.jpg"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        // The name is used without the test directory in front, because its length must be exact.
        const std::string plain = std::string(r.length - 4, 'n') + ".jpg";
        new_name_buffer new_name{};
        set(new_name, plain);
        EXPECT_EQ(do_rename(path("gone.jpg").c_str(), new_name, identity_of(path("gone.jpg"))), 0);
        const std::string expected = std::string(r.length - 4, 'n') + r.tail;
        EXPECT_EQ(std::string(new_name.data()), expected);
    }
}

}  // namespace
}  // namespace stampix
