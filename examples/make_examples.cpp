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

#include "jpeg_writer/jpeg_writer.hpp"

namespace {

namespace fs = std::filesystem;

using namespace jpeg_writer;

// ---------------------------------------------------------------------------------------------
// Huffman codes.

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
    const unsigned pattern =
        value >= 0 ? static_cast<unsigned>(value) : static_cast<unsigned>(value + (1 << bits) - 1);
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

    std::string quantization = quantization_table(0, luminance_table);
    if (!pic.grayscale) quantization += quantization_table(1, chrominance_table);
    const unsigned height = static_cast<unsigned>(pic.height);
    const unsigned width = static_cast<unsigned>(pic.width);

    std::string out = start_of_image;
    for (const std::string& app : extras.app_segments) out += app;
    out += std::string(static_cast<std::size_t>(extras.fill_before_tables), '\xFF');
    out += segment(0xDB, quantization);
    out += segment(0xC0, frame_header(height, width, pic.grayscale));
    out += segment(0xC4, usual_huffman_tables(pic.grayscale));
    out += std::string(static_cast<std::size_t>(extras.fill_before_scan), '\xFF');
    out += segment(0xDA, scan_header(pic.grayscale));
    out += writer.out;
    out += end_of_image;
    return out;
}

// ---------------------------------------------------------------------------------------------
// EXIF metadata.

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

// The APP1 block of a camera: the first directory holds the file's date and time, the EXIF
// directory the moment of capture, in that order.
std::string exif_segment(const camera_record& camera) {
    const tiff_writer w{camera.big_endian};
    const std::vector<tiff_entry> main_ifd = {
        w.ascii(0x010F, camera.make),      w.ascii(0x0110, camera.model), w.short_value(0x0112, 1),
        w.rational(0x011A, 72, 1),         w.rational(0x011B, 72, 1),     w.short_value(0x0128, 2),
        w.ascii(0x0132, camera.date_time), w.short_value(0x0213, 2),      w.long_value(exif_pointer_tag, 0),
    };
    const std::vector<tiff_entry> exif_ifd = {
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
    const std::vector<tiff_entry> thumbnail_ifd = {
        w.short_value(0x0103, 6),
        w.rational(0x011A, 72, 1),
        w.rational(0x011B, 72, 1),
        w.short_value(0x0128, 2),
        w.long_value(thumbnail_offset_tag, 0),
        w.long_value(0x0202, static_cast<std::uint32_t>(camera.thumbnail.size())),
    };
    return jpeg_writer::exif_segment(w, main_ifd, exif_ifd, thumbnail_ifd, camera.thumbnail);
}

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
        camera_record camera{false,
                             "Canon",
                             "Canon EOS 250D",
                             "2023:06:10 15:21:03",
                             "2023:06:10 15:21:03",
                             pic.width,
                             pic.height,
                             250,
                             80,
                             100,
                             encode(small, thumbnail_quality, {})};
        out.push_back({"IMG_0412.JPG", encode(pic, quality, {{exif_segment(camera)}})});
    }
    {
        // A moment later, in the same minute; fill bytes before the tables.
        const picture pic{160, 120, false, sunset(0.47)};
        camera_record camera{false,
                             "Canon",
                             "Canon EOS 250D",
                             "2023:06:10 15:21:26",
                             "2023:06:10 15:21:26",
                             pic.width,
                             pic.height,
                             200,
                             80,
                             100,
                             {}};
        layout extras{{exif_segment(camera)}, 3, 0};
        out.push_back({"IMG_0413.JPG", encode(pic, quality, extras)});
    }
    {
        // Portrait, written again two days after it was taken; several APPn segments.
        const picture pic{96, 128, false, harbour};
        camera_record camera{true,
                             "NIKON CORPORATION",
                             "NIKON Z 50",
                             "2023:12:26 09:14:52",
                             "2023:12:24 18:45:30",
                             pic.width,
                             pic.height,
                             30,
                             28,
                             3200,
                             {}};
        layout extras{{exif_segment(camera), iptc_segment("Harbour lights"), adobe_segment()}, 0, 0};
        out.push_back({"DSC_1001.jpg", encode(pic, quality, extras)});
    }
    {
        // A size that is no multiple of the block size.
        const picture pic{150, 100, false, beach(0.0)};
        const picture small{48, 32, false, beach(0.0)};
        camera_record camera{false,
                             "Canon",
                             "Canon PowerShot G7 X Mark III",
                             "2024:08:03 11:07:52",
                             "2024:08:03 11:07:52",
                             pic.width,
                             pic.height,
                             1000,
                             56,
                             125,
                             encode(small, thumbnail_quality, {})};
        out.push_back({"beach/IMG_2001.JPG", encode(pic, quality, {{exif_segment(camera)}})});
    }
    {
        const picture pic{150, 100, false, beach(0.04)};
        camera_record camera{false,
                             "Canon",
                             "Canon PowerShot G7 X Mark III",
                             "2024:08:03 11:09:15",
                             "2024:08:03 11:09:15",
                             pic.width,
                             pic.height,
                             1250,
                             56,
                             125,
                             {}};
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
