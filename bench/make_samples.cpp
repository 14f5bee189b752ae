// Writes the reproducible set of JPEG-like sample files that the whole-process benchmark runs on.
//
// Usage: make_samples DIRECTORY COUNT [no-date]
//
// Writes COUNT files IMG_0001.JPG, IMG_0002.JPG, ... into DIRECTORY, which must exist. Each file is
// 100000 to 400000 bytes long and laid out as a camera writes it: the start-of-image marker, an
// APP1 EXIF block with a TIFF structure whose two date texts (the file's date and the capture
// date) lie in its first few kilobytes, half of them with a small JPEG thumbnail inside the APP1
// block, then quantization and the usual Huffman tables, a baseline frame header, a scan header,
// compressed-looking data (random bytes, each 0xFF followed by a 0x00 as in entropy-coded data)
// and the end-of-image marker. The capture times rise from file to file; one file in ten carries
// no date text at all, and a few neighbouring files share one capture minute.
//
// With "no-date", no file carries any date text: the scan for one then runs over all the bytes read.
//
// The same arguments always give the same bytes: the generator below is written out here, since
// the distributions of the standard library may differ between library versions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "jpeg_writer/jpeg_writer.hpp"

namespace {

constexpr std::uint64_t seed = 20230610;
constexpr std::size_t smallest_file = 100000;
constexpr std::size_t largest_file = 400000;

using namespace jpeg_writer;

// splitmix64: small, fast and fully specified, so the sample set is the same everywhere.
struct generator {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from low to high, both included.
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + next() % (high - low + 1); }
};

// Appends n bytes of compressed-looking data: random, with each 0xFF stuffed by a 0x00.
void put_entropy_data(std::string& out, std::size_t n, generator& random) {
    const std::size_t end = out.size() + n;
    while (out.size() < end) {
        std::uint64_t word = random.next();
        for (int k = 0; k < 8 && out.size() < end; ++k, word >>= 8) {
            const unsigned b = static_cast<unsigned>(word & 0xFF);
            put8(out, b);
            if (b == 0xFF) put8(out, 0x00);
        }
    }
}

std::string random_bytes(std::size_t n, generator& random) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) put8(out, static_cast<unsigned>(random.next() & 0xFF));
    return out;
}

// Appends the headers of a baseline JPEG image of the given size, up to its compressed data, with
// quantization tables of a quality that varies from file to file.
void put_image_headers(std::string& out, unsigned height, unsigned width, generator& random) {
    out += image_headers(height, width, static_cast<int>(random.between(70, 95)));
}

std::string thumbnail(generator& random) {
    std::string out = start_of_image;
    put_image_headers(out, 120, 160, random);
    put_entropy_data(out, random.between(3000, 9000), random);
    return out + end_of_image;
}

// The APP1 EXIF block; date is the text of both dates, or nullptr for none.
std::string exif_block(const char* date, bool with_thumbnail, generator& random) {
    const char* const cameras[][2] = {{"Canon", "Canon EOS 80D"},
                                      {"NIKON CORPORATION", "NIKON D7500"},
                                      {"SONY", "ILCE-7M3"},
                                      {"FUJIFILM", "X-T30"}};
    const auto& camera = cameras[random.between(0, 3)];
    const tiff_writer w{true};

    std::vector<tiff_entry> ifd0 = {w.ascii(0x010F, camera[0]),
                                    w.ascii(0x0110, camera[1]),
                                    w.short_value(0x0112, 1),
                                    w.rational(0x011A, 72, 1),
                                    w.rational(0x011B, 72, 1),
                                    w.short_value(0x0128, 2),
                                    w.ascii(0x0131, "Firmware Version 1.1.0")};
    if (date != nullptr) ifd0.push_back(w.ascii(0x0132, date));
    ifd0.push_back(w.long_value(exif_pointer_tag, 0));

    std::vector<tiff_entry> exif = {w.rational(0x829A, 1, static_cast<std::uint32_t>(random.between(30, 4000))),
                                    w.rational(0x829D, static_cast<std::uint32_t>(random.between(14, 220)), 10),
                                    w.short_value(0x8827, static_cast<unsigned>(random.between(100, 6400))),
                                    w.undefined(0x9000, "0231")};
    if (date != nullptr) exif.push_back(w.ascii(0x9003, date));
    // A maker note of varying size keeps the positions of what follows from being all alike.
    exif.push_back(w.undefined(0x927C, random_bytes(random.between(200, 2500), random)));

    const std::string thumb = with_thumbnail ? thumbnail(random) : std::string{};
    const std::vector<tiff_entry> ifd1 = {w.short_value(0x0103, 6), w.long_value(thumbnail_offset_tag, 0),
                                          w.long_value(0x0202, static_cast<std::uint32_t>(thumb.size()))};
    return exif_segment(w, ifd0, exif, ifd1, thumb);
}

std::string sample_file(const char* date, std::size_t size, generator& random) {
    std::string out = start_of_image;
    // A file without a date is either a camera file whose clock was never set or an export
    // that kept no EXIF block at all.
    if (date != nullptr || random.between(0, 1) == 0) {
        out += exif_block(date, random.between(0, 1) == 0, random);
    } else {
        out += jfif_segment();
    }
    const unsigned sizes[][2] = {{3000, 4000}, {4000, 6000}, {3456, 5184}, {2832, 4240}};
    const auto& image = sizes[random.between(0, 3)];
    put_image_headers(out, image[0], image[1], random);
    if (out.size() + 2 < size) put_entropy_data(out, size - 2 - out.size(), random);
    return out + end_of_image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "no-date") != 0)) {
        std::fprintf(stderr, "usage: make_samples DIRECTORY COUNT [no-date]\n");
        return 2;
    }
    const std::string directory = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    const bool no_dates = argc == 4;
    generator random{seed + (no_dates ? 1 : 0)};

    // Capture times in seconds since 1970, in UTC; the set starts on a June morning.
    std::tm start{};
    start.tm_year = 2023 - 1900;
    start.tm_mon = 5;
    start.tm_mday = 10;
    start.tm_hour = 8;
    std::time_t capture = timegm(&start);

    for (long i = 0; i < count; ++i) {
        // Files 20 and 21 of every 40 are taken in one minute, also after rounding to the
        // nearest minute: the first at seconds 0 to 19 of the next minute, the second 1 to 9
        // seconds later.
        if (i % 40 == 21) {
            capture += static_cast<std::time_t>(random.between(1, 9));
        } else {
            capture += static_cast<std::time_t>(random.between(3, 900));
        }
        if (i % 40 == 20) capture += 60 - capture % 60 + static_cast<std::time_t>(random.between(0, 19));
        const bool dated = !no_dates && i % 10 != 9;

        char date[20];
        std::tm fields{};
        gmtime_r(&capture, &fields);
        std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &fields);

        const std::size_t size = random.between(smallest_file, largest_file);
        const std::string file = sample_file(dated ? date : nullptr, size, random);

        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04ld.JPG", i + 1);
        const std::string path = directory + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
