// Unit tests of the JPEG frame size scan: the marker walk, the size line and the one read per file.
#include "dimpix/jpeg_size.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_support/jpeg_bytes.hpp"

namespace dimpix {
namespace {

using tests::baseline_frame;
using tests::bytes;
using tests::end_of_image;
using tests::scan_header;
using tests::segment;
using tests::start_of_image;

// A segment whose code stands where the walk looks for a marker, with no 0xFF before it.
std::string without_prefix(const std::string& whole) { return whole.substr(1); }

// An APP1 block holding a small EXIF thumbnail with its own start, frame and end markers.
std::string exif_with_thumbnail(unsigned height, unsigned width) {
    const std::string exif_header("Exif\0\0", 6);
    return segment(0xE1, exif_header + start_of_image + baseline_frame(height, width) + scan_header +
                             bytes({0x12, 0x34}) + end_of_image);
}

void collect(void* context, std::size_t c) { static_cast<std::vector<std::size_t>*>(context)->push_back(c); }

// Walks a copy of data in an allocation of exactly its size, so that AddressSanitizer reports any
// read past the count.
std::vector<std::size_t> frames_walked(const std::string& data, std::size_t size) {
    auto exact = std::make_unique<unsigned char[]>(size);
    if (size > 0) std::memcpy(exact.get(), data.data(), size);
    std::vector<std::size_t> frames;
    walk_markers(exact.get(), size, collect, &frames);
    return frames;
}

struct walk_row {
    const char* label;
    std::string data;
    std::vector<std::size_t> frames;
};

const std::vector<walk_row>& walk_rows() {
    static const std::vector<walk_row> rows = {
        {"baseline frame after start of image", start_of_image + baseline_frame(480, 640) + end_of_image, {3}},
        {"fill bytes before the code", start_of_image + bytes({0xFF, 0xFF}) + baseline_frame(480, 640), {5}},
        {"code at position 2 without a prefix",
         start_of_image + without_prefix(baseline_frame(480, 640)),
         {2}},
        {"thumbnail inside APP1 is jumped over",
         start_of_image + exif_with_thumbnail(120, 160) + baseline_frame(480, 640) + end_of_image,
         {start_of_image.size() + exif_with_thumbnail(120, 160).size() + 1}},
        {"progressive frame", start_of_image + segment(0xC2, bytes({8, 1, 0xE0, 2, 0x80, 1, 1, 0x11, 0})) + end_of_image, {}},
        {"two baseline frames", start_of_image + baseline_frame(1, 2) + baseline_frame(3, 4) + end_of_image, {3, 22}},
        {"entropy data taken as a frame",
         start_of_image + scan_header + bytes({0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20}),
         {2 + 14}},
        {"entropy data byte D9 ends the walk",
         start_of_image + scan_header + bytes({0xD9, 0x00, 0x02}) + baseline_frame(16, 32),
         {}},
        {"end of image before a frame", start_of_image + end_of_image + baseline_frame(480, 640), {}},
        {"length 0: first length byte read as the next code",
         bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0x02}) + without_prefix(baseline_frame(480, 640)),
         {7}},
        {"length 1: second length byte read as the next code",
         bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0x00, 0x02}) + without_prefix(baseline_frame(480, 640)),
         {8}},
        {"restart code taken with a length",
         start_of_image + bytes({0xFF, 0xD0, 0x00, 0x04, 0xC0, 0xC0}) + baseline_frame(480, 640),
         {9}},
        {"second start of image taken with a length",
         start_of_image + bytes({0xFF, 0xD8, 0x00, 0x04, 0xC0, 0xC0}) + baseline_frame(480, 640),
         {9}},
        {"frame that ends at the last byte", bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80}), {3}},
        {"frame cut one byte before its width ends", bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02}), {}},
        {"length field cut off", bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00}), {}},
        {"fill bytes up to the end", bytes({0xFF, 0xD8, 0xFF, 0xFF, 0xFF}), {}},
        {"start of image alone", start_of_image, {}},
        {"nothing at all", {}, {}},
    };
    return rows;
}

TEST(MarkerWalk, ReportsBaselineFramesAtTheirCodePositions) {
    for (const walk_row& row : walk_rows()) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(frames_walked(row.data, row.data.size()), row.frames);
    }
}

// However the bytes are cut off, the walk reports exactly the frames of the whole data whose width
// lies within the cut, and reads nothing beyond it.
TEST(MarkerWalk, CutDataReportsOnlyTheFramesItHolds) {
    for (const walk_row& row : walk_rows()) {
        SCOPED_TRACE(row.label);
        for (std::size_t size = 0; size <= row.data.size(); ++size) {
            SCOPED_TRACE(size);
            std::vector<std::size_t> expected;
            for (std::size_t c : row.frames) {
                if (c + 7 < size) expected.push_back(c);
            }
            EXPECT_EQ(frames_walked(row.data, size), expected);
        }
    }
}

TEST(MarkerWalk, LengthZeroChainEnds) {
    // Every step of a run of zero bytes moves on by one, so the walk ends at the end of the data.
    const std::string data = start_of_image + std::string(1000, '\0');
    EXPECT_EQ(frames_walked(data, data.size()), std::vector<std::size_t>{});
}

TEST(SizeLine, PrintsHeightThenWidthInDecimal) {
    struct row {
        unsigned char field[4];
        const char* line;
    };
    constexpr row rows[] = {
        {{0x01, 0xE0, 0x02, 0x80}, "photo.jpg: height x width = 480 x 640\n"},
        {{0x00, 0x00, 0x00, 0x10}, "photo.jpg: height x width = 0 x 16\n"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "photo.jpg: height x width = 65535 x 65535\n"},
    };
    constexpr std::size_t c = 50;
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        buff[c] = 0xC0;
        std::memcpy(&buff[c + 4], r.field, 4);
        testing::internal::CaptureStdout();
        print_size("photo.jpg", c);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.line);
    }
}

// Runs process on a stream holding data; returns what it printed and where it left the stream.
struct process_result {
    std::string out;
    long position;
};

process_result processed(const char* name, const std::string& data) {
    std::FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return {};
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stream);
    std::rewind(stream);
    testing::internal::CaptureStdout();
    process(name, stream);
    process_result result{testing::internal::GetCapturedStdout(), std::ftell(stream)};
    std::fclose(stream);
    return result;
}

// Data whose baseline frame code lies at position c, reached through APP segments and fill bytes.
std::string frame_at(std::size_t c, unsigned height, unsigned width) {
    return tests::frame_at(c, height, width, 0) + end_of_image;
}

TEST(Process, ChecksTheStartOfImage) {
    struct row {
        const char* label;
        std::string data;
        const char* out;
    };
    const row rows[] = {
        {"empty", {}, ""},
        {"one byte", bytes({0xFF}), ""},
        {"start of image alone", start_of_image, ""},
        {"PNG signature", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ""},
        {"frame without start of image", bytes({0xFF, 0xD9}) + baseline_frame(480, 640), ""},
        {"first byte not FF", bytes({0xFE, 0xD8}) + baseline_frame(480, 640), ""},
        {"baseline file", start_of_image + baseline_frame(480, 640) + end_of_image,
         "photo.jpg: height x width = 480 x 640\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(processed("photo.jpg", r.data).out, r.out);
    }
}

TEST(Process, ReadsOneBufferOfTheStreamAtMost) {
    struct row {
        const char* label;
        std::size_t c;
        const char* out;
    };
    // The width of a frame at c ends at byte c + 7; the buffer ends before byte 100000.
    constexpr row rows[] = {
        {"width ends at the last byte read", read_size - 8, "big.jpg: height x width = 3000 x 4000\n"},
        {"width ends just past the bytes read", read_size - 7, ""},
        {"frame beyond the bytes read", read_size + 10, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string data = frame_at(r.c, 3000, 4000) + std::string(1000, '\0');
        const process_result result = processed("big.jpg", data);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.position, static_cast<long>(read_size));
        EXPECT_EQ(b_size, read_size);
    }
}

TEST(Process, ShortFileAfterLongOneIgnoresEarlierBytes) {
    // The long file's frame lies where the short file's first segment would jump to.
    const std::string long_file = start_of_image + segment(0xE1, std::string(14, '\0')) + baseline_frame(480, 640);
    const std::string short_file = long_file.substr(0, 6);
    EXPECT_EQ(processed("long.jpg", long_file).out, "long.jpg: height x width = 480 x 640\n");
    const process_result result = processed("short.jpg", short_file);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(b_size, 6u);
}

}  // namespace
}  // namespace dimpix
