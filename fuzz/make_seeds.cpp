// Writes the seed corpus of every fuzz target: small inputs that reach each rule of the pieces.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jpeg_writer/jpeg_writer.hpp"
#include "stampix/capture_date.hpp"
#include "test_support/examples.hpp"
#include "test_support/jpeg_bytes.hpp"

namespace {

namespace fs = std::filesystem;

using seeds = std::vector<std::string>;

using tests::bytes;

// A photograph whose two date texts are the one that the scan passes over and capture.
std::string photo(const std::string& capture) { return tests::photo(capture, ""); }

seeds capture_date_seeds() {
    constexpr char a[] = "2001:01:01 01:01:01";
    constexpr char b[] = "2002-02-02 02-02-02";
    std::string beyond_first_block(5000, 'x');
    beyond_first_block.replace(1, 1, "\xD8");
    beyond_first_block.replace(4200, 19, a);
    std::string across_first_block(5000, 'x');
    across_first_block.replace(100, 19, a);
    across_first_block.replace(4086, 19, b);
    // The rest after the first block comes in pieces of rest_piece_size: one text in the first
    // piece, the next across the edge of the second.
    const std::size_t piece_edge = stampix::first_block_size + stampix::rest_piece_size;
    std::string across_pieces(piece_edge + 5000, 'x');
    across_pieces.replace(1, 1, "\xD8");
    across_pieces.replace(piece_edge - 300, 19, a);
    across_pieces.replace(piece_edge - 10, 19, b);
    // A text that ends one byte before each edge between pieces, and the second text at the last
    // position of the read: a text that counted twice at an edge would be taken for the second.
    std::string at_edges[2];
    for (int k = 0; k < 2; ++k) {
        at_edges[k].assign(stampix::read_size + 100, 'x');
        at_edges[k].replace(1, 1, "\xD8");
        at_edges[k].replace(piece_edge + k * stampix::rest_piece_size - 21, 19, a);
        at_edges[k].replace(stampix::read_size - 21, 19, b);
    }
    // A camera's EXIF block: the file's date in the first directory, the capture in the EXIF one.
    const jpeg_writer::tiff_writer little_endian{false};
    const std::string camera_file =
        jpeg_writer::start_of_image +
        jpeg_writer::exif_segment(
            little_endian,
            {little_endian.ascii(0x0132, a), little_endian.long_value(jpeg_writer::exif_pointer_tag, 0)},
            {little_endian.ascii(0x9003, b)}, {}, "");
    return {
        "",
        "x",
        camera_file,
        photo(b),
        photo(b) + "2003:03:03 03:03:03xx",
        std::string("2020:01:02 10:11:12xx"),
        std::string("2020:01:02 10:11:12x"),
        bytes({0xFF, 0xD8}) + "2020:01:02 10:11:2020:01:02 10:11:12xx",
        bytes({0xFF, 0xD8}) + "2020-01:02 10-11:12xx",
        bytes({0xFF, 0xD8}) + "2020:01:02\t10:11:12xx",
        bytes({0xFF, 0x49}) + "2020:01:02 10:11:12xx",
        bytes({0xFF, 0xD8}) + a + "x",
        beyond_first_block,
        across_first_block,
        across_pieces,
        at_edges[0],
        at_edges[1],
    };
}

// A date correction input: the text, the correction least significant byte first, the flags.
std::string correction_input(const std::string& text, std::int32_t correction, bool seconds_on) {
    std::string out = text;
    const auto raw = static_cast<std::uint32_t>(correction);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((raw >> (8 * i)) & 0xFF);
    out += static_cast<char>(seconds_on ? 1 : 0);
    return out;
}

seeds date_correction_seeds() {
    constexpr std::int32_t bound = 2147483518;
    return {
        correction_input("2023:06:10 15:21:57", -3600, false),
        correction_input("2023:06:10 15:21:57", 0, true),
        correction_input("1999:12:31 23:59:45", 0, false),
        correction_input("2000:01:01 00:00:00", -1, true),
        correction_input("2020:02:28 23:59:30", 0, false),
        correction_input("2100:02:28 23:59:30", 0, false),
        correction_input("2020:02:30 12:00:00", 0, false),
        correction_input("2020:12:99 12:00:00", 0, false),
        correction_input("2020:03:00 12:00:00", 0, true),
        correction_input("2020:01:01 99:99:99", 0, false),
        correction_input("2020:01:01 00:00:00", 2678459, true),
        correction_input("2020:01:01 00:00:00", -2764800, true),
        correction_input("0000:01:01 00:00:00", -1, true),
        correction_input("2020:00:15 12:00:00", 0, false),
        correction_input("2020:13:15 12:00:00", 0, false),
        correction_input("9999:99:99 99:99:99", 86400, false),
        correction_input("0000-00-00 00-00-00", -86400, true),
        correction_input("1970:01:01 00:00:00", bound, false),
        correction_input("1970:01:01 00:00:00", -bound, true),
    };
}

seeds jpeg_walk_seeds() {
    const std::string soi = bytes({0xFF, 0xD8});
    const std::string eoi = bytes({0xFF, 0xD9});
    // A thumbnail of its own inside the EXIF block, with its start, frame and end markers.
    const jpeg_writer::tiff_writer big_endian{true};
    const std::string thumbnail = jpeg_writer::exif_segment(
        big_endian, {big_endian.long_value(jpeg_writer::exif_pointer_tag, 0)}, {},
        {big_endian.short_value(0x0103, 6), big_endian.long_value(jpeg_writer::thumbnail_offset_tag, 0)},
        soi + tests::baseline_frame(120, 160) + eoi);
    const std::string frame = tests::baseline_frame(480, 640);
    return {
        "",
        soi,
        soi + frame + eoi,
        soi + bytes({0xFF, 0xFF}) + frame + eoi,
        soi + frame.substr(1) + eoi,
        soi + thumbnail + frame + eoi,
        soi + bytes({0xFF, 0xC2, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03}) + std::string(9, 1) + eoi,
        soi + frame + frame + eoi,
        soi + bytes({0xFF, 0xDA, 0x00, 0x02, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20}),
        soi + bytes({0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xD9}),
        soi + frame.substr(0, 8),
        bytes({0x89, 0x50, 0x4E, 0x47}),
    };
}

// The bytes FF D8, segments of zeros and fill bytes up to position c, where a baseline frame of
// height 480 and width 640 begins with its code, then the end of image and padding bytes.
std::string frame_reached_at(std::size_t c, std::size_t padding) {
    return tests::frame_at(c, 480, 640, 0) + bytes({0xFF, 0xD9}) + std::string(padding, '\0');
}

// The walk's seeds, the sample photographs, and files whose walk reaches past the first block of
// 4096 bytes: a frame after long segments, one whose width lies in the block after its code, one
// whose last width byte alone does, ones at the end of the first 100000 bytes, files laid out as
// a camera writes them (the frame after an EXIF block of 5 to 20 KB with a thumbnail), and one of
// those cut at each end of a block or of the buffer.
seeds jpeg_blocks_seeds(const seeds& photographs) {
    seeds all = jpeg_walk_seeds();
    // The sample photographs, whose walk ends in the first block.
    all.insert(all.end(), photographs.begin(), photographs.end());
    for (const std::string& far :
         {frame_reached_at(70000, 40000), frame_reached_at(8189, 1000), frame_reached_at(8185, 1000),
          frame_reached_at(99992, 20000), frame_reached_at(99993, 20000)}) {
        all.push_back(far);
    }
    for (const std::size_t thumbnail : {4300, 11000, 19300}) {
        const auto seed = static_cast<std::uint32_t>(thumbnail);
        all.push_back(tests::camera_photo(3000, 4000, thumbnail, 20000, seed));
    }
    const std::string long_photo = tests::camera_photo(4000, 6000, 8000, 100000, 7);
    for (const std::size_t size : {4095, 4096, 4097, 99999, 100000, 100001}) {
        all.push_back(long_photo.substr(0, size));
    }
    return all;
}

seeds correction_text_seeds() {
    return {"",
            "+",
            "-",
            "1",
            "-1",
            "1h",
            "1h5",
            "1h5m",
            "1h5m3",
            "1h5m3s",
            "1h5m3s4",
            "1h5m1s2s",
            "-1h30",
            "h30",
            "1hm5",
            "24",
            "1x",
            "1m",
            "5s",
            "1s",
            "1h5ms",
            "1h5m3ss",
            "+-1",
            "1.5",
            "1h60",
            "1h5m60",
            "1h60m60",
            "1h60x",
            "596523h11m58s",
            "-596523h11m58s",
            "596523h11m59s",
            "99999999999999999999",
            "0h00000000000000000059m59"};
}

seeds name_reduction_seeds() {
    return {"IMG_0412.JPG",
            "2023-06-10,14h22,IMG_0412.JPG",
            "14h21m57s,2023-06-10,IMG_0412.JPG",
            "2023-06-10,14h22.JPG",
            "20230610_142233.jpg",
            "12h30 party.jpg",
            "5s.jpg",
            "IMG_",
            "IMG_x.jpg",
            "img_0412.jpg",
            "12H30.jpg",
            "hm.jpg",
            "123abc.jpg",
            "2023",
            "2023-",
            "2023--x.jpg",
            "trip,IMG_0412.JPG",
            "a,b,c.jpg",
            ",x.jpg",
            "x,",
            ""};
}

bool write_seeds(const fs::path& directory, const seeds& inputs) {
    fs::create_directories(directory);
    int index = 0;
    for (const std::string& input : inputs) {
        std::ofstream out(directory / ("seed" + std::to_string(index++)), std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
        if (!out) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s directory\n", argc > 0 ? argv[0] : "make_fuzz_seeds");
        return 2;
    }
    const fs::path root = argv[1];
    const seeds photographs = tests::example_photograph_bytes();
    if (photographs.empty()) {
        std::fprintf(stderr, "no sample photographs in %s\n", tests::examples_dir().string().c_str());
        return 1;
    }
    const bool written = write_seeds(root / "capture_date", capture_date_seeds()) &&
                         write_seeds(root / "date_correction", date_correction_seeds()) &&
                         write_seeds(root / "jpeg_walk", jpeg_walk_seeds()) &&
                         write_seeds(root / "jpeg_blocks", jpeg_blocks_seeds(photographs)) &&
                         write_seeds(root / "correction_text", correction_text_seeds()) &&
                         write_seeds(root / "name_reduction", name_reduction_seeds());
    if (!written) {
        std::fprintf(stderr, "cannot write the seeds below %s\n", argv[1]);
        return 1;
    }
    return 0;
}
