// JPEG bytes for the tests and the fuzz seeds, small enough to read in a test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "jpeg_writer/jpeg_writer.hpp"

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

// Returns an APP1 block holding an EXIF thumbnail of the given size with its own start, frame,
// scan and end markers, and entropy-coded data with a stuffed FF 00 between them.
inline std::string exif_with_thumbnail(unsigned height, unsigned width) {
    return segment(0xE1, std::string("Exif\0\0", 6) + start_of_image + baseline_frame(height, width) +
                             scan_header + bytes({0xF9, 0xFE, 0x8A, 0x28, 0xFF, 0x00, 0x3F}) + end_of_image);
}

// Returns n bytes that look like entropy-coded data: pseudo-random from seed, with a 0x00 after
// each 0xFF, the stuffed bytes counted in the n.
inline std::string entropy_data(std::size_t n, std::uint32_t seed) {
    std::string data;
    std::uint32_t state = seed;
    while (data.size() < n) {
        state = state * 1664525u + 1013904223u;
        const char byte = static_cast<char>(state >> 24);
        data += byte;
        if (byte == '\xFF' && data.size() < n) data += '\0';
    }
    return data;
}

// Returns a file laid out as a camera writes it: FF D8; an APP1 EXIF block with a date and a
// thumbnail of its own (start, headers, thumbnail_data bytes of entropy-coded data, end), which
// makes the block some 730 bytes longer than thumbnail_data; the headers of the image, with its
// baseline frame of height and width; image_data bytes of entropy-coded data; FF D9.
inline std::string camera_photo(unsigned height, unsigned width, std::size_t thumbnail_data,
                                std::size_t image_data, std::uint32_t seed) {
    using namespace jpeg_writer;
    const tiff_writer w{seed % 2 == 0};
    const std::string thumbnail =
        start_of_image + image_headers(120, 160, 80) + entropy_data(thumbnail_data, seed) + end_of_image;
    return start_of_image +
           exif_segment(w, {w.ascii(0x010F, "Camera"), w.long_value(exif_pointer_tag, 0)},
                        {w.ascii(0x9003, "2023:06:10 14:21:57")},
                        {w.short_value(0x0103, 6), w.long_value(thumbnail_offset_tag, 0),
                         w.long_value(0x0202, static_cast<std::uint32_t>(thumbnail.size()))},
                        thumbnail) +
           image_headers(height, width, 90) + entropy_data(image_data, seed + 1) + end_of_image;
}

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

// Returns bytes cut or padded with "x" to exactly size bytes.
inline std::string padded_to(std::string bytes, std::size_t size) {
    bytes.resize(size, 'x');
    return bytes;
}

}  // namespace tests
