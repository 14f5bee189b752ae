// Texts for the listing lines that a shell runs, written into fixed buffers.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace stampix {

// Appends bytes to the text of length bytes held in out and terminates it, moving length on.
// Returns 1, or 0 and leaves out and length as they were when the bytes and the terminator do
// not fit. Inline: a new name is put together from a dozen short pieces.
inline int append_bytes(std::span<char> out, std::size_t& length, std::string_view bytes) {
    if (length >= out.size() || bytes.size() >= out.size() - length) return 0;
    std::memcpy(out.data() + length, bytes.data(), bytes.size());
    length += bytes.size();
    out[length] = '\0';
    return 1;
}

// Returns the room, terminator included, that escaped_for_shell needs at most for a text of
// length bytes.
constexpr std::size_t shell_text_size(std::size_t length) {
    // "./" for a leading "-"; a byte of 128 or more and a special character after it become at
    // most 5 bytes (a digit after it, 4), every other byte at most 2.
    return 2 + (5 * length + 1) / 2 + 1;
}

// Writes text into out as it goes between the double quotes of a line that a shell runs, so that
// the shell reads back exactly the bytes of text, also in a locale whose characters have two
// bytes: "./" before a leading "-", a backslash before each of '"', "\", "$" and "`", and before
// such a backslash or a digit that follows a byte of 128 or more, '""'. A text without those four
// characters, and without a digit right after a byte of 128 or more, is written as it is. On
// Windows the line is for a batch file that cmd runs, where only "%" has a meaning between double
// quotes: each "%" is written twice and nothing else changes. Returns 1, or 0 when the result does
// not fit.
int escaped_for_shell(const char* text, std::span<char> out);

}  // namespace stampix
