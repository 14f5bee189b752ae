// Fuzz target of the capture date scan: the fast scan, the plain one and the stream read agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "fuzz/fuzz_input.hpp"
#include "stampix/capture_date.hpp"

namespace {

constexpr std::size_t text_length = fuzz::date_text_length;
// A text counts only with two more bytes after it within the bytes scanned.
constexpr std::size_t bytes_after_text = 2;

// The chosen text, worked out from its definition: the second match if there are two, else the
// only one, among the positions that leave room for the text and two more bytes.
std::optional<std::size_t> expected_date(const char* bytes, std::size_t size) {
    std::optional<std::size_t> first;
    for (std::size_t j = 0; j + text_length + bytes_after_text <= size; ++j) {
        if (!fuzz::is_date_pattern_at(bytes + j)) continue;
        if (first) return j;
        first = j;
    }
    return first;
}

// The scan in two steps, as a read in two blocks makes it: first over split bytes, then on over
// all of them. Positions tested in the first step are not tested again.
std::optional<std::size_t> resumed_date(const char* bytes, std::size_t split, std::size_t size) {
    stampix::date_scan scan;
    stampix::continue_date_scan(bytes, split, scan);
    if (scan.matches < 2) stampix::continue_date_scan(bytes, size, scan);
    if (scan.matches == 0) return std::nullopt;
    return scan.latest;
}

// The bytes that memory_read hands out, how many of them it has, and the most it gives a call (a
// pipe gives what its writer has written so far).
const char* memory_bytes = nullptr;
std::size_t memory_left = 0;
std::size_t memory_piece = 0;

// A read of an input that holds exactly the bytes in memory, for the reader.
long memory_read(int, void* into, std::size_t count) {
    if (count > memory_piece) count = memory_piece;
    const std::size_t n = count < memory_left ? count : memory_left;
    std::memcpy(into, memory_bytes, n);
    memory_bytes += n;
    memory_left -= n;
    return static_cast<long>(n);
}

// The most a read gives, chosen by the input's size: all that is asked for, or short counts around
// the block and the pieces.
constexpr std::size_t read_pieces[] = {SIZE_MAX, 1, 4095, 4097, 32767, 32769, 40000};

// date_string over an input that holds exactly the bytes, read in whole or in short counts, as an
// operand or as standard input: it refuses an odd second byte, scans at most read_size bytes and
// ends its text with a NUL in buff; what buff held before plays no part; standard input gives up
// what one read of read_size takes, no more and no less.
void check_date_string(const fuzz::exact_bytes& input) {
    const std::size_t size = input.size();
    if (size == 0) return;
    memory_bytes = input.data();
    memory_left = size;
    memory_piece = read_pieces[size % std::size(read_pieces)];
    const bool standard_input = size / std::size(read_pieces) % 2 == 1;
    frame::reader reader{-1, standard_input, false, memory_read};
    const char* text = stampix::date_string(reader);

    const std::size_t scanned = size < stampix::read_size ? size : stampix::read_size;
    if (standard_input) {
        fuzz::require(size - memory_left == scanned, "standard input gives up what one read takes");
    }
    std::optional<std::size_t> expected;
    if (size >= 2 && (input.data()[1] & 1) == 0) expected = expected_date(input.data(), scanned);
    if (!expected) {
        fuzz::require(text == nullptr, "date_string finds no text where there is none");
        return;
    }
    fuzz::require(text != nullptr && stampix::text_offset == *expected, "date_string returns the chosen text");
    fuzz::require(text >= stampix::buff.data() && text + text_length < stampix::buff.data() + stampix::buff.size(),
                  "the text lies in buff");
    fuzz::require(std::memcmp(text, input.data() + *expected, text_length) == 0,
                  "date_string returns the file's own bytes");
    fuzz::require(text[text_length] == '\0', "the text is ended by a NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::exact_bytes input(data, size);
    const char* bytes = input.data();

    const std::optional<std::size_t> expected = expected_date(bytes, size);
    fuzz::require(stampix::find_date_plain(bytes, size) == expected, "the plain scan picks the chosen text");
    fuzz::require(stampix::find_date(bytes, size) == expected, "the fast scan agrees with the plain one");
    if (expected) {
        fuzz::require(*expected + text_length + bytes_after_text <= size, "two bytes follow the text");
        fuzz::require(stampix::is_date_at(bytes + *expected) == 1, "is_date_at accepts the chosen text");
    }

    // Split points: the middle, one on each side of it, and the first block of date_string.
    const std::size_t splits[] = {size / 2, size / 2 + 1, size / 2 - (size > 0 ? 1 : 0),
                                  stampix::first_block_size};
    for (const std::size_t split : splits) {
        if (split > size) continue;
        fuzz::require(resumed_date(bytes, split, size) == expected, "a resumed scan agrees with one pass");
    }

    check_date_string(input);
    return 0;
}
