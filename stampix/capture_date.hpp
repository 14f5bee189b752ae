// The capture date scan: finds the date-time text near the start of a photograph file.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "frame/reader.hpp"

namespace stampix {

// How much of a file the scan may read.
constexpr std::size_t read_size = 100000;

// The size of the first read of date_string. The rest of read_size is read only when the texts in
// this block do not settle the result.
constexpr std::size_t first_block_size = 4096;

// The rest of read_size comes in pieces of this size, each read into one window of buff that
// follows the first block, so that a file without a date in its first block touches 10 pages of
// buff and not all 25 (measured: pieces of 16 KiB made such files some 15 % slower, of 32 KiB 3 %).
constexpr std::size_t rest_piece_size = 32768;

// The read buffer, reused by every file. The first block of the current file stands at its own
// offset; the bytes after it come one piece at a time into the window, which also keeps the last
// bytes of the piece before (the positions not tested yet) and, when a piece goes by, the one text
// found so far. b_size counts the bytes read of the current file. On a page boundary, so that the
// block and each piece fill whole pages, which the system copies into fastest.
alignas(4096) inline std::array<char, read_size> buff{};
inline std::size_t b_size = 0;

// The offset in the file of the text that date_string returned last.
inline std::size_t text_offset = 0;

// Returns 1 for ":" and "-", else 0.
int is_date_item_separator(char c);

// Returns 1 when the 19 bytes from bytes on form the date-time pattern, else 0. Reads them from
// left to right and stops at the first that does not fit.
int is_date_at(const char* bytes);

// Returns 1 when the 19 bytes of buff from position on form the date-time pattern, else 0.
int date_at_pos(std::size_t position);

// How far a scan over a growing run of bytes has come: the first position not yet tested, the
// number of matches found so far (it stops at 2) and the position of the latest one.
struct date_scan {
    std::size_t next = 0;
    int matches = 0;
    std::size_t latest = 0;
};

// Tests the positions from scan.next on while position + 20 < size, until the second match, and
// records in scan what it found. Reads none of the bytes at or beyond size.
void continue_date_scan(const char* bytes, std::size_t size, date_scan& scan);

// Returns the position of the chosen date-time text in the size bytes from bytes: the second
// match, or else the only one; std::nullopt when there is none. Reads nothing at or beyond size.
std::optional<std::size_t> find_date(const char* bytes, std::size_t size);

// Returns what find_date returns, found by testing every position in turn.
std::optional<std::size_t> find_date_plain(const char* bytes, std::size_t size);

// Reads the start of input into buff and returns the chosen date-time text inside buff, ended by a
// NUL, or nullptr when there is none; text_offset tells where it stood in the file. Reads at most
// read_size bytes; the input is left open.
char* date_string(frame::reader& input);

}  // namespace stampix
