// The capture date scan: reads the first bytes of a file and picks its date-time text.
#include "stampix/capture_date.hpp"

#include <cstring>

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

// Tested by value: a byte with its high bit set is never a digit, whatever the sign of char.
int is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int is_date_item_separator(char c) { return c == ':' || c == '-'; }

int is_date_at(const char* bytes) {
    for (std::size_t i = 0; i < date_length; ++i) {
        const char kind = date_pattern[i];
        const char c = bytes[i];
        const int fits = kind == 'd' ? is_digit(c) : kind == '-' ? is_date_item_separator(c) : c == ' ';
        if (!fits) return 0;
    }
    return 1;
}

int date_at_pos(std::size_t position) { return is_date_at(buff.data() + position); }

void continue_date_scan(const char* bytes, std::size_t size, date_scan& scan) {
    // Positions below end are those with position + 20 < size.
    if (size <= scan_margin) return;
    const std::size_t end = size - scan_margin;
    std::size_t j = scan.next;
    while (scan.matches < 2 && j < end) {
        // Every text has a space at offset 10, so only positions 10 before a space can hold one;
        // the search stops at the space of the last position, 11 bytes before size.
        const void* space = std::memchr(bytes + j + space_offset, ' ', end - j);
        if (space == nullptr) {
            j = end;
            break;
        }
        j = static_cast<std::size_t>(static_cast<const char*>(space) - bytes) - space_offset;
        if (is_date_at(bytes + j)) {
            ++scan.matches;
            scan.latest = j;
        }
        // On by one after a match as well: a text may share its last digits with the next one.
        ++j;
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

char* date_string(std::FILE* stream) {
    // A camera file has both of its texts within its first few hundred bytes, so one page usually
    // settles the result; the rest is read only when it does not. The first block ends the read
    // when it comes back short, as one read of read_size would have ended there too.
    b_size = std::fread(buff.data(), 1, first_block_size, stream);
    if (b_size < 2) return nullptr;
    if (buff[1] & 1) return nullptr;

    date_scan scan;
    continue_date_scan(buff.data(), b_size, scan);
    if (scan.matches < 2 && b_size == first_block_size) {
        b_size += std::fread(buff.data() + b_size, 1, read_size - b_size, stream);
        continue_date_scan(buff.data(), b_size, scan);
    }
    if (scan.matches == 0) return nullptr;

    buff[scan.latest + date_length] = '\0';
    return buff.data() + scan.latest;
}

}  // namespace stampix
