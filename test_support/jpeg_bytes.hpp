// JPEG bytes for the tests and the fuzz seeds, small enough to read in a test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>

#include "examples/jpeg_writer.hpp"

namespace tests {

// Returns the bytes of the given values, each 0 to 255.
inline std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text += static_cast<char>(value);
    return text;
}

using jpeg_writer::end_of_image;
using jpeg_writer::segment;
using jpeg_writer::start_of_image;

// Returns a start-of-frame segment with the given code, of three components.
inline std::string frame_segment(int code, unsigned height, unsigned width) {
    return segment(static_cast<unsigned>(code), jpeg_writer::frame_header(height, width));
}

// Returns a baseline start-of-frame segment of three components.
inline std::string baseline_frame(unsigned height, unsigned width) { return frame_segment(0xC0, height, width); }

// A start-of-scan header of three components; entropy-coded data follows it in a real file.
inline const std::string scan_header = segment(0xDA, jpeg_writer::scan_header());

// Returns a file that starts with FF D8 and whose baseline frame code lies at byte c, reached
// through APP2 segments and fill bytes, followed by zero bytes up to size bytes.
inline std::string frame_at(std::size_t c, unsigned height, unsigned width, std::size_t size) {
    std::string data = bytes({0xFF, 0xD8});
    std::size_t gap = c - 1 - data.size();
    while (gap >= 4) {
        const std::size_t take = std::min<std::size_t>(gap, 65537);
        data += segment(0xE2, std::string(take - 4, '\0'));
        gap -= take;
    }
    data += std::string(gap, '\xFF');
    data += baseline_frame(height, width);
    if (data.size() < size) data += std::string(size - data.size(), '\0');
    return data;
}

// Returns a photograph as the date scan sees it: FF D8, an APP1 start, an earlier date text, the
// capture date text with two bytes after it, and a tag that makes each file's bytes its own.
inline std::string photo(const std::string& capture, const std::string& tag = "photo") {
    return bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40}) + "Exif" + std::string(2, '\0') + "2001:01:01 01:01:01" +
           std::string(1, '\0') + capture + std::string(2, '\0') + tag;
}

}  // namespace tests
