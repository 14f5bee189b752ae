// Unit tests of the JPEG frame size scan: the marker walk, the size line, the one full read of a
// stream and the block reads of a regular file.
#include "dimpix/jpeg_size.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/output.hpp"
#include "test_support/examples.hpp"
#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/platform.hpp"

namespace dimpix {
namespace {

using tests::baseline_frame;
using tests::bytes;
using tests::end_of_image;
using tests::exif_with_thumbnail;
using tests::scan_header;
using tests::segment;
using tests::start_of_image;

// A segment whose code stands where the walk looks for a marker, with no 0xFF before it.
std::string without_prefix(const std::string& whole) { return whole.substr(1); }

// The lines that the size lines put into the output buffer since the last call; it is emptied.
std::string taken_output() {
    std::string out(frame::pending_output());
    frame::discard_pending_output();
    return out;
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
        {"code at position 2 without a prefix", start_of_image + without_prefix(baseline_frame(480, 640)), {2}},
        {"thumbnail inside APP1 is jumped over",
         start_of_image + exif_with_thumbnail(120, 160) + baseline_frame(480, 640) + end_of_image,
         {start_of_image.size() + exif_with_thumbnail(120, 160).size() + 1}},
        {"progressive frame",
         start_of_image + segment(0xC2, bytes({8, 1, 0xE0, 2, 0x80, 1, 1, 0x11, 0})) + end_of_image,
         {}},
        {"two baseline frames",
         start_of_image + baseline_frame(1, 2) + baseline_frame(3, 4) + end_of_image,
         {3, 22}},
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
        {"frame that ends at the last byte",
         bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80}),
         {3}},
        {"frame cut one byte before its width ends",
         bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02}),
         {}},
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

// Each line is the one the format makes of the name, the height and the width.
TEST(SizeLine, PrintsHeightThenWidthInDecimal) {
    struct row {
        const char* name;
        unsigned char field[4];
        const char* line;
    };
    const std::string long_name(4000, 'n');
    const row rows[] = {
        {"photo.jpg", {0x01, 0xE0, 0x02, 0x80}, "photo.jpg: height x width = 480 x 640\n"},
        {"photo.jpg", {0x00, 0x00, 0x00, 0x10}, "photo.jpg: height x width = 0 x 16\n"},
        {"photo.jpg", {0xFF, 0xFF, 0xFF, 0xFF}, "photo.jpg: height x width = 65535 x 65535\n"},
        {"standard input", {0x00, 0x09, 0x00, 0x0A}, "standard input: height x width = 9 x 10\n"},
        {"", {0x27, 0x0F, 0x27, 0x10}, ": height x width = 9999 x 10000\n"},
        {"100%d.jpg", {0x00, 0x01, 0x01, 0x00}, "100%d.jpg: height x width = 1 x 256\n"},
        {long_name.c_str(), {0x00, 0x63, 0x00, 0x64}, nullptr},
    };
    constexpr std::size_t c = 50;
    for (const row& r : rows) {
        SCOPED_TRACE(r.line == nullptr ? "a long name" : r.line);
        buff[c] = 0xC0;
        std::memcpy(&buff[c + 4], r.field, 4);
        taken_output();
        print_size(r.name, c);
        const std::string line = taken_output();
        char formatted[4200];
        std::snprintf(formatted, sizeof formatted, size_line_format, r.name, r.field[0] * 256 + r.field[1],
                      r.field[2] * 256 + r.field[3]);
        EXPECT_EQ(line, formatted);
        if (r.line != nullptr) {
            EXPECT_EQ(line, r.line);
        }
    }
}

// Runs process on a file holding data; returns what it printed and where it left the reader.
struct process_result {
    std::string out;
    long position;
};

using handler = void (*)(const char* name, frame::reader& input);

// The one full read with the size lines that process prints.
void print_frame(void* name, std::size_t c) { print_size(static_cast<const char*>(name), c); }
void scan_read_printing(const char* name, frame::reader& input) {
    scan_read(input, print_frame, const_cast<char*>(name));
}

process_result processed(const char* name, const std::string& data, handler handle = process) {
    frame::reader input{tests::temporary_file_holding(data), false, false, frame::platform_read};
    EXPECT_GE(input.descriptor, 0);
    if (input.descriptor < 0) return {};
    taken_output();
    handle(name, input);
    process_result result{taken_output(), static_cast<long>(lseek(input.descriptor, 0, SEEK_CUR))};
    frame::close_reader(input);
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

TEST(Process, ReadsNothingBeyondTheFirstBuffer) {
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
        EXPECT_EQ(b_size, read_size);
        // A stream that is read whole takes one buffer of it, whatever the walk needs.
        const process_result read = processed("big.jpg", data, scan_read_printing);
        EXPECT_EQ(read.out, r.out);
        EXPECT_EQ(read.position, static_cast<long>(read_size));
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

// What a scan reported for one frame: its code position and the height and width found in buff.
struct frame_seen {
    std::size_t c;
    unsigned height;
    unsigned width;
    bool operator==(const frame_seen&) const = default;
};

void record(void* frames, std::size_t c) {
    static_cast<std::vector<frame_seen>*>(frames)->push_back(
        {c, buff[c + 4] * 256u + buff[c + 5], buff[c + 6] * 256u + buff[c + 7]});
}

// A pipe cannot be read at an offset: the block reads take nothing from it, and process reads it
// whole from where it stands.
#if defined(_WIN32)
TEST(Process, ReadsAPipeWhole) { GTEST_SKIP() << "every input keeps the one full read on Windows"; }
#else
TEST(Process, ReadsAPipeWhole) {
    const std::string data = frame_at(5000, 480, 640);
    ASSERT_LT(data.size(), 65536u) << "the pipe holds it all";
    for (const bool by_blocks : {true, false}) {
        SCOPED_TRACE(by_blocks ? "scan_file" : "process");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(ends[1]);
        frame::reader input{ends[0], false, false, frame::platform_read};
        taken_output();
        if (by_blocks) {
            std::vector<frame_seen> frames;
            EXPECT_FALSE(scan_file(input, read_size, record, &frames));
            EXPECT_TRUE(frames.empty());
            char rest[8];
            EXPECT_EQ(frame::read_bytes(input, rest, sizeof rest), sizeof rest) << "nothing was taken from it";
        } else {
            process("piped.jpg", input);
            EXPECT_EQ(taken_output(), "piped.jpg: height x width = 480 x 640\n");
            EXPECT_EQ(b_size, data.size());
        }
        frame::close_reader(input);
    }
}
#endif

// A temporary regular file that holds data, open for reading.
class file_of {
public:
    explicit file_of(const std::string& data)
        : input_{tests::temporary_file_holding(data), false, false, frame::platform_read} {
        EXPECT_GE(input_.descriptor, 0);
    }
    ~file_of() {
        if (input_.descriptor >= 0) frame::close_reader(input_);
    }
    file_of(const file_of&) = delete;
    file_of& operator=(const file_of&) = delete;
    frame::reader& input() { return input_; }

private:
    frame::reader input_;
};

struct scan_result {
    std::vector<frame_seen> frames;
    std::size_t size;
};

scan_result scanned_whole(frame::reader& input) {
    lseek(input.descriptor, 0, SEEK_SET);
    scan_result result;
    scan_read(input, record, &result.frames);
    result.size = b_size;
    return result;
}

// The block reads, with whatever junk in buff beforehand: none of it may be looked at.
scan_result scanned_by_blocks(frame::reader& input, std::size_t length, unsigned char junk) {
    buff.fill(junk);
    scan_result result;
    EXPECT_TRUE(scan_file(input, length, record, &result.frames));
    result.size = b_size;
    return result;
}

// Files whose blocks read are known by hand; the comments give the codes that the walk visits.
struct block_row {
    const char* label;
    std::string data;
    std::vector<std::size_t> blocks;
};

// Data of exactly size bytes whose frame code lies at size - 8, so that its width ends at the last
// byte of the file.
std::string frame_ending_the_file(std::size_t size) { return frame_at(size - 8, 480, 640).substr(0, size); }

const std::vector<block_row>& block_rows() {
    // frame_at reaches its frame through segments of at most 65537 bytes, from position 2.
    static const std::vector<block_row> rows = {
        // Codes at 3, 65540 and 70000: blocks 0, 16 and 17.
        {"frame after two long segments", frame_at(70000, 480, 640) + std::string(50000, '\0'), {0, 16, 17}},
        // Codes at 3 and 8189, whose width ends at 8196 in block 2.
        {"width in the block after its code",
         frame_at(2 * block_size - 3, 480, 640) + std::string(100000, '\0'),
         {0, 1, 2}},
        // Codes at 3 and 8185: c + 6 is 8191, the last byte of block 1, and c + 7 alone is in block 2.
        {"last byte of the width alone in the next block",
         frame_at(2 * block_size - 7, 480, 640) + std::string(10000, '\0'),
         {0, 1, 2}},
        // Codes at 3, 65540 and 99992 in block 24, which ends with byte 99999.
        {"frame in the last block of the buffer",
         frame_at(read_size - 8, 480, 640) + std::string(50000, '\0'),
         {0, 16, 24}},
        {"file shorter than a block", start_of_image + baseline_frame(480, 640) + end_of_image, {0}},
        {"no start of image", std::string(200000, '\0'), {0}},
        // Files around the end of the first block and of the buffer. Codes at 3 and 4087, 4088 or
        // 4089, where the width of the last one ends at byte 4096, in block 1.
        {"4095 bytes", frame_ending_the_file(block_size - 1), {0}},
        {"4096 bytes", frame_ending_the_file(block_size), {0}},
        {"4097 bytes", frame_ending_the_file(block_size + 1), {0, 1}},
        // Codes at 3, 65540 and 99991, 99992 or 99993, where the width of the last one ends at
        // byte 100000, which is not read.
        {"99999 bytes", frame_ending_the_file(read_size - 1), {0, 16, 24}},
        {"100000 bytes", frame_ending_the_file(read_size), {0, 16, 24}},
        {"100001 bytes", frame_ending_the_file(read_size + 1), {0, 16, 24}},
    };
    return rows;
}

TEST(BlockReads, ReadOnlyTheBlocksThatHoldWhatTheWalkLooksAt) {
    if (tests::is_test_on_windows) GTEST_SKIP() << "every stream keeps the one full read on Windows";
    constexpr unsigned char junk = 0xA5;
    for (const block_row& r : block_rows()) {
        SCOPED_TRACE(r.label);
        file_of file(r.data);
        scanned_by_blocks(file.input(), r.data.size(), junk);
        EXPECT_EQ(b_size, std::min(r.data.size(), read_size));
        std::vector<std::size_t> blocks;
        for (std::size_t start = 0; start < read_size; start += block_size) {
            const std::size_t end = std::min({start + block_size, read_size, r.data.size()});
            if (start >= end) break;
            const bool untouched =
                std::all_of(&buff[start], &buff[start] + (end - start), [](unsigned char b) { return b == junk; });
            if (untouched) continue;
            blocks.push_back(start / block_size);
            const auto* file_bytes = reinterpret_cast<const unsigned char*>(r.data.data());
            EXPECT_TRUE(std::equal(&buff[start], &buff[start] + (end - start), file_bytes + start));
        }
        EXPECT_EQ(blocks, r.blocks);
    }
}

// Random segments as the walk sees them: fill bytes, a code, a length that is small or large, and
// random payload, so that the walk jumps across blocks and past the end of the buffer.
std::string random_segments(std::mt19937& random) {
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::uniform_int_distribution<std::size_t> file_size(0, read_size + 3 * block_size);
    constexpr unsigned char codes[] = {0xC0, 0xC0, 0xC2, 0xDA, 0xE1, 0xE2, 0xDB, 0xC4};
    std::string data = start_of_image;
    const std::size_t size = file_size(random);
    while (data.size() < size) {
        data.append(byte(random) % 3, '\xFF');
        const unsigned pick = byte(random);
        // One code in 64 ends the walk; one in 16 is any byte at all.
        const unsigned char code = pick < 4    ? 0xD9
                                   : pick < 20 ? static_cast<unsigned char>(byte(random))
                                               : codes[pick % std::size(codes)];
        const unsigned length = byte(random) < 80 ? byte(random) * 256 + byte(random) : byte(random) % 40;
        data += bytes({0xFF, code, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)});
        for (unsigned k = 2; k < length && data.size() < size; ++k)
            data.push_back(static_cast<char>(byte(random)));
    }
    return data;
}

// The block reads give what the one full read gives, also for a file that turns out shorter than
// its status said, as when it shrinks after being looked at: then it counts as its real length.
void expect_same_as_one_read(const std::string& data, std::mt19937& random) {
    file_of file(data);
    const scan_result whole = scanned_whole(file.input());
    // Junk of 0xC0 bytes would be reported as frames wherever the walk looked at it.
    const auto junk = static_cast<unsigned char>(random() % 2 ? 0xC0 : random());
    const scan_result blocks = scanned_by_blocks(file.input(), data.size(), junk);
    EXPECT_EQ(blocks.frames, whole.frames);
    EXPECT_EQ(blocks.size, whole.size);
    const std::size_t said = data.size() + 1 + random() % (3 * block_size);
    EXPECT_EQ(scanned_by_blocks(file.input(), said, junk).frames, whole.frames);
}

// A file as a camera writes it: the frame after an EXIF block of 5 to 20 KB with a thumbnail, so
// that the walk goes on past the first block, then image_data bytes of image data.
std::string random_camera_photo(std::mt19937& random, std::size_t image_data) {
    std::uniform_int_distribution<std::size_t> thumbnail_data(4300, 19300);
    const auto seed = static_cast<std::uint32_t>(random());
    return tests::camera_photo(3000, 4000, thumbnail_data(random), image_data, seed);
}

TEST(BlockReads, AgreeWithTheOneFullRead) {
    if (tests::is_test_on_windows) GTEST_SKIP() << "every stream keeps the one full read on Windows";
    std::mt19937 random(20261222);
    std::vector<std::string> inputs = tests::example_photograph_bytes();
    ASSERT_GE(inputs.size(), 4u);
    for (const block_row& row : block_rows()) inputs.push_back(row.data);
    // Camera files whole, and cut to lengths around the end of the first block and of the buffer.
    for (int k = 0; k < 60; ++k) {
        inputs.push_back(random_camera_photo(random, random() % 150000));
        // Its frame lies beyond the first block, where the walk reaches it through the EXIF block.
        file_of file(inputs.back());
        const scan_result whole = scanned_whole(file.input());
        ASSERT_FALSE(whole.frames.empty());
        EXPECT_GT(whole.frames[0].c, block_size);
        EXPECT_EQ(whole.frames[0].height, 3000u);
    }
    for (const std::size_t size :
         {block_size - 1, block_size, block_size + 1, read_size - 1, read_size, read_size + 1}) {
        inputs.push_back(random_camera_photo(random, read_size).substr(0, size));
    }
    for (int k = 0; k < 400; ++k) inputs.push_back(random_segments(random));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        std::string data = inputs[i];
        expect_same_as_one_read(data, random);
        if (data.empty()) continue;
        // Cut off anywhere, then with a few bytes changed anywhere.
        data.resize(random() % data.size());
        expect_same_as_one_read(data, random);
        if (data.empty()) continue;
        for (int flips = 0; flips < 4; ++flips) data[random() % data.size()] = static_cast<char>(random());
        expect_same_as_one_read(data, random);
    }
}

// Memory as a file read ahead of its turn finds it: the file's bytes, the blocks held, the blocks
// asked for (by a read that found them missing) and those read. From block fail_from on, every
// read fails with fail_errno.
struct memory_stand_in {
    std::string data;
    std::set<std::size_t> held, asked, read;
    std::size_t fail_from = SIZE_MAX;
    int fail_errno = 0;

    // The disk brings in what was asked for.
    void bring_in() { held.insert(asked.begin(), asked.end()); }
};

memory_stand_in* memory = nullptr;

long long read_from_stand_in(int, std::size_t offset, void* bytes, std::size_t count) {
    const std::size_t block = offset / block_size;
    if (block >= memory->fail_from) {
        errno = memory->fail_errno;
        return -1;
    }
    if (memory->held.count(block) == 0) {
        memory->asked.insert(block);
        errno = EAGAIN;
        return -1;
    }
    memory->read.insert(block);
    const std::size_t n = offset >= memory->data.size() ? 0 : std::min(count, memory->data.size() - offset);
    std::memcpy(bytes, memory->data.data() + offset, n);
    return static_cast<long long>(n);
}

// The blocks that scan_file reads of data, found as the ones whose junk it replaced, and every
// block after the end of data: a read there brings nothing from the disk.
std::set<std::size_t> blocks_scanned(frame::reader& input, const std::string& data) {
    constexpr unsigned char junk = 0xA5;
    buff.fill(junk);
    std::vector<frame_seen> frames;
    scan_file(input, read_size, record, &frames);
    std::set<std::size_t> blocks;
    for (std::size_t start = 0; start < std::min(read_size, data.size()); start += block_size) {
        const std::size_t end = std::min({start + block_size, read_size, data.size()});
        if (!std::all_of(&buff[start], &buff[start] + (end - start), [](unsigned char b) { return b == junk; }))
            blocks.insert(start / block_size);
    }
    for (std::size_t block = (data.size() + block_size - 1) / block_size; block * block_size < read_size; ++block)
        blocks.insert(block);
    return blocks;
}

// Reads data ahead of its turn, with the disk bringing in what was asked for steps times (SIZE_MAX:
// until nothing more is asked), then hands the file to process at its turn: it prints what process
// prints of the file opened at its turn, leaves b_size as that does, and reads ahead only blocks
// that the scan at the turn reads.
void expect_same_as_at_the_turn(const std::string& data, std::size_t steps, memory_stand_in stand_in = {}) {
    file_of file(data);
    frame::reader& input = file.input();
    const std::set<std::size_t> scanned = blocks_scanned(input, data);
    taken_output();
    process("a.jpg", input);
    const std::string expected = taken_output();
    const std::size_t expected_size = b_size;

    stand_in.data = data;
    memory = &stand_in;
    frame::file_ahead kept;
    kept.descriptor = input.descriptor;
    kept.read_in_memory = read_from_stand_in;
    buff.fill(0xC0);
    read_further_ahead(kept);
    for (std::size_t step = 0; step < steps && kept.waiting; ++step) {
        stand_in.bring_in();
        read_further_ahead(kept);
    }
    // Other files are read in between: buff holds none of this one's bytes at its turn.
    buff.fill(0xC0);
    frame::reader at_turn = input;
    at_turn.ahead = &kept;
    process("a.jpg", at_turn);
    memory = nullptr;
    EXPECT_EQ(taken_output(), expected);
    EXPECT_EQ(b_size, expected_size);
    for (const std::size_t block : stand_in.asked) EXPECT_EQ(scanned.count(block), 1u) << "block " << block;
    for (const std::size_t block : stand_in.read) EXPECT_EQ(scanned.count(block), 1u) << "block " << block;
    if (steps == SIZE_MAX && stand_in.fail_from == SIZE_MAX && data.size() >= read_size) {
        EXPECT_TRUE(kept.all_read || kept.found_count > frame::ahead_found_kept);
        if (kept.found_count <= frame::ahead_found_kept) {
            EXPECT_EQ(stand_in.asked, scanned);
        }
    }
}

TEST(ReadingAhead, GivesWhatTheScanAtTheTurnGives) {
    if (tests::is_test_on_windows) GTEST_SKIP() << "nothing is read ahead on Windows";
    std::mt19937 random(20270104);
    std::vector<std::string> inputs;
    for (const walk_row& row : walk_rows()) inputs.push_back(row.data);
    for (const block_row& row : block_rows()) inputs.push_back(row.data);
    std::string many_frames = start_of_image;
    for (unsigned k = 1; k <= frame::ahead_found_kept + 2; ++k) many_frames += baseline_frame(k, 2 * k);
    inputs.push_back(many_frames + end_of_image);
    inputs.push_back(start_of_image + baseline_frame(1, 2) + baseline_frame(3, 4) + baseline_frame(5, 6) +
                     baseline_frame(7, 8) + end_of_image);
    for (int k = 0; k < 20; ++k) inputs.push_back(random_camera_photo(random, random() % 150000));
    for (int k = 0; k < 60; ++k) inputs.push_back(random_segments(random));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        // The turn comes before the first block has come, in the middle, or after the last.
        for (const std::size_t steps : {std::size_t{0}, std::size_t{1}, std::size_t{2}, SIZE_MAX}) {
            SCOPED_TRACE(steps);
            expect_same_as_at_the_turn(inputs[i], steps);
        }
        // Everything in memory from the start.
        memory_stand_in all_held;
        for (std::size_t block = 0; block * block_size < read_size; ++block) all_held.held.insert(block);
        expect_same_as_at_the_turn(inputs[i], 0, all_held);
    }
}

TEST(ReadingAhead, LeavesToTheTurnWhatItCannotRead) {
    if (tests::is_test_on_windows) GTEST_SKIP() << "nothing is read ahead on Windows";
    const std::string photo = frame_at(70000, 480, 640) + std::string(50000, '\0');
    struct row {
        const char* label;
        std::size_t fail_from;
        int fail_errno;
    };
    const row rows[] = {
        {"no read that may not wait, from the start", 0, EOPNOTSUPP},
        {"a read error after the first block", 1, EIO},
        {"a read error at the frame's block", 17, EIO},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        memory_stand_in failing;
        failing.fail_from = r.fail_from;
        failing.fail_errno = r.fail_errno;
        expect_same_as_at_the_turn(photo, SIZE_MAX, failing);
    }
    // A file shorter than a block is read short: its end is left to the turn too.
    expect_same_as_at_the_turn(start_of_image + baseline_frame(480, 640) + end_of_image, SIZE_MAX);
}

// A name that turns into a FIFO between the look and the open ahead is kept: it cannot be read at
// an offset, and at its turn it is read as a stream.
#if !defined(_WIN32)
TEST(ReadingAhead, ReadsAStreamKeptAheadAtItsTurn) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string data = start_of_image + baseline_frame(480, 640) + end_of_image;
    ASSERT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(ends[1]);
    frame::file_ahead kept;
    kept.descriptor = ends[0];
    read_further_ahead(kept);
    EXPECT_FALSE(kept.waiting);
    EXPECT_FALSE(kept.all_read);
    frame::reader at_turn{ends[0], false, true, frame::platform_read};
    at_turn.ahead = &kept;
    taken_output();
    process("a.jpg", at_turn);
    EXPECT_EQ(taken_output(), "a.jpg: height x width = 480 x 640\n");
    EXPECT_EQ(b_size, data.size());
    frame::close_ahead(kept);
}
#endif

// Only a regular file is kept, where the system can tell what memory holds (Linux): in memory, it
// is scanned whole at once; put out of memory, its first block is asked for, and then each block
// the walk needs as the one before has come, and no other.
TEST(ReadingAhead, KeepsOnlyRegularFilesOpen) {
    tests::temp_dir dir;
    const std::string photo = frame_at(70000, 480, 640) + std::string(50000, '\0');
    const std::string path = (dir.path() / "a.jpg").string();
    tests::write_file(path, photo);
    frame::file_ahead kept;
#if !defined(__linux__) || !defined(RWF_NOWAIT)
    EXPECT_TRUE(read_ahead(path.c_str(), kept));
    EXPECT_EQ(kept.descriptor, -1);
#else
    {
        const int probe = open(path.c_str(), O_RDONLY);
        ASSERT_GE(probe, 0);
        char first;
        iovec into{&first, 1};
        const bool refused = preadv2(probe, &into, 1, 0, RWF_NOWAIT) < 0 && errno != EAGAIN;
        close(probe);
        if (refused) GTEST_SKIP() << "the file system here takes no reads that may not wait";
    }
    // Written just now, so in memory: the whole scan is done ahead.
    EXPECT_TRUE(read_ahead(path.c_str(), kept));
    EXPECT_GE(kept.descriptor, 0);
    EXPECT_TRUE(kept.all_read);
    EXPECT_FALSE(kept.waiting);
    ASSERT_EQ(kept.found_count, 1u);
    EXPECT_EQ(kept.found[0][0], 480u);
    EXPECT_EQ(kept.found[0][1], 640u);
    frame::close_ahead(kept);
    EXPECT_EQ(kept.descriptor, -1);

    ASSERT_EQ(mkfifo((dir.path() / "fifo.jpg").c_str(), 0600), 0);
    for (const char* name : {"fifo.jpg", "missing.jpg", "."}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_ahead((dir.path() / name).c_str(), kept));
        EXPECT_EQ(kept.descriptor, -1);
    }

    // Put out of memory; which pages memory holds is looked at without asking the disk for any.
    const int descriptor = open(path.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    void* const mapped = mmap(nullptr, photo.size(), PROT_READ, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED) close(descriptor);
    ASSERT_NE(mapped, MAP_FAILED);
    struct closed_at_end {
        int descriptor;
        void* mapped;
        std::size_t size;
        frame::file_ahead& kept;
        ~closed_at_end() {
            frame::close_ahead(kept);
            munmap(mapped, size);
            close(descriptor);
        }
    } closed{descriptor, mapped, photo.size(), kept};
    const auto in_memory = [&](std::size_t block) {
        unsigned char held = 0;
        mincore(static_cast<char*>(mapped) + block * block_size, 1, &held);
        return (held & 1) != 0;
    };
    const auto put_out_of_memory = [&] {
        fdatasync(descriptor);
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    };
    const std::size_t walked[] = {0, 16, 17};
    const std::size_t passed_over[] = {1, 2, 15, 18, 24};
    // First the look at what one read as asked brings in: where the file system reads around it,
    // or keeps its files in memory, the blocks cannot be told apart here.
    put_out_of_memory();
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
    char first_block[block_size];
    ASSERT_EQ(pread(descriptor, first_block, block_size, 0), static_cast<ssize_t>(block_size));
    if (std::any_of(std::begin(passed_over), std::end(passed_over), in_memory) || in_memory(16)) {
        GTEST_SKIP() << "the file system here reads more than asked, or keeps its files in memory";
    }
    ASSERT_TRUE(in_memory(0));
    // The first block in memory, the others not: it counts as in memory, and the scan waits for
    // block 16, at the step that begins with the FF before the code at 65540.
    EXPECT_TRUE(read_ahead(path.c_str(), kept));
    EXPECT_EQ(kept.going_on_at, 65539u);
    EXPECT_TRUE(kept.waiting || in_memory(16));
    frame::close_ahead(kept);

    // Nothing in memory: blocks 0, 16 and 17 come in, each asked for once the one before came.
    put_out_of_memory();
    ASSERT_FALSE(in_memory(0));
    read_ahead(path.c_str(), kept);
    ASSERT_GE(kept.descriptor, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (kept.waiting && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        read_further_ahead(kept);
    }
    EXPECT_TRUE(kept.all_read);
    ASSERT_EQ(kept.found_count, 1u);
    EXPECT_EQ(kept.found[0][0], 480u);
    EXPECT_EQ(kept.found[0][1], 640u);
    for (const std::size_t block : walked) EXPECT_TRUE(in_memory(block)) << block;
    for (const std::size_t block : passed_over) EXPECT_FALSE(in_memory(block)) << block;
#endif
}

}  // namespace
}  // namespace dimpix
