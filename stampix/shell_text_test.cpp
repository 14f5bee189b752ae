// Unit tests of the texts that listing lines for a shell are made of.
#include "stampix/shell_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "test_support/platform.hpp"

namespace stampix {
namespace {

// The text escaped_for_shell writes for text in a buffer of size bytes, or "(no room)".
std::string escaped(const std::string& text, std::size_t size) {
    std::vector<char> out(size, 'x');
    if (!escaped_for_shell(text.c_str(), out)) return "(no room)";
    return out.data();
}

// On Windows the text goes into a line of a batch file that cmd runs: there only "%" has a
// meaning between double quotes, written "%%", and a backslash is the path separator.
TEST(ShellText, QuotesEscapesAndGuardsDashes) {
    struct row {
        const char* text;
        const char* written;
        const char* if_test_on_windows;  // nullptr: as written
    };
    constexpr row rows[] = {
        {"holiday/IMG_0412.JPG", "holiday/IMG_0412.JPG", nullptr},
        {"a b.jpg", "a b.jpg", nullptr},
        {"q\"d$b`s\\.jpg", "q\\\"d\\$b\\`s\\\\.jpg", "q\"d$b`s\\.jpg"},
        {"-x.jpg", "./-x.jpg", "-x.jpg"},
        {"a-b", "a-b", nullptr},
        {"-$x", "./-\\$x", "-$x"},
        {"'single'", "'single'", nullptr},
        {"", "", nullptr},
        {"100%.jpg", "100%.jpg", "100%%.jpg"},
        {"%PATH%%", "%PATH%%", "%%PATH%%%%"},
        {"a&b^c!|<>(x).jpg", "a&b^c!|<>(x).jpg", nullptr},
        {"d\\e\xc3\xa9\xe6\x97\xa5.jpg", "d\\\\e\xc3\xa9\xe6\x97\xa5.jpg", "d\\e\xc3\xa9\xe6\x97\xa5.jpg"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(escaped(r.text, 100),
                  tests::is_test_on_windows && r.if_test_on_windows != nullptr ? r.if_test_on_windows : r.written);
    }
}

// In a multibyte locale a shell reads a byte of 128 or more and the byte after it as one
// character, so a backslash written directly after such a byte may be swallowed: there the
// quotes are closed and opened again first.
TEST(ShellText, KeepsEachBackslashApartFromAByteOf128OrMore) {
    if (tests::is_test_on_windows) GTEST_SKIP() << "cmd gives a backslash no meaning, whatever byte is before it";
    struct row {
        const char* text;
        const char* written;
    };
    constexpr row rows[] = {
        // Without the four special characters nothing changes, whatever the bytes.
        {"Caf\xc3\xa9.jpg", "Caf\xc3\xa9.jpg"},
        {"\xa5\xa5\x81\x40.jpg", "\xa5\xa5\x81\x40.jpg"},
        // Under BIG5-HKSCS the bytes A5 5C are one character, whose last byte is a backslash.
        {"\xa5\\\"; touch PWNED; #.jpg", "\xa5\"\"\\\\\\\"; touch PWNED; #.jpg"},
        {"\xa5$(touch PWNED).jpg", "\xa5\"\"\\$(touch PWNED).jpg"},
        {"\x95`touch PWNED\x95`.jpg", "\x95\"\"\\`touch PWNED\x95\"\"\\`.jpg"},
        {"Caf\xc3\xa9$.jpg", "Caf\xc3\xa9\"\"\\$.jpg"},
        // 128 is the first byte that counts; only the special character right after it.
        {"\x80\"", "\x80\"\"\\\""},
        {"\x7f\"", "\x7f\\\""},
        {"\xa5"
         "a$",
         "\xa5"
         "a\\$"},
        {"\xa5$$", "\xa5\"\"\\$\\$"},
        // The dash guard comes first, the quotes where the byte is.
        {"-\xa5`", "./-\xa5\"\"\\`"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(escaped(r.text, 100), r.written);
    }
}

// In GB18030 a byte of 128 or more and a digit begin a character of four bytes, whose later bytes a
// shell may take from the quote that closes the text: the quotes are closed and opened again
// between them, as before a backslash.
TEST(ShellText, KeepsEachDigitApartFromAByteOf128OrMore) {
    if (tests::is_test_on_windows)
        GTEST_SKIP() << "cmd reads a batch file in the console's code page, never GB18030";
    struct row {
        const char* text;
        const char* written;
    };
    constexpr row rows[] = {
        {";touch PWNED;\2613", ";touch PWNED;\261\"\"3"},
        {"\x81"
         "0\x81"
         "0.jpg",
         "\x81\"\"0\x81\"\"0.jpg"},
        {"Caf\xc3\xa9"
         "2024.jpg",
         "Caf\xc3\xa9\"\"2024.jpg"},
        {"\xff"
         "9$",
         "\xff\"\"9\\$"},
        // Only a digit right after such a byte; a digit after a byte below 128 stays as it is.
        {"\x7f"
         "0a1\xa5"
         "x2",
         "\x7f"
         "0a1\xa5"
         "x2"},
        {"-\xb1"
         "3",
         "./-\xb1\"\"3"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(escaped(r.text, 100), r.written);
    }
}

// The bound holds for the texts that grow most: pairs of a byte of 128 or more and a special
// character, after a leading "-", of an even and an odd length. One byte less than the result
// needs is refused.
TEST(ShellText, SizeBoundHoldsTheTextsThatGrowMost) {
    // On Windows "%" grows most: it doubles.
    const std::string pair = tests::is_test_on_windows ? "%%" : "\xa5$";
    const std::string pair_written = tests::is_test_on_windows ? "%%%%" : "\xa5\"\"\\$";
    for (const std::size_t pairs : {0u, 1u, 7u, 512u}) {
        for (const bool odd : {false, true}) {
            std::string text = "-";
            std::string written = tests::is_test_on_windows ? "-" : "./-";
            for (std::size_t i = 0; i < pairs; ++i) {
                text += pair;
                written += pair_written;
            }
            if (odd) {
                text += "\xa5";
                written += "\xa5";
            }
            SCOPED_TRACE(text.size());
            EXPECT_LE(written.size() + 1, shell_text_size(text.size()));
            EXPECT_EQ(escaped(text, shell_text_size(text.size())), written);
            EXPECT_EQ(escaped(text, written.size() + 1), written);
            EXPECT_EQ(escaped(text, written.size()), "(no room)");
        }
    }
    EXPECT_EQ(escaped("x", 0), "(no room)");
}

TEST(AppendBytes, AppendsWhatFitsWithItsTerminator) {
    struct row {
        std::size_t length;
        const char* bytes;
        int appended;
        const char* text;
    };
    constexpr row rows[] = {
        {0, "abc", 1, "abc"}, {2, "cd", 1, "..cd"}, {2, "cde", 0, ".."}, {4, "", 1, "...."}, {5, "", 0, "....."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bytes);
        std::array<char, 5> out{};
        for (std::size_t i = 0; i < r.length && i < out.size(); ++i) out[i] = '.';
        std::size_t length = r.length;
        EXPECT_EQ(append_bytes(out, length, r.bytes), r.appended);
        EXPECT_EQ(length, r.appended ? r.length + std::string(r.bytes).size() : r.length);
        EXPECT_EQ(std::string(out.data(), std::min(length, out.size())), r.text);
        if (r.appended) {
            EXPECT_EQ(out[length], '\0');
        }
    }
}

}  // namespace
}  // namespace stampix
