// Tests of the wildcard expansion at start-up: the matching rule, and whole argument lists in a
// directory of names with characters beyond ASCII.
#include "frame/wildcard_expansion.hpp"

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
        EXPECT_EQ(is_wildcard_match(r.pattern, std::wcslen(r.pattern), r.name, std::wcslen(r.name)), r.matches);
    }
}

class WildcardExpansion : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ =
            std::filesystem::temp_directory_path() /
            (std::string("wildcard-expansion-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Sub");
        std::filesystem::current_path(dir_);
        for (const wchar_t* name :
             {L"\u00e9t\u00e9.JPG", L"\u65e5\u672c\u8a9e.JPG", L"\U0001F600.jpg", L"two words.JPG", L"100%.JPG",
              L"notes.txt", L".hidden", L"Sub\\IMG_0001.Jpg"}) {
            std::ofstream(std::filesystem::path(name)) << "x";
        }
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // Expands arguments as the start-up does and returns the list it gives.
    static std::vector<std::string> expanded(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(arguments.size());
        char** list = argv.data();
        expand_wildcards(argc, list);
        EXPECT_EQ(list[argc], nullptr);
        return std::vector<std::string>(list, list + argc);
    }

    // The matches of one pattern come in the order of the directory; the tests compare them sorted.
    static std::vector<std::string> sorted(std::vector<std::string> texts, std::size_t from, std::size_t to) {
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
    ASSERT_EQ(got.size(), 8u);
    const std::vector<std::string> want = {
        "prog*",          "-r", "100%.JPG", "two words.JPG", "\u00e9t\u00e9.JPG", "\u65e5\u672c\u8a9e.JPG",
        "\U0001F600.jpg", "-"};
    EXPECT_EQ(sorted(got, 2, 7), sorted(want, 2, 7)) << "the program path is never expanded";
}

TEST_F(WildcardExpansion, KeepsTheDirectoryPartAsTypedAndTheNamesAsOnDisk) {
    EXPECT_EQ(expanded({"p", "sub\\*.JPG", "./sub/I?G*"}),
              (std::vector<std::string>{"p", "sub\\IMG_0001.Jpg", "./sub/IMG_0001.Jpg"}));
}

TEST_F(WildcardExpansion, PassesOnWhatIsNoPatternOrMatchesNothing) {
    // Each comes back as it is: a pattern in a directory part ("*.txt/x") is no pattern.
    const std::vector<std::string> arguments = {
        "p", "none*.JPG", "[ab].JPG", "notes.txt", "no such dir/*.JPG", "*.txt/x", ""};
    EXPECT_EQ(expanded(arguments), arguments);
}

TEST_F(WildcardExpansion, NeverGivesTheDotEntries) {
    EXPECT_EQ(expanded({"p", ".*"}), (std::vector<std::string>{"p", ".hidden"}));
}

}  // namespace
}  // namespace frame
