// The capture date scan: reads the first bytes of a file and picks its date-time text.
#include "stampix/capture_date.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

namespace stampix {

namespace {

// The layout of a date-time text, one character per byte: "d" a digit, "-" a date item
// separator, " " the space itself.
constexpr char date_pattern[] = "dddd-dd-dd dd-dd-dd";
constexpr std::size_t date_length = sizeof date_pattern - 1;
constexpr std::size_t space_offset = 10;

// A text counts only when two more bytes follow its 19 within the bytes read, so that the NUL put
// after the text always lands on a byte of the current file.
constexpr std::size_t bytes_after_text = 2;
constexpr std::size_t scan_margin = date_length + bytes_after_text - 1;

// The window for the pieces after the first block: the piece itself from piece_at on, a page
// after the block's, the last scan_margin bytes before it (the positions not tested yet) right
// before that, and after the piece room for a text found in an earlier piece, with its NUL.
constexpr std::size_t piece_at = 2 * first_block_size;
constexpr std::size_t kept_text_at = piece_at + rest_piece_size;
static_assert(piece_at - scan_margin >= first_block_size && kept_text_at + date_length + 1 <= read_size);

// The scan does not test every position. Every byte of a text (a digit, ":", "-" or the space)
// lies in 0x20 to 0x3F, the bytes whose top three bits are 001, and so do the four bytes of any
// sample: the bytes from a multiple of sample_stride on. A text that starts at position p holds
// the sample at the first multiple of the stride at or after p, since that lies at most 15
// positions on and its four bytes then end by offset 18. So when a sample has a byte outside
// 0x20 to 0x3F, none of the 16 positions up to it starts a text, and all 16 are passed over by
// one test; in compressed image data about one sample in 4000 passes it.
constexpr std::size_t sample_width = 4;
constexpr std::size_t sample_stride = date_length - sample_width + 1;
constexpr std::uint32_t top_bits = 0xE0E0E0E0u;
constexpr std::uint32_t top_bits_in_text = 0x20202020u;

// Returns 1 when each of the four bytes from four lies in 0x20 to 0x3F. The same mask stands in
// every byte of the word, so the byte order of the machine does not matter.
int may_lie_in_text(const char* four) {
    std::uint32_t word;
    std::memcpy(&word, four, sizeof word);
    return (word & top_bits) == top_bits_in_text;
}

// Tested by value: a byte with its high bit set is never a digit, whatever the sign of char.
constexpr int is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_separator(char c) { return c == ':' || c == '-'; }

}  // namespace

int is_date_item_separator(char c) { return is_separator(c) ? 1 : 0; }

namespace {

// Whether c fits the character of the layout at i, which the compiler knows.
constexpr bool fits(std::size_t i, char c) {
    const char kind = date_pattern[i];
    return kind == 'd' ? is_digit(c) != 0 : kind == '-' ? is_separator(c) : c == ' ';
}

// One test for each character of the layout, unrolled, from left to right, up to the first that
// does not fit.
template <std::size_t... i>
int fits_layout(const char* bytes, std::index_sequence<i...>) {
    return (fits(i, bytes[i]) && ...) ? 1 : 0;
}

}  // namespace

int is_date_at(const char* bytes) { return fits_layout(bytes, std::make_index_sequence<date_length>{}); }

int date_at_pos(std::size_t position) { return is_date_at(buff.data() + position); }

void continue_date_scan(const char* bytes, std::size_t size, date_scan& scan) {
    // Positions below end are those with position + 20 < size.
    if (size <= scan_margin) return;
    const std::size_t end = size - scan_margin;
    std::size_t j = scan.next;
    while (scan.matches < 2 && j < end) {
        // The sample that stands for j and for the positions after it up to the sample itself.
        std::size_t sample = (j + sample_stride - 1) / sample_stride * sample_stride;
        // Failing samples are passed over four at a time, as long as all the positions that the
        // four stand for lie below end.
        while (sample + 3 * sample_stride < end && !may_lie_in_text(bytes + sample) &&
               !may_lie_in_text(bytes + sample + sample_stride) &&
               !may_lie_in_text(bytes + sample + 2 * sample_stride) &&
               !may_lie_in_text(bytes + sample + 3 * sample_stride)) {
            sample += 4 * sample_stride;
        }
        // The positions before the ones this sample stands for went with the samples passed over.
        if (sample >= j + sample_stride) j = sample - (sample_stride - 1);
        // The sample lies at most a stride past end - 1, so its four bytes end before size - 1.
        const std::size_t last = sample < end ? sample : end - 1;
        if (may_lie_in_text(bytes + sample)) {
            // On by one after a match as well: a text may share its last digits with the next one.
            for (; j <= last; ++j) {
                // The space, the rarest byte of a text, is looked at first.
                if (bytes[j + space_offset] == ' ' && is_date_at(bytes + j)) {
                    ++scan.matches;
                    scan.latest = j;
                    if (scan.matches == 2) {
                        scan.next = j + 1;
                        return;
                    }
                }
            }
        }
        j = last + 1;
    }
    scan.next = j;
}

std::optional<std::size_t> find_date(const char* bytes, std::size_t size) {
    date_scan scan;
    continue_date_scan(bytes, size, scan);
    if (scan.matches == 0) return std::nullopt;
    return scan.latest;
}

std::optional<std::size_t> find_date_plain(const char* bytes, std::size_t size) {
    int matches = 0;
    std::size_t latest = 0;
    for (std::size_t j = 0; j + 20 < size && matches < 2; ++j) {
        if (is_date_at(bytes + j)) {
            ++matches;
            latest = j;
        }
    }
    if (matches == 0) return std::nullopt;
    return latest;
}

char* date_string(frame::reader& input) {
    // A camera file has both of its texts within its first few hundred bytes, so one page usually
    // settles the result; the rest is read only when it does not. The first block ends the read
    // when it comes back short, as one read of read_size would have ended there too.
    // While the files come from the disk, the advice keeps each from being read beyond the first
    // block, which usually settles it; a file in memory needs none. The first read gives it to the
    // first file that turns out not to be, after the kernel has begun reading ahead of that read.
    if (frame::reading_from_disk) frame::expect_reads_as_asked(input);
    b_size = frame::read_first_bytes(input, buff.data(), first_block_size);
    // A file whose second byte is odd is not searched at all.
    const bool refused = b_size < 2 || (buff[1] & 1) != 0;
    date_scan scan;
    if (!refused) continue_date_scan(buff.data(), b_size, scan);
    // The offset in the file of the piece that stands at piece_at.
    std::size_t offset_of_window = 0;
    // Standard input may be read on by whatever runs after this program, so it always gives up
    // exactly what one read of read_size would have taken from it.
    bool settled = refused || scan.matches == 2;
    if (b_size == first_block_size && (!settled || input.is_standard_input)) {
        // The pieces take up where the scan of the block stopped; the block itself stays in place.
        char* const piece = buff.data() + piece_at;
        std::memcpy(piece - scan_margin, buff.data() + b_size - scan_margin, scan_margin);
        if (!settled) scan.next = piece_at - scan_margin;
        for (;;) {
            offset_of_window = b_size;
            const std::size_t asked = read_size - b_size < rest_piece_size ? read_size - b_size : rest_piece_size;
            const std::size_t got = frame::read_bytes(input, piece, asked);
            b_size += got;
            if (!settled) {
                continue_date_scan(buff.data(), piece_at + got, scan);
                settled = scan.matches == 2;
            }
            // A piece that comes back short ends the read, as it would have ended one read.
            if (got < asked || b_size == read_size) break;
            // The next piece goes where this one is: the text chosen so far, when it lies in this
            // one, and the bytes not tested yet move out of the way first.
            if (scan.matches > 0 && scan.latest >= piece_at - scan_margin && scan.latest < kept_text_at) {
                std::memcpy(buff.data() + kept_text_at, buff.data() + scan.latest, date_length);
                text_offset = offset_of_window + scan.latest - piece_at;
                scan.latest = kept_text_at;
            }
            if (settled) continue;
            std::memcpy(piece - scan_margin, piece + got - scan_margin, scan_margin);
            scan.next = piece_at - scan_margin;
        }
    }
    if (refused || scan.matches == 0) return nullptr;

    if (scan.latest < first_block_size) text_offset = scan.latest;
    else if (scan.latest < kept_text_at) text_offset = offset_of_window + scan.latest - piece_at;
    buff[scan.latest + date_length] = '\0';
    return buff.data() + scan.latest;
}

}  // namespace stampix
