// The capture date scan: finds the date-time text near the start of a photograph file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

namespace stampix {

// How much of a file the scan may read.
constexpr std::size_t read_size = 100000;

// The read buffer, reused by every file; only its first b_size bytes belong to the current file.
inline std::array<char, read_size> buff{};
inline std::size_t b_size = 0;

// Returns 1 for ":" and "-", else 0.
int is_date_item_separator(char c);

// Returns 1 when the 19 bytes of buff from position on form the date-time pattern, else 0.
int date_at_pos(std::size_t position);

// Reads the start of stream into buff and returns the chosen date-time text inside buff, ended by a
// NUL, or nullptr when there is none. The stream is left open.
char* date_string(std::FILE* stream);

}  // namespace stampix
