// Tests of the wildcard expansion at start-up: the matching rule, and whole argument lists in a
// directory of names with characters beyond ASCII.
#include "frame/wildcard_expansion.hpp"

#include <windows.h>
// CommandLineToArgvW, which the test holds the splitting to; the programs do not link it.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace frame {
namespace {

TEST(WildcardMatch, StarAndQuestionMarkWithoutRegardToLetterCase) {
    struct row {
        const wchar_t* pattern;
        const wchar_t* name;
        int matches;
    };
    const row rows[] = {
        {L"*.JPG", L"img_0412.jpg", 1},
        {L"*.JPG", L"img_0412.jpeg", 0},
        {L"*.jpg", L"a.jpg.txt", 0},
        {L"IMG_????.JPG", L"IMG_0412.JPG", 1},
        {L"IMG_????.JPG", L"IMG_041.JPG", 0},
        {L"?.jpg", L"\u00e9.jpg", 1},       // é, one UTF-16 unit
        {L"\u00c9.JPG", L"\u00e9.jpg", 1},  // É and é
        {L"?.jpg", L"\U0001F600.jpg", 1},   // an emoji, a surrogate pair, is one character
        {L"??.jpg", L"\U0001F600.jpg", 0},
        {L"*\u672c*", L"\u65e5\u672c\u8a9e.JPG", 1},  // 日本語
        {L"a*b*c", L"aXXbYYc", 1},
        {L"a*b", L"aXbY", 0},
        {L"*", L"anything at all", 1},
        {L"**x", L"x", 1},
        {L"[ab].jpg", L"a.jpg", 0},  // brackets are no pattern
        {L"[ab].jpg", L"[ab].jpg", 1},
        {L"100%.jpg", L"100%.jpg", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
        // The lengths are in UTF-16 units, so the emoji counts as two here; only the matcher joins
        // the pair into one character.
        EXPECT_EQ(is_wildcard_match(r.pattern, std::wcslen(r.pattern), r.name, std::wcslen(r.name)), r.matches);
    }
}

// The splitting is held to CommandLineToArgvW itself, and to the texts that its rules give.
TEST(CommandLineSplit, SplitsAsCommandLineToArgvWDoes) {
    struct row {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
        // For an argument after the program path, a backslashed quote counts too: a\\\"b is marked
        // quoted although no quoted part opens. The program path is marked only when it begins
        // with a quote, so p\x"y is not.
        std::vector<bool> quoted;
    };
    // In the row a\\\"b, three backslashes stand before the quote: one pair gives one backslash,
    // the odd one makes the quote a character, and the next blank still ends the argument. In
    // a"b"" the second quote closes the part and the third, directly after it, becomes a
    // character, which gives ab".
    const row rows[] = {
        {L"p a b", {L"p", L"a", L"b"}, {false, false, false}},
        {L"\"C:\\Program Files\\p.exe\"  *.JPG\t\"*.JPG\"",
         {L"C:\\Program Files\\p.exe", L"*.JPG", L"*.JPG"},
         {true, false, true}},
        {L"p \"a b c\" d e", {L"p", L"a b c", L"d", L"e"}, {false, true, false, false}},
        {L"p \"ab\\\"c\" \"\\\\\" d", {L"p", L"ab\"c", L"\\", L"d"}, {false, true, true, false}},
        {L"p a\\\\\\b d\"e f\"g h", {L"p", L"a\\\\\\b", L"de fg", L"h"}, {false, false, true, false}},
        {L"p a\\\\\\\"b c d", {L"p", L"a\\\"b", L"c", L"d"}, {false, true, false, false}},
        {L"p a\\\\\\\\\"b c\" d e", {L"p", L"a\\\\b c", L"d", L"e"}, {false, true, false, false}},
        {L"p \"\" x", {L"p", L"", L"x"}, {false, true, false}},
        {L"p a\"b\"\" c d", {L"p", L"ab\"", L"c", L"d"}, {false, true, false, false}},
        {L"p \"a\"\"\"b c\"", {L"p", L"a\"b c"}, {false, true}},
        {L"p\\x\"y z", {L"p\\x\"y", L"z"}, {false, false}},
        {L"\"p q\"r s", {L"p q", L"r", L"s"}, {true, false, false}},
        {L"p   ", {L"p"}, {false}},
        {L"p C:\\dir\\ \"C:\\dir\\\\\"", {L"p", L"C:\\dir\\", L"C:\\dir\\"}, {false, false, true}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
        const std::vector<command_line_argument> got = split_command_line(r.line);
        std::vector<std::wstring> texts;
        std::vector<bool> quoted;
        for (const command_line_argument& argument : got) {
            texts.push_back(argument.text);
            quoted.push_back(argument.quoted);
        }
        EXPECT_EQ(texts, r.arguments);
        // The system's splitting does not tell which arguments held quotes, so these flags are
        // held to the table alone.
        EXPECT_EQ(quoted, r.quoted);
        int count = 0;
        wchar_t** system = CommandLineToArgvW(r.line, &count);
        // Stops the test on a null result, since the next check builds a range from the pointer.
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(std::vector<std::wstring>(system, system + count), texts);
        // The pointers and their texts are one block, so one call frees them all. The check above
        // is an EXPECT so that a mismatch still gets here.
        LocalFree(system);
    }
}

// Gives each test a directory of known names and makes it the working directory, against which the
// relative patterns are resolved. The working directory belongs to the whole process, so tests of
// this fixture cannot run at the same time in one process.
class WildcardExpansion : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ =
            std::filesystem::temp_directory_path() /
            (std::string("wildcard-expansion-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left; an extra file would add
        // matches.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Sub");
        std::filesystem::current_path(dir_);
        // The names are relative, so the working directory must be set and "Sub" must exist before
        // this loop. They are wide so that creating them does not depend on the code page.
        for (const wchar_t* name :
             {L"\u00e9t\u00e9.JPG", L"\u65e5\u672c\u8a9e.JPG", L"\U0001F600.jpg", L"two words.JPG", L"100%.JPG",
              L"notes.txt", L".hidden", L"Sub\\IMG_0001.Jpg"}) {
            std::ofstream(std::filesystem::path(name)) << "x";
        }
    }
    void TearDown() override {
        // Windows does not remove a directory that is a process's working directory, so the test
        // leaves it first.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // Expands arguments (UTF-8 texts, none of which held a quote unless listed in quoted) as the
    // start-up does and returns the list it gives.
    static std::vector<std::string> expanded(const std::vector<std::string>& arguments,
                                             const std::vector<std::size_t>& quoted = {}) {
        std::vector<command_line_argument> wide;
        for (const std::string& argument : arguments) {
            // UTF-8 never takes fewer bytes than UTF-16 takes units, so the byte count is room
            // enough: the emoji has 4 bytes and 2 units. The conversion returns 0 for an empty
            // argument, which stays empty.
            std::wstring text(argument.size(), L'\0');
            text.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, argument.data(),
                                                                     static_cast<int>(argument.size()),
                                                                     text.data(), static_cast<int>(text.size()))));
            // Before the push, the size of wide is the index of the current argument, counted with
            // the program path as 0.
            const bool is_quoted = std::find(quoted.begin(), quoted.end(), wide.size()) != quoted.end();
            wide.push_back({text, is_quoted});
        }
        int argc = 0;
        char** list = nullptr;
        expand_arguments(wide, argc, list);
        EXPECT_EQ(list[argc], nullptr);
        // Copies the texts, because the next call of expand_arguments replaces the list.
        return std::vector<std::string>(list, list + argc);
    }

    // The matches of one pattern come in the order of the directory; the tests compare them sorted.
    static std::vector<std::string> sorted(std::vector<std::string> texts, std::size_t from, std::size_t to) {
        // Sorts only the half-open range from up to to, which must lie within texts; the others
        // keep their places and are compared in order.
        std::sort(texts.begin() + static_cast<std::ptrdiff_t>(from),
                  texts.begin() + static_cast<std::ptrdiff_t>(to));
        return texts;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

TEST_F(WildcardExpansion, ReplacesEachPatternByTheNamesThatMatchIt) {
    const std::vector<std::string> got = expanded({"prog*", "-r", "*.jpg", "-"});
    // Three arguments stay and "*.jpg" gives five names. This needs a process code page that holds
    // them all, as UTF-8 does: a name it cannot hold is reported and left out of the list. The
    // check also keeps the range 2 to 7 within got.
    ASSERT_EQ(got.size(), 8u);
    const std::vector<std::string> want = {
        "prog*",          "-r", "100%.JPG", "two words.JPG", "\u00e9t\u00e9.JPG", "\u65e5\u672c\u8a9e.JPG",
        "\U0001F600.jpg", "-"};
    EXPECT_EQ(sorted(got, 2, 7), sorted(want, 2, 7)) << "the program path is never expanded";
}

TEST_F(WildcardExpansion, KeepsTheDirectoryPartAsTypedAndTheNamesAsOnDisk) {
    // "sub" stays in lower case although the directory is "Sub", while the file name comes from
    // the directory entry. Each pattern has one match, so no sorting is needed.
    EXPECT_EQ(expanded({"p", "sub\\*.JPG", "./sub/I?G*"}),
              (std::vector<std::string>{"p", "sub\\IMG_0001.Jpg", "./sub/IMG_0001.Jpg"}));
}

TEST_F(WildcardExpansion, PassesOnWhatIsNoPatternOrMatchesNothing) {
    // Each comes back as it is: a pattern in a directory part ("*.txt/x") is no pattern.
    const std::vector<std::string> arguments = {
        "p", "none*.JPG", "[ab].JPG", "notes.txt", "no such dir/*.JPG", "*.txt/x", ""};
    EXPECT_EQ(expanded(arguments), arguments);
}

TEST_F(WildcardExpansion, LeavesQuotedArgumentsAsTheyAre) {
    // Arguments 2 and 3 are quoted, and both would match "100%.JPG". The last has the same text as
    // argument 3 but no quote, so the quoting is judged for each argument and not by its text.
    EXPECT_EQ(expanded({"p", "-m", "1*", "100*", "100*"}, {2, 3}),
              (std::vector<std::string>{"p", "-m", "1*", "100*", "100%.JPG"}));
}

TEST_F(WildcardExpansion, TakesADriveRelativePatternInTheDrivesCurrentFolder) {
    // The working directory is the drive's current folder.
    const std::string drive = std::filesystem::current_path().string().substr(0, 2);
    // A temporary directory on a network path has no drive letter, and the patterns built below
    // would then mean something else.
    ASSERT_EQ(drive[1], ':');
    // With no slash after the colon, the name part begins at index 2: the drive alone is the
    // directory part, and it comes back before the name without an added backslash.
    EXPECT_EQ(expanded({"p", drive + "*.txt", drive + "sub\\*.jpg"}),
              (std::vector<std::string>{"p", drive + "notes.txt", drive + "sub\\IMG_0001.Jpg"}));
}

TEST_F(WildcardExpansion, NeverGivesTheDotEntries) {
    // The pattern ".*" matches "." and ".." by the rule of is_wildcard_match; add_matches skips
    // these two before it matches.
    EXPECT_EQ(expanded({"p", ".*"}), (std::vector<std::string>{"p", ".hidden"}));
}

}  // namespace
}  // namespace frame
