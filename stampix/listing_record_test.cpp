// Unit tests of the record of names that a listing moved away and gave, and of its look-up.
#include "stampix/listing_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "test_support/files.hpp"
#include "test_support/platform.hpp"

namespace stampix {
namespace {

class ListingRecord : public ::testing::Test {
protected:
    void SetUp() override { forget_recorded_names(); }
    void TearDown() override { forget_recorded_names(); }
};

TEST_F(ListingRecord, TheLastStateOfANameHolds) {
    EXPECT_EQ(recorded_state("a.jpg"), name_state::untouched);
    record_name("a.jpg", name_state::moved_away);
    record_name("b.jpg", name_state::given);
    EXPECT_EQ(recorded_state("a.jpg"), name_state::moved_away);
    EXPECT_EQ(recorded_state("b.jpg"), name_state::given);
    record_name("a.jpg", name_state::given);
    EXPECT_EQ(recorded_state("a.jpg"), name_state::given);
    EXPECT_EQ(recorded_state("c.jpg"), name_state::untouched);
    EXPECT_EQ(recorded_state(""), name_state::untouched);
}

// On Windows the file system takes names that differ only in letter case, beyond ASCII too, or in
// "/" against "\", as one name; elsewhere each byte counts. On Windows folders that cannot be
// opened share their names too, so that no way of writing one of them gives a name twice.
TEST_F(ListingRecord, NamesAreOneAsTheFileSystemTakesThem) {
    struct row {
        const char* recorded;
        const char* looked_up;
        bool one_on_windows;
    };
    constexpr row rows[] = {
        {"2023-06-10,14h22.JPG", "2023-06-10,14h22.jpg", true},
        {"sub/IMG.JPG", "SUB\\img.jpg", true},
        {"\xc3\xa9t\xc3\xa9.JPG", "\xc3\x89T\xc3\x89.JPG", true},
        {"a_1.JPG", "a_2.JPG", false},
        {"a.JPG", "a.JPG ", false},
        {"missing/a.jpg", "elsewhere\\A.JPG", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.looked_up);
        forget_recorded_names();
        record_name(r.recorded, name_state::given);
        EXPECT_EQ(recorded_state(r.recorded), name_state::given);
        EXPECT_EQ(recorded_state(r.looked_up),
                  tests::is_test_on_windows && r.one_on_windows ? name_state::given : name_state::untouched);
    }
}

// Elsewhere the directory answers for itself: one whose operand is found again under its name with
// the ASCII letters turned over takes names that differ only in ASCII case as one (here a hard link
// under the turned name gives that answer on any file system); bytes beyond ASCII count as they
// are. A name without ASCII letters cannot ask, and leaves the question to the next.
TEST_F(ListingRecord, LetterCaseCountsAsTheDirectoryAnswers) {
    if (tests::is_test_on_windows) GTEST_SKIP() << "Windows names always ignore case";
    struct row {
        const char* recorded;
        const char* looked_up;
        bool one_where_case_is_ignored;
    };
    constexpr row rows[] = {
        {"2023-06-10,14h22.JPG", "2023-06-10,14H22.jpg", true},
        {"IMG_1.JPG", "img_1.jpg", true},
        {"\xc3\xa9t\xc3\xa9.JPG", "\xc3\x89T\xc3\x89.JPG", false},
        {"\xc3\xa9t\xc3\xa9.JPG", "\xc3\xa9T\xc3\xa9.jpg", true},
        {"a_1.JPG", "a_2.JPG", false},
        {"a.JPG", "a.JPG ", false},
        {"[.JPG", "{.JPG", false},
    };
    for (const bool ignored : {false, true}) {
        tests::temp_dir dir;
        const std::string root = dir.path().string() + "/";
        tests::write_file(dir.path() / "1234", "no letters");
        tests::write_file(dir.path() / "Abc.JPG", "photo");
        if (ignored) std::filesystem::create_hard_link(dir.path() / "Abc.JPG", dir.path() / "aBC.jpg");
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.looked_up) + (ignored ? " where case is ignored" : " where case counts"));
            forget_recorded_names();
            learn_letter_case((root + "1234").c_str());
            learn_letter_case((root + "Abc.JPG").c_str());
            record_name((root + r.recorded).c_str(), name_state::given);
            EXPECT_EQ(recorded_state((root + r.recorded).c_str()), name_state::given);
            EXPECT_EQ(recorded_state((root + r.looked_up).c_str()),
                      ignored && r.one_where_case_is_ignored ? name_state::given : name_state::untouched);
        }
    }
}

// A directory is one however its path is written, as the file system takes it.
TEST_F(ListingRecord, OneDirectorySpelledInOtherWaysHoldsOneName) {
    tests::temp_dir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string root = dir.path().string();
    struct row {
        std::string looked_up;
        bool one;
    };
    std::vector<row> rows = {
        {root + "/./a.jpg", true},    {root + "/sub/../a.jpg", true}, {root + "//a.jpg", true},
        {root + "/sub/a.jpg", false}, {root + "/a.jpg/", false},
    };
    if (!tests::is_test_on_windows) {
        std::filesystem::create_directory_symlink(dir.path(), dir.path() / "link");
        rows.push_back({root + "/link/a.jpg", true});
    }
    record_name((root + "/a.jpg").c_str(), name_state::given);
    for (const row& r : rows) {
        SCOPED_TRACE(r.looked_up);
        EXPECT_EQ(recorded_state(r.looked_up.c_str()), r.one ? name_state::given : name_state::untouched);
    }
}

// On Windows a drive without a separator names that drive's current folder.
TEST_F(ListingRecord, ADriveAloneIsItsCurrentFolder) {
    const std::string here = std::filesystem::current_path().string();
    if (!tests::is_test_on_windows || here.size() < 2 || here[1] != ':') {
        GTEST_SKIP() << "drives are Windows paths";
    }
    record_name("a.jpg", name_state::given);
    EXPECT_EQ(recorded_state((here.substr(0, 2) + "a.jpg").c_str()), name_state::given);
    EXPECT_EQ(recorded_state((here.substr(0, 2) + "b.jpg").c_str()), name_state::untouched);
}

// The first table has room for two names of every operand still to come, whatever its size
// (here not a power of two); a listing whose operands have more names than that outgrows it, and
// every name is found again in each table, those whose look-up wraps past the last slot included.
TEST_F(ListingRecord, FirstTableFitsTheOperandsToComeAndGrowsFromThere) {
    const std::size_t before = frame::operands_left;
    for (const std::size_t operands : {std::size_t{1000}, std::size_t{333}, std::size_t{0}}) {
        SCOPED_TRACE(operands);
        frame::operands_left = operands;
        forget_recorded_names();
        record_name("first.jpg", name_state::given);
        const std::size_t first_slots = operands == 0 ? 256 : 8 * operands / 3 + 1;
        // One chunk, its pointer, the table and the one directory's entry.
        EXPECT_GE(recorded_bytes(), 65536 + 8 * first_slots);
        EXPECT_LE(recorded_bytes(), 65536 + 8 * first_slots + 64);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < 3 * operands + 700; ++i) names.push_back("IMG_" + std::to_string(i) + ".JPG");
        for (std::size_t i = 0; i < names.size(); ++i) {
            record_name(names[i].c_str(), i % 2 == 0 ? name_state::moved_away : name_state::given);
            // Each look-up from the first table on, as it fills and grows.
            if (i % 97 == 0) {
                for (std::size_t j = 0; j <= i; j += 13) {
                    ASSERT_EQ(recorded_state(names[j].c_str()),
                              j % 2 == 0 ? name_state::moved_away : name_state::given)
                        << names[j] << " after " << i + 1;
                }
            }
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(recorded_state(names[i].c_str()), i % 2 == 0 ? name_state::moved_away : name_state::given)
                << names[i];
        }
        EXPECT_EQ(recorded_state("IMG_x.JPG"), name_state::untouched);
        EXPECT_EQ(recorded_state("first.jpg"), name_state::given);
    }
    frame::operands_left = before;
}

// Many names, each found again after the table has grown many times and the names fill many
// chunks; the memory stays within what a listed file may cost: its two names' bytes and 12 more,
// with the last chunk of 64 KiB partly used and at most an entry's room left at the end of each,
// and 4/3 to 8/3 slots of 8 bytes a name (and an entry for the one directory).
TEST_F(ListingRecord, GrowsAndKeepsEveryNameWithinItsMemory) {
    constexpr std::size_t files = 20000;
    std::size_t name_bytes = 0;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string old_name = "IMG_" + std::to_string(i) + ".JPG";
        const std::string new_name = "2023-06-10,14h22_" + std::to_string(i) + ".JPG";
        record_name(old_name.c_str(), name_state::moved_away);
        record_name(new_name.c_str(), name_state::given);
        name_bytes += old_name.size() + new_name.size();
    }
    for (std::size_t i = 0; i < files; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(recorded_state(("IMG_" + std::to_string(i) + ".JPG").c_str()), name_state::moved_away);
        ASSERT_EQ(recorded_state(("2023-06-10,14h22_" + std::to_string(i) + ".JPG").c_str()), name_state::given);
    }
    EXPECT_EQ(recorded_state("IMG_20000.JPG"), name_state::untouched);
    const std::size_t entries = name_bytes + 12 * files;
    EXPECT_LE(recorded_bytes(), entries + entries / 32 + 65536 + 43 * files + 64);
    forget_recorded_names();
    EXPECT_EQ(recorded_bytes(), 0u);
}

TEST_F(ListingRecord, ATakenNameIsGivenOrPresentAndNotMovedAway) {
    tests::temp_dir dir;
    const std::filesystem::path present = dir.path() / "present.JPG";
    const std::filesystem::path missing = dir.path() / "missing.JPG";
    tests::write_file(present, "photo");
    EXPECT_EQ(is_taken_in_listing(present.string().c_str()), 1);
    EXPECT_EQ(is_taken_in_listing(missing.string().c_str()), 0);
    EXPECT_EQ(is_taken_in_listing(dir.path().string().c_str()), 1);
    record_name(present.string().c_str(), name_state::moved_away);
    record_name(missing.string().c_str(), name_state::given);
    EXPECT_EQ(is_taken_in_listing(present.string().c_str()), 0);
    EXPECT_EQ(is_taken_in_listing(missing.string().c_str()), 1);
}

TEST_F(ListingRecord, ADanglingLinkIsPresent) {
    if (tests::is_test_on_windows) GTEST_SKIP() << "symbolic links are made here by POSIX calls";
    tests::temp_dir dir;
    const std::filesystem::path link = dir.path() / "link.JPG";
    std::filesystem::create_symlink("nowhere", link);
    EXPECT_EQ(is_present(link.string().c_str()), 1);
    // A look-up that fails for another cause than a missing name counts as taken: the rename
    // would be refused too.
    const std::string too_long = (dir.path() / std::string(300, 'n')).string();
    EXPECT_EQ(is_present(too_long.c_str()), 1);
}

}  // namespace
}  // namespace stampix
