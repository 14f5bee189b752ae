// Writes the structures of JPEG files and their EXIF blocks as bytes, for the generators of the
// sample photographs, the benchmark sets and the fuzz seeds, and for the tests' JPEG bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jpeg_writer {

// ---------------------------------------------------------------------------------------------
// Bytes and segments.

inline void put8(std::string& out, unsigned value) { out += static_cast<char>(value & 0xFF); }

inline void put16_big(std::string& out, unsigned value) {
    put8(out, value >> 8);
    put8(out, value);
}

// Returns a marker segment: prefix, code, length of the payload plus the two length bytes, payload.
inline std::string segment(unsigned code, const std::string& payload) {
    std::string out;
    put8(out, 0xFF);
    put8(out, code);
    put16_big(out, static_cast<unsigned>(payload.size() + 2));
    return out + payload;
}

inline const std::string start_of_image("\xFF\xD8", 2);
inline const std::string end_of_image("\xFF\xD9", 2);

// ---------------------------------------------------------------------------------------------
// Tables.

// Position in the 8x8 block (row * 8 + column) of each coefficient in zigzag order.
inline std::array<int, 64> zigzag_order() {
    std::array<int, 64> order{};
    int k = 0;
    for (int sum = 0; sum <= 14; ++sum) {
        const int low = std::max(0, sum - 7);
        const int high = std::min(sum, 7);
        if (sum % 2 == 0) {
            for (int row = high; row >= low; --row) order[k++] = row * 8 + (sum - row);
        } else {
            for (int row = low; row <= high; ++row) order[k++] = row * 8 + (sum - row);
        }
    }
    return order;
}
inline const std::array<int, 64> zigzag = zigzag_order();

// The example quantization tables of the JPEG standard, row by row.
constexpr std::array<int, 64> luminance_quantization = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr std::array<int, 64> chrominance_quantization = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A table scaled for quality 1 to 100, as most encoders scale it.
inline std::array<int, 64> scaled(const std::array<int, 64>& base, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> table{};
    for (int i = 0; i < 64; ++i) table[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
    return table;
}

// A Huffman table as stored in the file: the count of codes of each length 1 to 16, the symbols.
struct huffman_definition {
    std::array<unsigned char, 16> counts;
    std::vector<unsigned char> symbols;
};

inline const huffman_definition dc_luminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
inline const huffman_definition dc_chrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
inline const huffman_definition ac_luminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
inline const huffman_definition ac_chrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
     0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// Returns the payload of a quantization table segment for one table: its id, then its values in
// zigzag order.
inline std::string quantization_table(unsigned id, const std::array<int, 64>& table) {
    std::string out;
    put8(out, id);
    for (int k = 0; k < 64; ++k) put8(out, static_cast<unsigned>(table[zigzag[k]]));
    return out;
}

// Returns the payload of a Huffman table segment for one table: class and id, counts, symbols.
inline std::string huffman_table(unsigned class_and_id, const huffman_definition& definition) {
    std::string out;
    put8(out, class_and_id);
    for (unsigned char count : definition.counts) put8(out, count);
    for (unsigned char symbol : definition.symbols) put8(out, symbol);
    return out;
}

// Returns the payload of the Huffman table segment of the usual tables: those of the luminance,
// and for a colour picture those of the chrominance.
inline std::string usual_huffman_tables(bool grayscale) {
    std::string out = huffman_table(0x00, dc_luminance) + huffman_table(0x10, ac_luminance);
    if (!grayscale) out += huffman_table(0x01, dc_chrominance) + huffman_table(0x11, ac_chrominance);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Frame and scan headers.

// Returns the payload of a baseline frame header of 8-bit samples: one component, or YCbCr with
// the chrominance sampled 4:2:0.
inline std::string frame_header(unsigned height, unsigned width, bool grayscale = false) {
    std::string frame;
    put8(frame, 8);
    put16_big(frame, height);
    put16_big(frame, width);
    if (grayscale) {
        frame += std::string{1, 1, 0x11, 0};
    } else {
        frame += std::string{3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    }
    return frame;
}

// Returns the payload of the scan header of the components of frame_header, over all 64
// coefficients.
inline std::string scan_header(bool grayscale = false) {
    std::string scan;
    if (grayscale) {
        scan = std::string{1, 1, 0x00};
    } else {
        scan = std::string{3, 1, 0x00, 2, 0x11, 3, 0x11};
    }
    return scan + std::string{0, 63, 0};
}

// Returns the headers of a colour baseline image, up to its compressed data: the quantization
// tables scaled for quality, the frame header, the usual Huffman tables and the scan header.
inline std::string image_headers(unsigned height, unsigned width, int quality) {
    return segment(0xDB, quantization_table(0, scaled(luminance_quantization, quality)) +
                             quantization_table(1, scaled(chrominance_quantization, quality))) +
           segment(0xC0, frame_header(height, width)) + segment(0xC4, usual_huffman_tables(false)) +
           segment(0xDA, scan_header());
}

// ---------------------------------------------------------------------------------------------
// EXIF metadata.

// One directory entry; value holds the value's bytes in the block's byte order.
struct tiff_entry {
    unsigned tag;
    unsigned type;
    unsigned count;
    std::string value;
};

constexpr unsigned type_ascii = 2;
constexpr unsigned type_short = 3;
constexpr unsigned type_long = 4;
constexpr unsigned type_rational = 5;
constexpr unsigned type_undefined = 7;

// Writes numbers in the byte order that the TIFF header names.
struct tiff_writer {
    bool big_endian;

    std::string u16(unsigned value) const {
        std::string out;
        if (big_endian) {
            put8(out, value >> 8);
            put8(out, value);
        } else {
            put8(out, value);
            put8(out, value >> 8);
        }
        return out;
    }
    std::string u32(std::uint32_t value) const {
        return big_endian ? u16(value >> 16) + u16(value & 0xFFFF) : u16(value & 0xFFFF) + u16(value >> 16);
    }

    tiff_entry ascii(unsigned tag, const std::string& text) const {
        return {tag, type_ascii, static_cast<unsigned>(text.size() + 1), text + std::string(1, '\0')};
    }
    tiff_entry short_value(unsigned tag, unsigned value) const { return {tag, type_short, 1, u16(value)}; }
    tiff_entry long_value(unsigned tag, std::uint32_t value) const { return {tag, type_long, 1, u32(value)}; }
    tiff_entry rational(unsigned tag, std::uint32_t numerator, std::uint32_t denominator) const {
        return {tag, type_rational, 1, u32(numerator) + u32(denominator)};
    }
    tiff_entry undefined(unsigned tag, const std::string& bytes) const {
        return {tag, type_undefined, static_cast<unsigned>(bytes.size()), bytes};
    }

    // Bytes of a directory and the values that do not fit in its entries.
    static std::size_t size_of(const std::vector<tiff_entry>& entries) {
        std::size_t size = 2 + 12 * entries.size() + 4;
        for (const tiff_entry& entry : entries) {
            if (entry.value.size() > 4) size += (entry.value.size() + 1) / 2 * 2;
        }
        return size;
    }

    // A directory at offset, followed by its long values in entry order.
    std::string directory(const std::vector<tiff_entry>& entries, std::size_t offset, std::size_t next) const {
        std::string head = u16(static_cast<unsigned>(entries.size()));
        std::string data;
        const std::size_t data_offset = offset + 2 + 12 * entries.size() + 4;
        for (const tiff_entry& entry : entries) {
            head += u16(entry.tag) + u16(entry.type) + u32(entry.count);
            if (entry.value.size() <= 4) {
                head += entry.value + std::string(4 - entry.value.size(), '\0');
            } else {
                head += u32(static_cast<std::uint32_t>(data_offset + data.size()));
                data += entry.value;
                if (data.size() % 2 != 0) data += '\0';
            }
        }
        return head + u32(static_cast<std::uint32_t>(next)) + data;
    }
};

constexpr unsigned exif_pointer_tag = 0x8769;
constexpr unsigned thumbnail_offset_tag = 0x0201;

// Returns the APP1 block: "Exif", two zero bytes, then a TIFF structure of the first directory
// main_ifd, the EXIF directory exif_ifd and, when thumbnail is not empty, the thumbnail directory
// thumbnail_ifd followed by the thumbnail, in that order. The values of the entries tagged
// exif_pointer_tag in main_ifd and thumbnail_offset_tag in thumbnail_ifd are set to the offsets
// they point at.
inline std::string exif_segment(const tiff_writer& w, std::vector<tiff_entry> main_ifd,
                                const std::vector<tiff_entry>& exif_ifd, std::vector<tiff_entry> thumbnail_ifd,
                                const std::string& thumbnail) {
    const bool has_thumbnail = !thumbnail.empty();
    const std::size_t main_offset = 8;
    const std::size_t exif_offset = main_offset + tiff_writer::size_of(main_ifd);
    const std::size_t thumbnail_ifd_offset = exif_offset + tiff_writer::size_of(exif_ifd);
    const std::size_t thumbnail_offset = thumbnail_ifd_offset + tiff_writer::size_of(thumbnail_ifd);
    for (tiff_entry& entry : main_ifd) {
        if (entry.tag == exif_pointer_tag)
            entry = w.long_value(exif_pointer_tag, static_cast<std::uint32_t>(exif_offset));
    }
    for (tiff_entry& entry : thumbnail_ifd) {
        if (entry.tag == thumbnail_offset_tag) {
            entry = w.long_value(thumbnail_offset_tag, static_cast<std::uint32_t>(thumbnail_offset));
        }
    }

    std::string tiff = w.big_endian ? std::string("MM\0\x2A", 4) : std::string("II\x2A\0", 4);
    tiff += w.u32(main_offset);
    tiff += w.directory(main_ifd, main_offset, has_thumbnail ? thumbnail_ifd_offset : 0);
    tiff += w.directory(exif_ifd, exif_offset, 0);
    if (has_thumbnail) {
        tiff += w.directory(thumbnail_ifd, thumbnail_ifd_offset, 0);
        tiff += thumbnail;
    }
    return segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// Returns a JFIF APP0 block of version 1.1 at 72 dots per inch.
inline std::string jfif_segment() { return segment(0xE0, std::string("JFIF\0\1\1\1\0\x48\0\x48\0\0", 14)); }

}  // namespace jpeg_writer
