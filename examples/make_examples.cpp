// Writes the sample photographs of the demo: small baseline JPEG files with EXIF date texts.
//
// make_examples DIR          writes the photographs into DIR (subfolders included)
// make_examples --check DIR  exits 1 unless DIR holds exactly the bytes this program writes
//
// The encoder is a plain baseline one (8-bit samples, the usual Huffman tables and quantization
// tables scaled for a quality setting, YCbCr 4:2:0 or grayscale), enough for pictures of a few
// kilobytes that any JPEG reader decodes. Everything is computed in the same order on every run,
// so the files come out byte for byte the same.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Bytes.

void put8(std::string& out, unsigned value) { out += static_cast<char>(value & 0xFF); }

void put16_big(std::string& out, unsigned value) {
    put8(out, value >> 8);
    put8(out, value);
}

// A marker segment: prefix, code, length of the payload plus the two length bytes, payload.
std::string segment(unsigned code, const std::string& payload) {
    std::string out;
    put8(out, 0xFF);
    put8(out, code);
    put16_big(out, static_cast<unsigned>(payload.size() + 2));
    return out + payload;
}

// ---------------------------------------------------------------------------------------------
// Tables.

// Position in the 8x8 block (row * 8 + column) of each coefficient in zigzag order.
std::array<int, 64> zigzag_order() {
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
const std::array<int, 64> zigzag = zigzag_order();

// The example quantization tables of the JPEG standard, row by row.
constexpr std::array<int, 64> luminance_quantization = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> chrominance_quantization = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A table scaled for quality 1 to 100, as most encoders scale it.
std::array<int, 64> scaled(const std::array<int, 64>& base, int quality) {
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

const huffman_definition dc_luminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const huffman_definition dc_chrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const huffman_definition ac_luminance = {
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
const huffman_definition ac_chrominance = {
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

// Code and code length of every symbol of a table, assigned in the canonical order.
struct huffman_codes {
    std::array<unsigned, 256> code{};
    std::array<int, 256> length{};
};

huffman_codes codes_of(const huffman_definition& definition) {
    huffman_codes codes;
    unsigned code = 0;
    std::size_t symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < definition.counts[length - 1]; ++i) {
            codes.code[definition.symbols[symbol]] = code++;
            codes.length[definition.symbols[symbol]] = length;
            ++symbol;
        }
        code <<= 1;
    }
    return codes;
}

// ---------------------------------------------------------------------------------------------
// Entropy coding.

// Collects bits most significant first; a byte 0xFF in the data is followed by a stuffed 0x00.
struct bit_writer {
    std::string out;
    unsigned buffer = 0;
    int count = 0;

    void put(unsigned bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            buffer = (buffer << 1) | ((bits >> i) & 1);
            if (++count == 8) flush_byte();
        }
    }
    void flush_byte() {
        put8(out, buffer);
        if ((buffer & 0xFF) == 0xFF) put8(out, 0x00);
        buffer = 0;
        count = 0;
    }
    // Pads the last byte with one bits.
    void finish() {
        while (count != 0) put(1, 1);
    }
};

int magnitude_bits(int value) {
    int magnitude = value < 0 ? -value : value;
    int bits = 0;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

void put_value(bit_writer& writer, int value, int bits) {
    if (bits == 0) return;
    const unsigned pattern = value >= 0 ? static_cast<unsigned>(value) : static_cast<unsigned>(value + (1 << bits) - 1);
    writer.put(pattern, bits);
}

struct component_tables {
    const std::array<int, 64>* quantization;
    const huffman_codes* dc;
    const huffman_codes* ac;
};

// Transforms, quantizes and codes one 8x8 block of level-shifted samples (row by row).
void encode_block(bit_writer& writer, const std::array<double, 64>& samples, const component_tables& tables,
                  int& previous_dc) {
    static const std::array<double, 64> cosines = [] {
        std::array<double, 64> table{};
        const double pi = std::acos(-1.0);
        for (int x = 0; x < 8; ++x) {
            for (int u = 0; u < 8; ++u) table[x * 8 + u] = std::cos((2 * x + 1) * u * pi / 16);
        }
        return table;
    }();
    std::array<int, 64> quantized{};
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) sum += samples[y * 8 + x] * cosines[x * 8 + u] * cosines[y * 8 + v];
            }
            const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
            const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
            const double coefficient = 0.25 * cu * cv * sum;
            quantized[v * 8 + u] = static_cast<int>(std::lround(coefficient / (*tables.quantization)[v * 8 + u]));
        }
    }

    const int difference = quantized[0] - previous_dc;
    previous_dc = quantized[0];
    const int dc_bits = magnitude_bits(difference);
    writer.put(tables.dc->code[dc_bits], tables.dc->length[dc_bits]);
    put_value(writer, difference, dc_bits);

    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int value = quantized[zigzag[k]];
        if (value == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            writer.put(tables.ac->code[0xF0], tables.ac->length[0xF0]);
            run -= 16;
        }
        const int bits = magnitude_bits(value);
        const unsigned symbol = static_cast<unsigned>(run << 4 | bits);
        writer.put(tables.ac->code[symbol], tables.ac->length[symbol]);
        put_value(writer, value, bits);
        run = 0;
    }
    if (run > 0) writer.put(tables.ac->code[0x00], tables.ac->length[0x00]);
}

// ---------------------------------------------------------------------------------------------
// Pictures and the encoder.

struct rgb {
    double r, g, b;
};

// A picture: its size and the colour of each pixel.
struct picture {
    int width;
    int height;
    bool grayscale;
    std::function<rgb(double x, double y)> colour;  // x and y from 0 to 1
};

// Where the encoder puts extra bytes that real camera files carry.
struct layout {
    std::vector<std::string> app_segments;  // after the start of image, in this order
    int fill_before_tables = 0;             // extra 0xFF bytes before the quantization tables
    int fill_before_scan = 0;               // extra 0xFF bytes before the start of scan
};

double clamp_sample(double value) { return std::clamp(value, 0.0, 255.0); }

std::string encode(const picture& pic, int quality, const layout& extras) {
    const std::array<int, 64> luminance_table = scaled(luminance_quantization, quality);
    const std::array<int, 64> chrominance_table = scaled(chrominance_quantization, quality);
    static const huffman_codes dc_y = codes_of(dc_luminance);
    static const huffman_codes ac_y = codes_of(ac_luminance);
    static const huffman_codes dc_c = codes_of(dc_chrominance);
    static const huffman_codes ac_c = codes_of(ac_chrominance);
    const component_tables y_tables{&luminance_table, &dc_y, &ac_y};
    const component_tables c_tables{&chrominance_table, &dc_c, &ac_c};

    // Full-resolution planes over whole blocks, the picture's edge repeated into the padding.
    const int mcu = pic.grayscale ? 8 : 16;
    const int padded_width = (pic.width + mcu - 1) / mcu * mcu;
    const int padded_height = (pic.height + mcu - 1) / mcu * mcu;
    std::vector<double> luma(static_cast<std::size_t>(padded_width * padded_height));
    std::vector<double> blue(luma.size());
    std::vector<double> red(luma.size());
    for (int y = 0; y < padded_height; ++y) {
        for (int x = 0; x < padded_width; ++x) {
            const int sx = std::min(x, pic.width - 1);
            const int sy = std::min(y, pic.height - 1);
            const rgb c = pic.colour((sx + 0.5) / pic.width, (sy + 0.5) / pic.height);
            const double r = clamp_sample(c.r);
            const double g = clamp_sample(c.g);
            const double b = clamp_sample(c.b);
            const std::size_t at = static_cast<std::size_t>(y * padded_width + x);
            luma[at] = 0.299 * r + 0.587 * g + 0.114 * b;
            blue[at] = -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
            red[at] = 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
        }
    }
    auto luma_block = [&](int left, int top) {
        std::array<double, 64> block{};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) block[y * 8 + x] = luma[(top + y) * padded_width + left + x] - 128;
        }
        return block;
    };
    // A chroma block covers 16x16 pixels, each sample the mean of four.
    auto chroma_block = [&](const std::vector<double>& plane, int left, int top) {
        std::array<double, 64> block{};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int px = left + 2 * x;
                const int py = top + 2 * y;
                const double sum = plane[py * padded_width + px] + plane[py * padded_width + px + 1] +
                                   plane[(py + 1) * padded_width + px] + plane[(py + 1) * padded_width + px + 1];
                block[y * 8 + x] = sum / 4 - 128;
            }
        }
        return block;
    };

    bit_writer writer;
    int dc[3] = {0, 0, 0};
    for (int top = 0; top < padded_height; top += mcu) {
        for (int left = 0; left < padded_width; left += mcu) {
            if (pic.grayscale) {
                encode_block(writer, luma_block(left, top), y_tables, dc[0]);
                continue;
            }
            encode_block(writer, luma_block(left, top), y_tables, dc[0]);
            encode_block(writer, luma_block(left + 8, top), y_tables, dc[0]);
            encode_block(writer, luma_block(left, top + 8), y_tables, dc[0]);
            encode_block(writer, luma_block(left + 8, top + 8), y_tables, dc[0]);
            encode_block(writer, chroma_block(blue, left, top), c_tables, dc[1]);
            encode_block(writer, chroma_block(red, left, top), c_tables, dc[2]);
        }
    }
    writer.finish();

    std::string quantization;
    put8(quantization, 0x00);
    for (int k = 0; k < 64; ++k) put8(quantization, static_cast<unsigned>(luminance_table[zigzag[k]]));
    if (!pic.grayscale) {
        put8(quantization, 0x01);
        for (int k = 0; k < 64; ++k) put8(quantization, static_cast<unsigned>(chrominance_table[zigzag[k]]));
    }

    std::string frame;
    put8(frame, 8);
    put16_big(frame, static_cast<unsigned>(pic.height));
    put16_big(frame, static_cast<unsigned>(pic.width));
    if (pic.grayscale) {
        frame += std::string{1, 1, 0x11, 0};
    } else {
        frame += std::string{3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    }

    auto table = [](unsigned class_and_id, const huffman_definition& definition) {
        std::string out;
        put8(out, class_and_id);
        for (unsigned char count : definition.counts) put8(out, count);
        for (unsigned char symbol : definition.symbols) put8(out, symbol);
        return out;
    };
    std::string huffman = table(0x00, dc_luminance) + table(0x10, ac_luminance);
    if (!pic.grayscale) huffman += table(0x01, dc_chrominance) + table(0x11, ac_chrominance);

    std::string scan;
    if (pic.grayscale) {
        scan = std::string{1, 1, 0x00};
    } else {
        scan = std::string{3, 1, 0x00, 2, 0x11, 3, 0x11};
    }
    scan += std::string{0, 63, 0};

    std::string out = "\xFF\xD8";
    for (const std::string& app : extras.app_segments) out += app;
    out += std::string(static_cast<std::size_t>(extras.fill_before_tables), '\xFF');
    out += segment(0xDB, quantization);
    out += segment(0xC0, frame);
    out += segment(0xC4, huffman);
    out += std::string(static_cast<std::size_t>(extras.fill_before_scan), '\xFF');
    out += segment(0xDA, scan);
    out += writer.out;
    out += "\xFF\xD9";
    return out;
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

// What a camera records about one photograph.
struct camera_record {
    bool big_endian;
    const char* make;
    const char* model;
    const char* date_time;           // when the file was last written
    const char* date_time_original;  // when the picture was taken
    int width;
    int height;
    std::uint32_t exposure_denominator;  // exposure time 1/N s
    std::uint32_t f_number_tenths;
    unsigned iso;
    std::string thumbnail;  // a small JPEG file, or empty
};

// The APP1 block: "Exif", two zero bytes, then a TIFF structure whose first directory holds the
// file's date and time and whose EXIF directory holds the moment of capture, in that order.
std::string exif_segment(const camera_record& camera) {
    const tiff_writer w{camera.big_endian};
    constexpr unsigned exif_pointer_tag = 0x8769;
    constexpr unsigned thumbnail_offset_tag = 0x0201;

    std::vector<tiff_entry> main_ifd = {
        w.ascii(0x010F, camera.make),
        w.ascii(0x0110, camera.model),
        w.short_value(0x0112, 1),
        w.rational(0x011A, 72, 1),
        w.rational(0x011B, 72, 1),
        w.short_value(0x0128, 2),
        w.ascii(0x0132, camera.date_time),
        w.short_value(0x0213, 2),
        w.long_value(exif_pointer_tag, 0),
    };
    std::vector<tiff_entry> exif_ifd = {
        w.rational(0x829A, 1, camera.exposure_denominator),
        w.rational(0x829D, camera.f_number_tenths, 10),
        w.short_value(0x8827, camera.iso),
        w.undefined(0x9000, "0231"),
        w.ascii(0x9003, camera.date_time_original),
        w.undefined(0x9101, std::string("\1\2\3\0", 4)),
        w.undefined(0xA000, "0100"),
        w.short_value(0xA001, 1),
        w.short_value(0xA002, static_cast<unsigned>(camera.width)),
        w.short_value(0xA003, static_cast<unsigned>(camera.height)),
    };
    std::vector<tiff_entry> thumbnail_ifd = {
        w.short_value(0x0103, 6),
        w.rational(0x011A, 72, 1),
        w.rational(0x011B, 72, 1),
        w.short_value(0x0128, 2),
        w.long_value(thumbnail_offset_tag, 0),
        w.long_value(0x0202, static_cast<std::uint32_t>(camera.thumbnail.size())),
    };
    const bool has_thumbnail = !camera.thumbnail.empty();

    const std::size_t main_offset = 8;
    const std::size_t exif_offset = main_offset + tiff_writer::size_of(main_ifd);
    const std::size_t thumbnail_ifd_offset = exif_offset + tiff_writer::size_of(exif_ifd);
    const std::size_t thumbnail_offset = thumbnail_ifd_offset + tiff_writer::size_of(thumbnail_ifd);
    main_ifd.back() = w.long_value(exif_pointer_tag, static_cast<std::uint32_t>(exif_offset));
    thumbnail_ifd[4] = w.long_value(thumbnail_offset_tag, static_cast<std::uint32_t>(thumbnail_offset));

    std::string tiff = camera.big_endian ? std::string("MM\0\x2A", 4) : std::string("II\x2A\0", 4);
    tiff += w.u32(main_offset);
    tiff += w.directory(main_ifd, main_offset, has_thumbnail ? thumbnail_ifd_offset : 0);
    tiff += w.directory(exif_ifd, exif_offset, 0);
    if (has_thumbnail) {
        tiff += w.directory(thumbnail_ifd, thumbnail_ifd_offset, 0);
        tiff += camera.thumbnail;
    }
    return segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

std::string jfif_segment() { return segment(0xE0, std::string("JFIF\0\1\1\1\0\x48\0\x48\0\0", 14)); }

std::string adobe_segment() { return segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\1", 12)); }

// A Photoshop resource block holding an IPTC caption.
std::string iptc_segment(const std::string& caption) {
    std::string iptc = std::string("\x1C\x02\x00\x00\x02\x00\x04", 7);
    iptc += "\x1C\x02\x78";
    put16_big(iptc, static_cast<unsigned>(caption.size()));
    iptc += caption;
    std::string resource = "8BIM";
    put16_big(resource, 0x0404);
    resource += std::string(2, '\0');
    resource += std::string{static_cast<char>(iptc.size() >> 24), static_cast<char>(iptc.size() >> 16),
                            static_cast<char>(iptc.size() >> 8), static_cast<char>(iptc.size())};
    resource += iptc;
    if (resource.size() % 2 != 0) resource += '\0';
    return segment(0xED, std::string("Photoshop 3.0\0", 14) + resource);
}

std::string comment_segment(const std::string& text) { return segment(0xFE, text); }

// ---------------------------------------------------------------------------------------------
// The scenes.

double mix(double a, double b, double t) { return a + (b - a) * std::clamp(t, 0.0, 1.0); }

rgb mix(const rgb& a, const rgb& b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

// An evening sky over the sea, the sun at height sun_y.
std::function<rgb(double, double)> sunset(double sun_y) {
    return [sun_y](double x, double y) {
        const double horizon = 0.64;
        rgb colour = y < horizon ? mix(rgb{52, 40, 104}, rgb{250, 150, 70}, y / horizon)
                                 : mix(rgb{70, 60, 110}, rgb{24, 30, 70}, (y - horizon) / (1 - horizon));
        const double dx = (x - 0.62) * 1.33;
        const double sun = std::sqrt(dx * dx + (y - sun_y) * (y - sun_y));
        if (y < horizon) colour = mix(colour, rgb{255, 226, 130}, (0.14 - sun) / 0.03);
        if (y >= horizon) colour = mix(colour, rgb{230, 150, 90}, 0.5 - std::abs(dx) * 6);
        return colour;
    };
}

// A harbour at night: a deep blue sky and a few warm lights along the quay.
rgb harbour(double x, double y) {
    rgb colour = mix(rgb{10, 16, 48}, rgb{40, 50, 90}, y);
    const double lights[][2] = {{0.2, 0.7}, {0.45, 0.72}, {0.7, 0.69}, {0.85, 0.74}};
    for (const auto& light : lights) {
        const double dx = x - light[0];
        const double dy = (y - light[1]) * 0.75;
        colour = mix(colour, rgb{255, 200, 110}, std::exp(-(dx * dx + dy * dy) / 0.002));
    }
    if (y > 0.78) colour = mix(colour, rgb{20, 24, 36}, (y - 0.78) * 8);
    return colour;
}

// Sky, sea with a gentle swell, and sand; tide moves the waterline.
std::function<rgb(double, double)> beach(double tide) {
    return [tide](double x, double y) {
        const double sea_top = 0.42;
        const double sand_top = 0.7 + tide + 0.02 * std::sin(x * 9 + tide * 40);
        if (y < sea_top) return mix(rgb{100, 160, 225}, rgb{185, 215, 240}, y / sea_top);
        if (y < sand_top) {
            const double swell = 0.5 + 0.5 * std::sin(x * 14 + y * 40);
            return mix(mix(rgb{20, 90, 150}, rgb{60, 150, 185}, (y - sea_top) / (sand_top - sea_top)),
                       rgb{200, 230, 240}, swell * 0.15);
        }
        return mix(rgb{235, 215, 165}, rgb{205, 180, 130}, (y - sand_top) * 3);
    };
}

// A scanned print: soft tiles under an uneven lamp.
rgb scanned_print(double x, double y) {
    const double tiles = 0.5 + 0.25 * std::cos(x * 6.3 * 2) * std::cos(y * 6.3 * 1.5);
    const double lamp = 1 - 0.35 * ((x - 0.4) * (x - 0.4) + (y - 0.45) * (y - 0.45));
    const double grey = 255 * tiles * lamp;
    return {grey, grey, grey};
}

struct example {
    const char* name;
    std::string bytes;
};

std::vector<example> examples() {
    constexpr int quality = 80;
    constexpr int thumbnail_quality = 70;
    std::vector<example> out;

    {
        const picture pic{160, 120, false, sunset(0.42)};
        const picture small{80, 60, false, sunset(0.42)};
        camera_record camera{false, "Canon", "Canon EOS 250D", "2023:06:10 15:21:03", "2023:06:10 15:21:03",
                             pic.width, pic.height, 250, 80, 100, encode(small, thumbnail_quality, {})};
        out.push_back({"IMG_0412.JPG", encode(pic, quality, {{exif_segment(camera)}})});
    }
    {
        // A moment later, in the same minute; fill bytes before the tables.
        const picture pic{160, 120, false, sunset(0.47)};
        camera_record camera{false, "Canon", "Canon EOS 250D", "2023:06:10 15:21:26", "2023:06:10 15:21:26",
                             pic.width, pic.height, 200, 80, 100, {}};
        layout extras{{exif_segment(camera)}, 3, 0};
        out.push_back({"IMG_0413.JPG", encode(pic, quality, extras)});
    }
    {
        // Portrait, written again two days after it was taken; several APPn segments.
        const picture pic{96, 128, false, harbour};
        camera_record camera{true, "NIKON CORPORATION", "NIKON Z 50", "2023:12:26 09:14:52", "2023:12:24 18:45:30",
                             pic.width, pic.height, 30, 28, 3200, {}};
        layout extras{{exif_segment(camera), iptc_segment("Harbour lights"), adobe_segment()}, 0, 0};
        out.push_back({"DSC_1001.jpg", encode(pic, quality, extras)});
    }
    {
        // A size that is no multiple of the block size.
        const picture pic{150, 100, false, beach(0.0)};
        const picture small{48, 32, false, beach(0.0)};
        camera_record camera{false, "Canon", "Canon PowerShot G7 X Mark III", "2024:08:03 11:07:52",
                             "2024:08:03 11:07:52", pic.width, pic.height, 1000, 56, 125,
                             encode(small, thumbnail_quality, {})};
        out.push_back({"beach/IMG_2001.JPG", encode(pic, quality, {{exif_segment(camera)}})});
    }
    {
        const picture pic{150, 100, false, beach(0.04)};
        camera_record camera{false, "Canon", "Canon PowerShot G7 X Mark III", "2024:08:03 11:09:15",
                             "2024:08:03 11:09:15", pic.width, pic.height, 1250, 56, 125, {}};
        layout extras{{exif_segment(camera)}, 0, 2};
        out.push_back({"beach/IMG_2002.JPG", encode(pic, quality, extras)});
    }
    {
        // A scan carries no camera record and so no date text.
        const picture pic{128, 96, true, scanned_print};
        layout extras{{jfif_segment(), comment_segment("Scanned print, box 3")}, 0, 0};
        out.push_back({"scan_0007.jpg", encode(pic, quality, extras)});
    }
    return out;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!(argc == 2 || check)) {
        std::fprintf(stderr, "usage: make_examples [--check] DIR\n");
        return 2;
    }
    const fs::path dir = argv[argc - 1];
    int status = 0;
    for (const example& e : examples()) {
        const fs::path file = dir / e.name;
        if (check) {
            if (read_all(file) != e.bytes) {
                std::fprintf(stderr, "%s differs from what make_examples writes\n", file.string().c_str());
                status = 1;
            }
            continue;
        }
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(e.bytes.data(), static_cast<std::streamsize>(e.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
            status = 1;
        }
    }
    return status;
}
