// Standard output of the per-file path: one buffer, filled by copying, written by the system call.
#include "frame/output.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/frame.hpp"

namespace frame {

namespace output_detail {
char bytes[output_buffer_size];
std::size_t length = 0;
}  // namespace output_detail

namespace {

char (&output_bytes)[output_buffer_size] = output_detail::bytes;
std::size_t& output_length = output_detail::length;

#if defined(_WIN32)

constexpr char counted_text_format[] = "%.*s";

// Through the C runtime, whose standard output writes CR LF for each line end, and through the
// console's wide-character interface where standard output is a console. A line holds no NUL.
bool written_to_standard_output(const char* bytes, std::size_t length) {
    // Flushed at once, so that what follows on standard error comes after it.
    return print(stdout, counted_text_format, static_cast<int>(length), bytes) >= 0 && std::fflush(stdout) == 0;
}

#else

bool written_to_standard_output(const char* bytes, std::size_t length) {
    // Whatever went through stdio to standard output (a print) goes first.
    if (stdio_output_used && std::fflush(stdout) != 0) return false;
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

#endif

}  // namespace

void output_detail::put_in_pieces(std::string_view text) {
    while (text.size() > sizeof output_bytes - output_length) {
        const std::size_t room = sizeof output_bytes - output_length;
        std::memcpy(output_bytes + output_length, text.data(), room);
        output_length += room;
        text.remove_prefix(room);
        flush_output();
    }
    std::memcpy(output_bytes + output_length, text.data(), text.size());
    output_length += text.size();
}

void put_output_number(unsigned value) {
    // Room for the 10 digits of any 32-bit value.
    char digits[10];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put_output({first, static_cast<std::size_t>(digits + sizeof digits - first)});
}

void end_output_line() {
    put_output("\n");
    if (output_to_terminal || output_to_console) flush_output();
}

void flush_output() {
    const std::size_t length = output_length;
    // Emptied first: the message about a failed write flushes this buffer too, and must find it empty.
    output_length = 0;
    if (length > 0 && !written_to_standard_output(output_bytes, length)) exit_with_write_error(errno);
}

std::string_view pending_output() { return {output_bytes, output_length}; }

void discard_pending_output() { output_length = 0; }

}  // namespace frame
