// Tests of the capture date scan: the pattern, the choice of text, the read and its bounds.
#include "stampix/capture_date.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.hpp"

namespace stampix {
namespace {

constexpr char text_a[] = "2020:01:02 10:11:12";
constexpr long none = -1;
constexpr std::size_t block = first_block_size;

// A file of size bytes that starts like a JPEG file (second byte even) and holds the given texts
// at the given positions; the other bytes are "x", which is neither digit, separator nor space.
std::string file_with(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& texts) {
    std::string bytes(size, 'x');
    if (size > 0) bytes[0] = '\xFF';
    if (size > 1) bytes[1] = '\xD8';
    for (const auto& [position, text] : texts) bytes.replace(position, text.size(), text);
    bytes.resize(size);
    return bytes;
}

// An anonymous file holding bytes, open as a reader at its start, as the operand stage opens
// operands (as standard input, when so marked).
frame::reader file_reader(const std::string& bytes, bool as_standard_input = false) {
    return {tests::temporary_file_holding(bytes), as_standard_input, false, frame::platform_read};
}

// Where the reads have left input: as much as was taken from the file.
long position_of(const frame::reader& input) { return static_cast<long>(lseek(input.descriptor, 0, SEEK_CUR)); }

// The text date_string returned last, for expect_text_at.
const char* last_text = nullptr;

// The offset in the file of a text that date_string returned, or none.
long offset_of(const char* text) {
    last_text = text;
    return text == nullptr ? none : static_cast<long>(text_offset);
}

// The offset in the file of the text date_string returns for a file of these bytes, or none.
long scanned_position(const std::string& bytes) {
    frame::reader input = file_reader(bytes);
    if (input.descriptor < 0) {
        ADD_FAILURE() << "no temporary file";
        return none;
    }
    const char* text = date_string(input);
    frame::close_reader(input);
    return offset_of(text);
}

// Checks that the text returned last is the 19 bytes of the file at position, ended by a NUL
// inside buff.
void expect_text_at(long position, const std::string& bytes) {
    ASSERT_GE(position, 0);
    ASSERT_NE(last_text, nullptr);
    const auto p = static_cast<std::size_t>(position);
    ASSERT_LE(p + 21, bytes.size());
    ASSERT_GE(last_text, buff.data());
    ASSERT_LE(last_text + 19, buff.data() + buff.size() - 1);
    EXPECT_EQ(std::string(last_text, 19), bytes.substr(p, 19));
    EXPECT_EQ(last_text[19], '\0');
}

TEST(CaptureDate, DateItemSeparatorsAreColonAndDashOnly) {
    struct row {
        char c;
        int expected;
    };
    constexpr row rows[] = {{':', 1},  {'-', 1},    {'/', 0},    {'.', 0}, {' ', 0},
                            {'\0', 0}, {'\xBA', 0}, {'\xAD', 0}, {'0', 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(r.c)));
        EXPECT_EQ(is_date_item_separator(r.c), r.expected);
    }
}

TEST(CaptureDate, DateAtPosTestsEveryPlaceOfThePattern) {
    struct row {
        const char* text;
        int expected;
    };
    constexpr row rows[] = {
        {"2020:01:02 10:11:12", 1},
        {"2020-01-02 10-11-12", 1},
        {"2020-01:02 10-11:12", 1},
        {"0000:00:99 75:99:99", 1},  // no range check on the digits
        {"2020:01:02\t10:11:12", 0},
        {"2020/01:02 10:11:12", 0},
        {"2020:01:02 10:11/12", 0},
        {"2020:01:02T10:11:12", 0},
        {"202a:01:02 10:11:12", 0},
        {"2020:01:02 10:11:1\xB2", 0},  // "2" with its high bit set
        {"\xB2"
         "020:01:02 10:11:12",
         0},
        {"2020::1:02 10:11:12", 0},
        {"2020:01:02  0:11:12", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        std::memcpy(buff.data() + 7, r.text, 19);
        EXPECT_EQ(date_at_pos(7), r.expected);
        EXPECT_EQ(is_date_at(r.text), r.expected);
    }
}

TEST(CaptureDate, EveryPlaceOfThePatternTakesOnlyItsOwnBytes) {
    // The layout of a text: digits, with ":" or "-" at 4, 7, 13 and 16 and a space at 10.
    const auto fits = [](std::size_t place, int byte) {
        if (place == 10) return byte == ' ';
        if (place == 4 || place == 7 || place == 13 || place == 16) return byte == ':' || byte == '-';
        return byte >= '0' && byte <= '9';
    };
    for (std::size_t place = 0; place < 19; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
            char text[20] = "2020:01:02 10:11:12";
            text[place] = static_cast<char>(byte);
            SCOPED_TRACE(testing::Message() << "place " << place << ", byte " << byte);
            EXPECT_EQ(is_date_at(text), fits(place, byte) ? 1 : 0);
        }
    }
}

#if !defined(_WIN32)
// A text that stops fitting at some place may be the last bytes before memory that cannot be read:
// the test reads no byte after the first that does not fit.
TEST(CaptureDate, DateAtStopsAtTheFirstByteThatDoesNotFit) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* const unreadable = static_cast<char*>(pages) + page;
    ASSERT_EQ(mprotect(unreadable, page, PROT_NONE), 0);
    for (std::size_t place = 0; place < std::strlen(text_a); ++place) {
        SCOPED_TRACE(place);
        // The text up to place, a byte that fits no place of it, and then the unreadable page.
        char* const text = unreadable - (place + 1);
        std::memcpy(text, text_a, place);
        text[place] = 'x';
        EXPECT_EQ(is_date_at(text), 0);
    }
    munmap(pages, 2 * page);
}
#endif

TEST(CaptureDate, DateStringChoosesTheSecondMatchWithinTheBound) {
    const std::string t = text_a;
    struct row {
        const char* label;
        std::string bytes;
        long position;
    };
    const row rows[] = {
        {"empty file", "", none},
        {"one byte", "\xFF", none},
        {"two bytes", "\xFF\xD8", none},
        {"the 19 characters alone", t, none},
        {"the text and one more byte", t + "x", none},
        {"the text and two more bytes", t + "xx", 0},
        {"second byte 49 is refused", std::string("\xFF\x49") + t + "xx", none},
        {"second byte 4D is refused", std::string("\xFF\x4D") + t + "xx", none},
        {"second byte 81 is refused", std::string("\xFF\x81") + t + "xx", none},
        {"second byte FF is refused", std::string("\xFF\xFF") + t + "xx", none},
        {"second byte 80 is scanned", std::string("\xFF\x80") + t + "xx", 2},
        {"second of three",
         std::string("\xFF\xD8") + "2001:01:01 01:01:01" + std::string(1, '\0') + "2002-02-02 02-02-02" +
             std::string(1, '\0') + "2003:03:03 03:03:03",
         22},
        {"the only text", std::string("\xFF\xD8") + "abc" + t + std::string(2, '\0'), 5},
        {"second text with one byte after it", file_with(42, {{2, t}, {22, t}}), 2},
        {"second text with two bytes after it", file_with(43, {{2, t}, {22, t}}), 22},
        {"mixed separators", std::string("\xFF\xD8") + "2020-01:02 10-11:12" + "xx", 2},
        {"a tab in place of the space", std::string("\xFF\xD8") + "2020-01:02\t10-11:12" + "xx", none},
        {"a slash as separator", std::string("\xFF\xD8") + "2020/01:02 10-11:12" + "xx", none},
        {"texts sharing two digits", std::string("\xFF\xD8") + "2020:01:02 10:11:" + t + "xx", 19},
        {"texts sharing one digit", std::string("\xFF\xD8") + "2020:01:02 10:11:1" + t + "xx", 20},
        {"only zero bytes", std::string(64, '\0'), none},
        {"only spaces", std::string(64, ' '), none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const long position = scanned_position(r.bytes);
        EXPECT_EQ(position, r.position);
        EXPECT_EQ(b_size, r.bytes.size());
        if (position != none && r.position != none) expect_text_at(position, r.bytes);
    }
}

TEST(CaptureDate, DateStringSeesOnlyTheFirst100000Bytes) {
    struct row {
        std::size_t size;
        std::size_t text_position;
        long position;
    };
    constexpr row rows[] = {
        {100050, 99979, 99979}, {100050, 99980, none}, {100000, 99979, 99979},
        {100000, 99980, none},  {100100, 99990, none},  // straddles the end of the first 100000 bytes
        {100100, 100010, none},                         // lies wholly beyond them
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text_position);
        const std::string bytes = file_with(r.size, {{r.text_position, text_a}});
        frame::reader input = file_reader(bytes);
        ASSERT_GE(input.descriptor, 0);
        const char* text = date_string(input);
        // The reader has no buffer of its own, so its position is what was read from the file.
        EXPECT_EQ(position_of(input), static_cast<long>(read_size));
        frame::close_reader(input);
        EXPECT_EQ(b_size, read_size);
        EXPECT_EQ(offset_of(text), r.position);
        if (r.position != none) expect_text_at(r.position, bytes);
    }
}

TEST(CaptureDate, StaleBytesOfAnEarlierLongerFileAreNotSeen) {
    const std::string old_far = file_with(50000, {{40000, text_a}});
    const std::string old_at_edge = file_with(50000, {{29981, text_a}});
    const std::string old_at_block_edge = file_with(50000, {{block - 16, text_a}});
    struct row {
        const char* label;
        std::string earlier;
        std::string later;
        long position;
    };
    const row rows[] = {
        {"old text far beyond the new size", old_far, file_with(30000, {}), none},
        {"new file ends right after the text", old_at_edge, old_at_edge.substr(0, 30000), none},
        {"new file ends one byte after the text", old_at_edge, old_at_edge.substr(0, 30001), none},
        {"new file ends two bytes after the text", old_at_edge, old_at_edge.substr(0, 30002), 29981},
        {"new file is cut inside the text", old_at_block_edge, old_at_block_edge.substr(0, block), none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_NE(scanned_position(r.earlier), none);
        const long position = scanned_position(r.later);
        EXPECT_EQ(position, r.position);
        EXPECT_EQ(b_size, r.later.size());
        if (r.position != none) expect_text_at(r.position, r.later);
    }
}

// Random bytes that are mostly digits, separators and spaces, so that near matches are common,
// with texts planted at random places: overlapping, at the very end, cut off by the end.
std::string random_bytes(std::mt19937& random, std::size_t size) {
    static constexpr char near_pattern[] = "0123456789012345:- ";
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::size_t> near(0, sizeof near_pattern - 2);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = kind(random) < 7 ? near_pattern[near(random)] : static_cast<char>(byte(random));
    }
    return bytes;
}

std::string random_text(std::mt19937& random) {
    std::uniform_int_distribution<int> digit('0', '9');
    std::uniform_int_distribution<int> dash(0, 1);
    std::string text = "dddd-dd-dd dd-dd-dd";
    for (char& c : text) {
        if (c == 'd') c = static_cast<char>(digit(random));
        else if (c == '-') c = dash(random) ? '-' : ':';
    }
    return text;
}

void plant_texts(std::mt19937& random, std::string& bytes, int count,
                 const std::vector<std::size_t>& favoured_positions) {
    if (bytes.empty()) return;
    for (int i = 0; i < count; ++i) {
        std::size_t position = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
        if (!favoured_positions.empty() && std::uniform_int_distribution<int>(0, 1)(random) == 1) {
            position = favoured_positions[std::uniform_int_distribution<std::size_t>(
                0, favoured_positions.size() - 1)(random)];
        }
        if (position >= bytes.size()) continue;
        const std::string text = random_text(random);
        bytes.replace(position, std::min(text.size(), bytes.size() - position), text, 0,
                      std::min(text.size(), bytes.size() - position));
    }
}

TEST(CaptureDate, FastScanAgreesWithPlainScan) {
    std::mt19937 random(20230610);
    std::uniform_int_distribution<int> texts(0, 4);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t limit = round % 1000 == 0 ? read_size : round % 10 == 0 ? 3000 : 80;
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, limit)(random);
        std::string bytes = random_bytes(random, size);
        std::vector<std::size_t> favoured;
        for (std::size_t back = 17; back <= 24 && back <= size; ++back) favoured.push_back(size - back);
        if (size > 40) favoured.insert(favoured.end(), {0, 17, 18, 19, 20});
        plant_texts(random, bytes, texts(random), favoured);

        // An allocation of exactly size bytes, so that a read past the end is caught by the
        // address sanitizer.
        const std::unique_ptr<char[]> exact(new char[size]);
        std::memcpy(exact.get(), bytes.data(), size);
        const std::optional<std::size_t> plain = find_date_plain(exact.get(), size);
        SCOPED_TRACE(testing::Message() << "round " << round << ", size " << size);
        ASSERT_EQ(find_date(exact.get(), size), plain);

        // Scanning a prefix first and then the whole, as the two-step read does, changes nothing.
        const std::size_t prefix = std::uniform_int_distribution<std::size_t>(0, size)(random);
        date_scan scan;
        continue_date_scan(exact.get(), prefix, scan);
        continue_date_scan(exact.get(), size, scan);
        ASSERT_EQ(scan.matches == 0 ? std::nullopt : std::optional<std::size_t>(scan.latest), plain);
    }
}

// The fast scan passes over a run of positions when four bytes ahead of them cannot belong to a
// text, and groups such runs by four. Each text and each pair of texts is planted at every
// position of buffers of every size up to a few groups, in a filler whose bytes no text holds and
// in one whose bytes all lie in the range that text bytes share, and the scan is also resumed
// from prefixes that end around the texts. Each buffer is an allocation of exactly its size, so
// that a read past the end is caught by the address sanitizer.
TEST(CaptureDate, FastScanFindsTextsAtEveryPlaceOfItsSteps) {
    constexpr char fillers[] = {'x', '.'};
    constexpr std::size_t gaps[] = {0, 17, 18, 19, 47};  // 0: one text only
    constexpr std::size_t prefix_steps[] = {0, 1, 18, 19, 20, 21, 40};
    for (const char filler : fillers) {
        for (std::size_t size = 19; size <= 210; ++size) {
            for (std::size_t first = 0; first + 19 <= size; ++first) {
                for (const std::size_t gap : gaps) {
                    const std::size_t second = first + gap;
                    if (gap != 0 && second + 19 > size) continue;
                    std::string bytes(size, filler);
                    bytes.replace(first, 19, text_a);
                    if (gap != 0) bytes.replace(second, 19, "2021-02-03 04-05-06");
                    const std::unique_ptr<char[]> exact(new char[size]);
                    std::memcpy(exact.get(), bytes.data(), size);
                    const std::optional<std::size_t> plain = find_date_plain(exact.get(), size);
                    SCOPED_TRACE(testing::Message() << "filler " << filler << ", size " << size << ", texts at "
                                                    << first << " and " << second);
                    ASSERT_EQ(find_date(exact.get(), size), plain);
                    for (const std::size_t step : prefix_steps) {
                        const std::size_t prefix = std::min(first + step, size);
                        date_scan scan;
                        continue_date_scan(exact.get(), prefix, scan);
                        continue_date_scan(exact.get(), size, scan);
                        ASSERT_EQ(scan.matches == 0 ? std::nullopt : std::optional<std::size_t>(scan.latest),
                                  plain)
                            << "resumed after " << prefix;
                    }
                }
            }
        }
    }
}

// An input over bytes held in memory, which delivers at most piece bytes per read call, fails
// with a read error once fail_at bytes have been delivered (on every later call too, unless
// fail_once), and counts what it delivered.
struct fake_input {
    const std::string* bytes = nullptr;
    std::size_t position = 0;
    std::size_t piece = std::numeric_limits<std::size_t>::max();
    std::size_t fail_at = std::numeric_limits<std::size_t>::max();
    bool fail_once = false;
};

// The fake input that fake_read reads, the one a reader made by fake_reader stands for.
fake_input* current_fake = nullptr;

long fake_read(int, void* out, std::size_t count) {
    fake_input& input = *current_fake;
    if (input.position >= input.fail_at) {
        if (input.fail_once) input.fail_at = std::numeric_limits<std::size_t>::max();
        errno = EIO;
        return -1;
    }
    const std::size_t n =
        std::min({count, input.piece, input.bytes->size() - input.position, input.fail_at - input.position});
    std::memcpy(out, input.bytes->data() + input.position, n);
    input.position += n;
    return static_cast<long>(n);
}

frame::reader fake_reader(fake_input& input) {
    current_fake = &input;
    return {-1, false, false, fake_read};
}

// What one read of read_size bytes and the position-by-position scan give for the same input.
struct one_read_result {
    std::size_t count = 0;
    long position = none;
    std::string text;
};

// One read stops at the end of the input, at read_size bytes or at the first read error, however
// the input delivers its bytes.
one_read_result one_read(const fake_input& input) {
    const std::string& bytes = *input.bytes;
    one_read_result result;
    result.count = std::min({bytes.size(), read_size, input.fail_at});
    if (result.count < 2 || (bytes[1] & 1) != 0) return result;
    if (const std::optional<std::size_t> found = find_date_plain(bytes.data(), result.count)) {
        result.position = static_cast<long>(*found);
        result.text.assign(bytes.data() + *found, 19);
    }
    return result;
}

// Whether the first block alone fixes the result: a refused second byte, or two matches in it.
bool is_settled_by_first_block(const std::string& bytes, std::size_t count) {
    if (count < block) return false;
    if ((bytes[1] & 1) != 0) return true;
    int matches = 0;
    for (std::size_t j = 0; j + 20 < block; ++j) matches += is_date_at(bytes.data() + j);
    return matches >= 2;
}

TEST(CaptureDate, TwoStepReadAgreesWithOneRead) {
    std::mt19937 random(4096);
    const std::size_t sizes[] = {
        0,         1,      2,         19,        20,         21,         block - 21, block - 20,    block - 19,
        block - 1, block,  block + 1, block + 2, block + 20, block + 21, 2 * block,  3 * block + 7, 99999,
        100000,    100001, 120000};
    std::vector<std::size_t> favoured;
    for (std::size_t p = block - 30; p <= block + 5; ++p) favoured.push_back(p);
    // Around the edges between the pieces in which the rest is read.
    for (std::size_t edge = block + rest_piece_size; edge < read_size; edge += rest_piece_size) {
        for (std::size_t p = edge - 22; p <= edge + 2; ++p) favoured.push_back(p);
    }
    for (int round = 0; round < 3000; ++round) {
        std::size_t size = sizes[round % std::size(sizes)];
        if (round % 3 == 0) size = std::uniform_int_distribution<std::size_t>(0, 3 * block)(random);
        if (round % 10 == 0) size = std::uniform_int_distribution<std::size_t>(0, read_size + 100)(random);
        std::string bytes = random_bytes(random, size);
        plant_texts(random, bytes, std::uniform_int_distribution<int>(0, 3)(random), favoured);
        plant_texts(random, bytes, std::uniform_int_distribution<int>(0, 1)(random),
                    {block - 21, block - 20, block - 19});
        if (size > 1 && std::uniform_int_distribution<int>(0, 7)(random) != 0) bytes[1] = '\xD8';

        fake_input input;
        input.bytes = &bytes;
        const char* kind = "";
        frame::reader reader;
        switch (round % 4) {
        case 0:
            kind = "a file, as an operand";
            reader = file_reader(bytes);
            break;
        case 1:
            kind = "a file as standard input, which always gives up one full read";
            reader = file_reader(bytes, true);
            break;
        case 2:
            kind = "a pipe, which delivers what it holds, often less than asked for";
            input.piece = std::uniform_int_distribution<std::size_t>(1, 5000)(random);
            reader = fake_reader(input);
            break;
        default:
            kind = "a read error";
            input.fail_at = round % 8 == 3 ? block : std::uniform_int_distribution<std::size_t>(0, size)(random);
            reader = fake_reader(input);
            break;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", size " << size << ", " << kind);
        ASSERT_TRUE(reader.descriptor >= 0 || reader.read == fake_read);
        const one_read_result expected = one_read(input);
        const char* text = date_string(reader);
        // Of a file, only what went into buff has been taken from it.
        if (round % 4 < 2) {
            EXPECT_EQ(position_of(reader), static_cast<long>(b_size));
            frame::close_reader(reader);
        }

        ASSERT_EQ(offset_of(text), expected.position);
        if (text != nullptr) {
            EXPECT_EQ(std::string(text), expected.text);
            EXPECT_GE(b_size, static_cast<std::size_t>(expected.position) + 21);
        }
        const bool settled = is_settled_by_first_block(bytes, expected.count) && round % 4 != 1;
        EXPECT_EQ(b_size, settled ? block : expected.count);
        if (round % 4 == 3) {
            EXPECT_EQ(input.position, b_size);
        }
    }
}

TEST(CaptureDate, DateStringReadsOnlyWhatTheResultNeeds) {
    const std::string t = text_a;
    struct row {
        const char* label;
        std::string bytes;
        std::size_t fail_at;
        long position;
        std::size_t read;
        bool fail_once = false;
    };
    constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
    std::string odd = file_with(150000, {{300, t}, {600, t}});
    odd[1] = '\xE1';
    const row rows[] = {
        {"both texts in the first block", file_with(150000, {{300, t}, {600, t}}), never, 600, block},
        {"a refused second byte", odd, never, none, block},
        {"one text in the first block", file_with(150000, {{300, t}}), never, 300, read_size},
        {"the second text ends at the block edge", file_with(150000, {{300, t}, {block - 21, t}}), never,
         static_cast<long>(block - 21), block},
        {"the second text needs a byte beyond the block", file_with(150000, {{300, t}, {block - 20, t}}), never,
         static_cast<long>(block - 20), read_size},
        {"a text straddling the block edge", file_with(150000, {{block - 10, t}}), never,
         static_cast<long>(block - 10), read_size},
        {"no text", file_with(150000, {}), never, none, read_size},
        {"a short file", file_with(3000, {{300, t}}), never, 300, 3000},
        {"a file of exactly the block size", file_with(block, {{block - 21, t}}), never,
         static_cast<long>(block - 21), block},
        {"a read error inside the first block", file_with(150000, {{100, t}, {3000, t}}), 2000, 100, 2000},
        {"a read error right after the first block", file_with(150000, {{100, t}, {5000, t}}), block, 100, block},
        // One read of read_size would have stopped at the error too, and read no further.
        {"a passing read error inside the first block", file_with(150000, {{100, t}, {3000, t}}), 2000, 100, 2000,
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        fake_input input;
        input.bytes = &r.bytes;
        input.fail_at = r.fail_at;
        input.fail_once = r.fail_once;
        frame::reader reader = fake_reader(input);
        const char* text = date_string(reader);
        EXPECT_EQ(offset_of(text), r.position);
        EXPECT_EQ(input.position, r.read);
        EXPECT_EQ(b_size, r.read);
        if (r.position != none) expect_text_at(r.position, r.bytes);
    }
}

TEST(CaptureDate, DateStringFindsTheTextsAcrossThePiecesOfTheRest) {
    const std::string t = text_a;
    const std::string u = "2021-02-03 04-05-06";
    // Two texts that share two digits: the second begins 17 bytes after the first.
    const std::string overlapping = "2020:01:02 10:11:2020:01:02 10:11:12";
    const std::string second_of_overlapping = overlapping.substr(17);
    // The first piece begins after the first block, each next one where the one before ended.
    constexpr std::size_t edge = block + rest_piece_size;
    constexpr std::size_t edge_2 = block + 2 * rest_piece_size;
    static_assert(edge_2 + 100 < read_size);
    struct row {
        const char* label;
        std::string bytes;
        long position;
        const std::string* text;
    };
    const row rows[] = {
        {"the only text, in the first piece", file_with(150000, {{block + 100, t}}),
         static_cast<long>(block + 100), &t},
        {"the only text, straddling the edge of two pieces", file_with(150000, {{edge - 10, t}}),
         static_cast<long>(edge - 10), &t},
        {"the only text, ending one byte before an edge", file_with(150000, {{edge - 21, t}}),
         static_cast<long>(edge - 21), &t},
        {"the only text, ending right before an edge", file_with(150000, {{edge - 20, t}}),
         static_cast<long>(edge - 20), &t},
        {"the only text, in the last piece", file_with(150000, {{99900, t}}), 99900, &t},
        {"one text in the first block, the second in the third piece",
         file_with(150000, {{300, t}, {edge_2 + 50, u}}), static_cast<long>(edge_2 + 50), &u},
        {"one text in the first piece, the second in the third",
         file_with(150000, {{block + 5, t}, {edge_2 + 50, u}}), static_cast<long>(edge_2 + 50), &u},
        {"two texts in the first piece, a third later",
         file_with(150000, {{block + 5, u}, {block + 40, t}, {edge_2, u}}), static_cast<long>(block + 40), &t},
        {"one text in a piece, a short file", file_with(edge + 300, {{edge + 100, u}}),
         static_cast<long>(edge + 100), &u},
        {"a text cut off by the end of a short file", file_with(edge + 110, {{edge + 100, u}}), none, nullptr},
        // The last position a piece tests is not tested again in the next one: counted twice, the
        // text there would be taken for the second.
        {"a text ending one byte before the first edge, a second later",
         file_with(150000, {{edge - 21, t}, {edge_2 + 50, u}}), static_cast<long>(edge_2 + 50), &u},
        {"a text ending one byte before the second edge, a second later",
         file_with(150000, {{edge_2 - 21, t}, {99900, u}}), 99900, &u},
        {"two texts sharing two digits across an edge", file_with(150000, {{edge - 21, overlapping}}),
         static_cast<long>(edge - 4), &second_of_overlapping},
        {"a file that ends at an edge, its text in the piece before", file_with(edge, {{edge - 100, u}}),
         static_cast<long>(edge - 100), &u},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const long position = scanned_position(r.bytes);
        EXPECT_EQ(position, r.position);
        EXPECT_EQ(b_size, std::min(r.bytes.size(), read_size));
        if (r.position != none) {
            expect_text_at(r.position, r.bytes);
            EXPECT_EQ(std::string(last_text), *r.text);
        }
    }
}

#if !defined(_WIN32)

TEST(CaptureDate, TwoStepReadFromAPipeGivesTheTextsOfOneRead) {
    // The reading end is closed before the writer is done with the longer inputs.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string t = text_a;
    struct row {
        const char* label;
        std::string bytes;
        long position;
    };
    const row rows[] = {
        {"a short input", file_with(100, {{5, t}, {40, t}}), 40},
        {"exactly the block size", file_with(block, {{block - 21, t}}), static_cast<long>(block - 21)},
        {"a text straddling the block edge", file_with(150000, {{block - 10, t}}), static_cast<long>(block - 10)},
        {"a second text that needs bytes beyond the block",
         file_with(150000, {{100, t}, {block - 20, "2021-02-03 04-05-06"}}), static_cast<long>(block - 20)},
        {"a text near the end of the 100000 bytes", file_with(150000, {{99979, t}}), 99979},
        {"no text", file_with(150000, {}), none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // Written in pieces that do not line up with the block, as a pipe from another program.
        std::thread writer([&r, fd = ends[1]] {
            for (std::size_t done = 0; done < r.bytes.size();) {
                const std::size_t piece = std::min<std::size_t>(1000, r.bytes.size() - done);
                const ssize_t written = write(fd, r.bytes.data() + done, piece);
                if (written <= 0) break;
                done += static_cast<std::size_t>(written);
            }
            close(fd);
        });
        frame::reader reader{ends[0], false, false, frame::platform_read};
        const char* text = date_string(reader);
        frame::close_reader(reader);
        writer.join();
        EXPECT_EQ(offset_of(text), r.position);
        if (r.position != none) expect_text_at(r.position, r.bytes);
    }
}

#else

TEST(CaptureDate, TwoStepReadFromAPipeGivesTheTextsOfOneRead) { GTEST_SKIP() << "the writer needs POSIX pipes"; }

#endif

}  // namespace
}  // namespace stampix
