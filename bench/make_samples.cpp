// Writes the reproducible set of JPEG-like sample files that the whole-process benchmark runs on.
//
// Usage: make_samples DIRECTORY COUNT [no-date]
//
// Writes COUNT files IMG_0001.JPG, IMG_0002.JPG, ... into DIRECTORY, which must exist. Each file is
// 100000 to 400000 bytes long and laid out as a camera writes it: the start-of-image marker, an
// APP1 EXIF block with a TIFF structure whose two date texts (the file's date and the capture
// date) lie in its first few kilobytes, half of them with a small JPEG thumbnail inside the APP1
// block, then quantization and Huffman tables, a baseline frame header, a scan header,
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

namespace {

constexpr std::uint64_t seed = 20230610;
constexpr std::size_t smallest_file = 100000;
constexpr std::size_t largest_file = 400000;

using bytes = std::vector<unsigned char>;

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

void put16(bytes& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void put32(bytes& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

void put_text(bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text) + 1);
}

// Appends a marker segment: FF, the code, the length (which counts itself) and the payload.
void put_segment(bytes& out, unsigned char code, const bytes& payload) {
    out.push_back(0xFF);
    out.push_back(code);
    put16(out, static_cast<unsigned>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Appends n bytes of compressed-looking data: random, with each 0xFF stuffed by a 0x00.
void put_entropy_data(bytes& out, std::size_t n, generator& random) {
    const std::size_t end = out.size() + n;
    while (out.size() < end) {
        std::uint64_t word = random.next();
        for (int k = 0; k < 8 && out.size() < end; ++k, word >>= 8) {
            const unsigned char b = static_cast<unsigned char>(word);
            out.push_back(b);
            if (b == 0xFF) out.push_back(0x00);
        }
    }
}

// One TIFF directory entry; values longer than four bytes go to the directory's data area.
struct entry {
    unsigned tag;
    unsigned type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED
    std::uint32_t count;
    bytes value;  // big-endian bytes of the value, already in file order
};

entry short_entry(unsigned tag, unsigned value) {
    bytes v;
    put16(v, value);
    return {tag, 3, 1, v};
}

entry long_entry(unsigned tag, std::uint32_t value) {
    bytes v;
    put32(v, value);
    return {tag, 4, 1, v};
}

entry rational_entry(unsigned tag, std::uint32_t numerator, std::uint32_t denominator) {
    bytes v;
    put32(v, numerator);
    put32(v, denominator);
    return {tag, 5, 1, v};
}

entry text_entry(unsigned tag, const char* text) {
    bytes v;
    put_text(v, text);
    return {tag, 2, static_cast<std::uint32_t>(v.size()), v};
}

entry blob_entry(unsigned tag, std::size_t n, generator& random) {
    bytes v;
    for (std::size_t k = 0; k < n; ++k) v.push_back(static_cast<unsigned char>(random.next()));
    return {tag, 7, static_cast<std::uint32_t>(n), v};
}

std::size_t directory_size(const std::vector<entry>& entries) {
    std::size_t size = 2 + 12 * entries.size() + 4;
    for (const entry& e : entries) {
        if (e.value.size() > 4) size += e.value.size() + (e.value.size() & 1);
    }
    return size;
}

// Appends a TIFF directory that starts at TIFF offset `at`, followed by its data area.
void put_directory(bytes& tiff, const std::vector<entry>& entries, std::uint32_t at, std::uint32_t next) {
    std::uint32_t data = at + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    bytes area;
    put16(tiff, static_cast<unsigned>(entries.size()));
    for (const entry& e : entries) {
        put16(tiff, e.tag);
        put16(tiff, e.type);
        put32(tiff, e.count);
        if (e.value.size() <= 4) {
            bytes v = e.value;
            v.resize(4, 0);
            tiff.insert(tiff.end(), v.begin(), v.end());
        } else {
            put32(tiff, data + static_cast<std::uint32_t>(area.size()));
            area.insert(area.end(), e.value.begin(), e.value.end());
            if (e.value.size() & 1) area.push_back(0);
        }
    }
    put32(tiff, next);
    tiff.insert(tiff.end(), area.begin(), area.end());
}

bytes quantization_tables(generator& random) {
    bytes payload;
    for (unsigned char id = 0; id < 2; ++id) {
        payload.push_back(id);
        for (int k = 0; k < 64; ++k) payload.push_back(static_cast<unsigned char>(1 + k / 2 + random.between(0, 3)));
    }
    return payload;
}

bytes huffman_tables() {
    static const unsigned char dc_counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static const unsigned char ac_counts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
    bytes payload;
    for (unsigned char id = 0; id < 2; ++id) {
        payload.push_back(id);  // class 0 (DC)
        payload.insert(payload.end(), dc_counts, dc_counts + 16);
        for (unsigned char v = 0; v < 12; ++v) payload.push_back(v);
        payload.push_back(static_cast<unsigned char>(0x10 | id));  // class 1 (AC)
        payload.insert(payload.end(), ac_counts, ac_counts + 16);
        for (unsigned v = 1; v <= 162; ++v) payload.push_back(static_cast<unsigned char>(v));
    }
    return payload;
}

bytes frame_header(unsigned height, unsigned width) {
    bytes payload = {8};
    put16(payload, height);
    put16(payload, width);
    const unsigned char components[] = {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    payload.insert(payload.end(), components, components + sizeof components);
    return payload;
}

bytes scan_header() { return {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0x3F, 0}; }

// Appends the headers of a baseline JPEG image of the given size, up to its compressed data.
void put_image_headers(bytes& out, unsigned height, unsigned width, generator& random) {
    put_segment(out, 0xDB, quantization_tables(random));
    put_segment(out, 0xC0, frame_header(height, width));
    put_segment(out, 0xC4, huffman_tables());
    put_segment(out, 0xDA, scan_header());
}

bytes thumbnail(generator& random) {
    bytes out = {0xFF, 0xD8};
    put_image_headers(out, 120, 160, random);
    put_entropy_data(out, random.between(3000, 9000), random);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// The payload of the APP1 EXIF block; date is the text of both dates, or nullptr for none.
bytes exif_block(const char* date, bool with_thumbnail, generator& random) {
    const char* const cameras[][2] = {{"Canon", "Canon EOS 80D"}, {"NIKON CORPORATION", "NIKON D7500"},
                                      {"SONY", "ILCE-7M3"}, {"FUJIFILM", "X-T30"}};
    const auto& camera = cameras[random.between(0, 3)];

    std::vector<entry> ifd0 = {text_entry(0x010F, camera[0]), text_entry(0x0110, camera[1]),
                               short_entry(0x0112, 1), rational_entry(0x011A, 72, 1),
                               rational_entry(0x011B, 72, 1), short_entry(0x0128, 2),
                               text_entry(0x0131, "Firmware Version 1.1.0")};
    if (date != nullptr) ifd0.push_back(text_entry(0x0132, date));
    ifd0.push_back(long_entry(0x8769, 0));  // where the EXIF directory starts, set below

    std::vector<entry> exif = {rational_entry(0x829A, 1, static_cast<std::uint32_t>(random.between(30, 4000))),
                               rational_entry(0x829D, static_cast<std::uint32_t>(random.between(14, 220)), 10),
                               short_entry(0x8827, static_cast<unsigned>(random.between(100, 6400))),
                               entry{0x9000, 7, 4, {'0', '2', '3', '1'}}};
    if (date != nullptr) exif.push_back(text_entry(0x9003, date));
    // A maker note of varying size keeps the positions of what follows from being all alike.
    exif.push_back(blob_entry(0x927C, random.between(200, 2500), random));

    const bytes thumb = with_thumbnail ? thumbnail(random) : bytes{};
    std::vector<entry> ifd1 = {short_entry(0x0103, 6), long_entry(0x0201, 0),
                               long_entry(0x0202, static_cast<std::uint32_t>(thumb.size()))};

    const std::uint32_t ifd0_at = 8;
    const std::uint32_t exif_at = ifd0_at + static_cast<std::uint32_t>(directory_size(ifd0));
    const std::uint32_t ifd1_at = exif_at + static_cast<std::uint32_t>(directory_size(exif));
    const std::uint32_t thumb_at = ifd1_at + static_cast<std::uint32_t>(directory_size(ifd1));
    ifd0.back() = long_entry(0x8769, exif_at);
    ifd1[1] = long_entry(0x0201, thumb_at);

    bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    bytes tiff = {'M', 'M', 0, 42};
    put32(tiff, ifd0_at);
    put_directory(tiff, ifd0, ifd0_at, with_thumbnail ? ifd1_at : 0);
    put_directory(tiff, exif, exif_at, 0);
    if (with_thumbnail) {
        put_directory(tiff, ifd1, ifd1_at, 0);
        tiff.insert(tiff.end(), thumb.begin(), thumb.end());
    }
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return payload;
}

bytes jfif_block() { return {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0}; }

bytes sample_file(const char* date, std::size_t size, generator& random) {
    bytes out = {0xFF, 0xD8};
    // A file without a date is either a camera file whose clock was never set or an export
    // that kept no EXIF block at all.
    if (date != nullptr || random.between(0, 1) == 0) {
        put_segment(out, 0xE1, exif_block(date, random.between(0, 1) == 0, random));
    } else {
        put_segment(out, 0xE0, jfif_block());
    }
    const unsigned sizes[][2] = {{3000, 4000}, {4000, 6000}, {3456, 5184}, {2832, 4240}};
    const auto& image = sizes[random.between(0, 3)];
    put_image_headers(out, image[0], image[1], random);
    if (out.size() + 2 < size) put_entropy_data(out, size - 2 - out.size(), random);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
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
        const bytes file = sample_file(dated ? date : nullptr, size, random);

        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04ld.JPG", i + 1);
        const std::string path = directory + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
