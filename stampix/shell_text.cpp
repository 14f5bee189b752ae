// Texts for the listing lines that a shell runs, written into fixed buffers.
#include "stampix/shell_text.hpp"

#include <cstring>

namespace stampix {
namespace {

// Inside double quotes a shell still gives these four their meaning; a backslash takes it away.
constexpr char shell_special_characters[] = "\"\\$`";
constexpr char shell_escape[] = "\\";
// Closes the quotes and opens them again, so that a backslash or a digit after a byte of 128 or
// more begins a character of its own in every charset whose characters can end in "\" or "`" or
// go on with a digit.
constexpr char quotes_closed_and_reopened[] = "\"\"";
// Written before a text that begins with "-", so that the command takes it as a name, not an option.
constexpr char option_guard[] = "./";
static_assert(shell_text_size(0) == sizeof option_guard - 1 + 1);

}  // namespace

#if defined(_WIN32)

// In a batch file "%%" stands for "%". A backslash is the path separator, a name cannot hold '"',
// and cmd's commands take their options after "/", so a leading "-" needs no guard.
int escaped_for_shell(const char* text, std::span<char> out) {
    constexpr char doubled_percent[] = "%%";
    std::size_t length = 0;
    if (out.empty()) return 0;
    out[0] = '\0';
    for (const char* c = text; *c != '\0'; ++c) {
        const std::string_view written = *c == '%' ? std::string_view(doubled_percent) : std::string_view(c, 1);
        if (!append_bytes(out, length, written)) return 0;
    }
    return 1;
}

#else

int escaped_for_shell(const char* text, std::span<char> out) {
    std::size_t length = 0;
    if (out.empty()) return 0;
    out[0] = '\0';
    if (text[0] == '-' && !append_bytes(out, length, option_guard)) return 0;
    unsigned char previous = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const bool special = std::strchr(shell_special_characters, *c) != nullptr;
        // In GB18030 a byte of 128 or more and a digit begin a character of four bytes, which a
        // shell could close with the quote that follows: the quotes are closed and opened again
        // between the two, so that the digit, after a '"', is a character of its own.
        const bool digit = *c >= '0' && *c <= '9';
        if (previous >= 0x80 && (special || digit) && !append_bytes(out, length, quotes_closed_and_reopened)) {
            return 0;
        }
        if (special && !append_bytes(out, length, shell_escape)) return 0;
        if (!append_bytes(out, length, std::string_view(c, 1))) return 0;
        previous = static_cast<unsigned char>(*c);
    }
    return 1;
}

#endif

}  // namespace stampix
