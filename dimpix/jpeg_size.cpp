// The JPEG frame size scan: one read, the start-of-image check and the marker walk.
#include "dimpix/jpeg_size.hpp"

#include <limits.h>

#include <cerrno>

namespace dimpix {
namespace {

constexpr unsigned char marker_prefix = 0xFF;
constexpr unsigned char start_of_image = 0xD8;
constexpr unsigned char end_of_image = 0xD9;
constexpr unsigned char baseline_frame = 0xC0;

constexpr char size_line_format[] = "%s: height x width = %d x %d\n";

unsigned two_byte_field(const unsigned char* bytes, std::size_t at) { return bytes[at] * 256u + bytes[at + 1]; }

// What process hands the walk, so that each frame found is printed under the file's name.
struct size_report {
    const char* name;
};

void print_reported_size(void* report, std::size_t c) { print_size(static_cast<size_report*>(report)->name, c); }

}  // namespace

void walk_markers(const unsigned char* bytes, std::size_t size, frame_found on_frame, void* context) {
    // Every code but the end of image is taken to carry a length, including the start of scan, so
    // the walk jumps on through entropy-coded data instead of searching it; each step moves on by
    // at least one byte, and every read is checked against size first.
    std::size_t position = 2;
    while (position < size) {
        while (position < size && bytes[position] == marker_prefix) ++position;
        if (position == size) return;
        const std::size_t c = position;
        if (bytes[c] == end_of_image) return;
        if (bytes[c] == baseline_frame) {
            if (c + 7 >= size) return;
            on_frame(context, c);
        }
        if (c + 2 >= size) return;
        position = c + 1 + two_byte_field(bytes, c + 1);
    }
}

void print_size(const char* name, std::size_t c) {
    const int height = static_cast<int>(two_byte_field(buff.data(), c + 4));
    const int width = static_cast<int>(two_byte_field(buff.data(), c + 6));
    // On a terminal the name is shown with "?" for control bytes. An operand that could be opened
    // is shorter than the longest path the system takes, so the buffer holds it whole.
    char safe_name[PATH_MAX];
    if (frame::output_to_terminal) name = frame::terminal_safe(name, safe_name, sizeof safe_name);
    if (std::printf(size_line_format, name, height, width) < 0) frame::exit_with_write_error(errno);
}

void process(const char* name, std::FILE* stream) {
    // One request for the whole buffer: a short count means end of input or a read error alike.
    b_size = std::fread(buff.data(), 1, read_size, stream);
    if (b_size < 2) return;
    if (buff[0] != marker_prefix || buff[1] != start_of_image) return;
    size_report report{name};
    walk_markers(buff.data(), b_size, print_reported_size, &report);
}

}  // namespace dimpix
