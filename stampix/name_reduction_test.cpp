// Tests of the old-name reduction: the documented tables, single steps, and random texts.
#include "stampix/name_reduction.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace stampix {
namespace {

struct row {
    const char* name;
    const char* reduced;
};

// The text in a heap buffer of exactly its size, so that AddressSanitizer reports any read past
// the terminator.
std::vector<char> exact_copy(const char* text) { return std::vector<char>(text, text + std::strlen(text) + 1); }

// Checks that reduce gives, for each name, the tail of that same text that the row names.
template <std::size_t n>
void expect_tails(const char* (*reduce)(const char*), const row (&rows)[n]) {
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<char> text = exact_copy(r.name);
        const char* result = reduce(text.data());
        const std::size_t cut = std::strlen(r.name) - std::strlen(r.reduced);
        EXPECT_EQ(result, text.data() + cut);
        EXPECT_STREQ(result, r.reduced);
    }
}

TEST(Reduction, ClassifiesSeparatorsAndTerminator) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        SCOPED_TRACE(b);
        const int separator = c == ',' || c == '-' || c == '_' || c == ' ';
        EXPECT_EQ(is_date_and_time_prefix_separator(c), separator);
        EXPECT_EQ(is_date_and_time_prefix_terminator(c), c == '.' ? 1 : 0);
    }
}

TEST(Reduction, RemovesOnePrefix) {
    constexpr row rows[] = {
        {"2023-06-10,14h22,IMG_0412.JPG", "06-10,14h22,IMG_0412.JPG"},
        {"14h21m57s,2023-06-10", "2023-06-10"},
        {"14h22.JPG", ".JPG"},
        {".JPG", ".JPG"},
        {"0412 x", "x"},
        {"2023--x", "-x"},
        {"2023-", ""},
        {"2023", "2023"},
        {"", ""},
        {"h1-x", "h1-x"},
        {"IMG_0412.JPG", "IMG_0412.JPG"},
        {"12H30-x", "12H30-x"},
        {"12,", ""},
        // Bytes of 128 and more are no digits: neither as a first byte nor within a run.
        {"\xD9\xA3-x", "\xD9\xA3-x"},
        {"\xB3-x", "\xB3-x"},
        {"1\xB3-x", "1\xB3-x"},
        {"\xFF", "\xFF"},
    };
    expect_tails(one_date_and_time_prefix_removed, rows);
}

TEST(Reduction, RemovesAllDocumentedPrefixes) {
    constexpr row rows[] = {
        {"IMG_0412.JPG", ".JPG"},
        {"2023-06-10,14h22,IMG_0412.JPG", "IMG_0412.JPG"},
        {"14h21m57s,2023-06-10,IMG_0412.JPG", "IMG_0412.JPG"},
        {"2023-06-10,14h22.JPG", ".JPG"},
        {"20230610_142233.jpg", ".jpg"},
        {"12h30 party.jpg", "party.jpg"},
        {"5s.jpg", ".jpg"},
        {"IMG_", "IMG_"},
        {"IMG_x.jpg", "x.jpg"},
        {"img_0412.jpg", "img_0412.jpg"},
        {"12H30.jpg", "12H30.jpg"},
        {"hm.jpg", "hm.jpg"},
        {"123abc.jpg", "123abc.jpg"},
        {"2023", "2023"},
        {"2023-", ""},
        {"2023--x.jpg", "-x.jpg"},
    };
    expect_tails(all_date_and_time_prefixes_removed, rows);
}

TEST(Reduction, RemovesAllPrefixesAtTheEdges) {
    constexpr row rows[] = {
        {"", ""},
        {"I", "I"},
        {"IMG", "IMG"},
        {"IMG_5", "5"},
        {"IMG_.jpg", ".jpg"},
        {"IMG_IMG_1.jpg", "IMG_1.jpg"},
        {"2023-IMG_1.jpg", "IMG_1.jpg"},
        {"2023.06.jpg", ".06.jpg"},
        {"2023-06-10,14h22,,x.jpg", ",x.jpg"},
        {"14h22,2023-06-10_1.JPG", ".JPG"},
        {"2023-06-10", "10"},
        {"-2023.jpg", "-2023.jpg"},
        {"\xD9\xA3\xD9\xA4.jpg", "\xD9\xA3\xD9\xA4.jpg"},
    };
    expect_tails(all_date_and_time_prefixes_removed, rows);
}

TEST(Reduction, RemovesInfoUpToTheFirstComma) {
    constexpr row rows[] = {
        {"trip,IMG_0412.JPG", "IMG_0412.JPG"},
        {"a,b,c.jpg", "b,c.jpg"},
        {",x.jpg", "x.jpg"},
        {"x.jpg", "x.jpg"},
        {"x,", ""},
        {"2023-06-10,14h22,trip,IMG_0412.JPG", "14h22,trip,IMG_0412.JPG"},
        {"", ""},
    };
    expect_tails(info_reduced, rows);
}

// Random texts over the bytes that the rules look at, each in a buffer of exactly its size: every
// result must be a tail of its argument, and the repeated removal must stop where one more step
// removes nothing.
TEST(Reduction, GivesTailsOfRandomTexts) {
    constexpr char alphabet[] = "0123456789hmsHIMG_,- .x\xB3\xD9";
    constexpr std::size_t alphabet_size = sizeof alphabet - 1;
    constexpr std::size_t max_length = 24;
    std::mt19937 random(20230610);
    std::uniform_int_distribution<std::size_t> length_of(0, max_length);
    std::uniform_int_distribution<std::size_t> byte_of(0, alphabet_size - 1);
    for (int i = 0; i < 100000; ++i) {
        const std::size_t length = length_of(random);
        std::vector<char> text(length + 1);
        for (std::size_t k = 0; k < length; ++k) text[k] = alphabet[byte_of(random)];
        text[length] = '\0';
        const char* begin = text.data();
        const char* end = begin + length;
        SCOPED_TRACE(begin);

        const char* one = one_date_and_time_prefix_removed(begin);
        const char* all = all_date_and_time_prefixes_removed(begin);
        const char* info = info_reduced(begin);
        ASSERT_TRUE(one >= begin && one <= end);
        ASSERT_TRUE(all >= begin && all <= end);
        ASSERT_TRUE(info >= begin && info <= end);
        ASSERT_EQ(one_date_and_time_prefix_removed(all), all);
    }
}

}  // namespace
}  // namespace stampix
