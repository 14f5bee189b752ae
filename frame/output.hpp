// Standard output of the per-file path: lines copied into one buffer, written when it is full.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace frame {

// The size of the buffer that holds what standard output has not been given yet.
constexpr std::size_t output_buffer_size = 64 * 1024;

// The buffer and how much of it is in use, in the header only so that put_output can be inline.
namespace output_detail {
extern char bytes[output_buffer_size];
extern std::size_t length;
void put_in_pieces(std::string_view text);
}  // namespace output_detail

// Appends text to what standard output is to receive; whenever the buffer is full, writes it.
// Inline: a listing line is put together from ten pieces.
inline void put_output(std::string_view text) {
    if (text.size() > output_buffer_size - output_detail::length) return output_detail::put_in_pieces(text);
    std::memcpy(output_detail::bytes + output_detail::length, text.data(), text.size());
    output_detail::length += text.size();
}

// Appends value in decimal, as "%u" writes it.
void put_output_number(unsigned value);

// Ends a line with "\n". When standard output is a terminal (a Windows console too), the line
// is written at once, as a line-buffered stream would write it.
void end_output_line();

// Writes what the buffer holds to standard output and empties it. When standard output does not
// take it all, the rest is dropped and the process ends through exit_with_write_error.
void flush_output();

// What the buffer holds and has not written yet, and dropping it unwritten: for tests that look
// at the lines a handler made.
std::string_view pending_output();
void discard_pending_output();

}  // namespace frame
