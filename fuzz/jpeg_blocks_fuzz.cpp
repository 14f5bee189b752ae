// Fuzz target of dimpix's block reads of a regular file: they report exactly the frames that the
// walk over one full read reports, with the same height and width, also when the file turns out
// shorter than its status said.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "dimpix/jpeg_size.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

struct frame_seen {
    std::size_t c;
    unsigned height;
    unsigned width;
    bool operator==(const frame_seen&) const = default;
};

struct frames {
    const unsigned char* bytes;
    std::vector<frame_seen> seen;
};

void record(void* context, std::size_t c) {
    frames& f = *static_cast<frames*>(context);
    f.seen.push_back({c, f.bytes[c + 4] * 256u + f.bytes[c + 5], f.bytes[c + 6] * 256u + f.bytes[c + 7]});
}

// One regular file in memory for every input, rewritten each time, read as the frame reads an
// operand.
frame::reader& input_file() {
    static frame::reader file{memfd_create("jpeg_blocks", 0), false, false, frame::platform_read};
    fuzz::require(file.descriptor >= 0, "a file in memory can be made");
    return file;
}

std::vector<frame_seen> scanned_by_blocks(frame::reader& file, std::size_t length, unsigned char junk) {
    dimpix::buff.fill(junk);
    frames found{dimpix::buff.data(), {}};
    fuzz::require(dimpix::scan_file(file, length, record, &found), "a regular file is read at offsets");
    return found.seen;
}

// Memory as a file read ahead of its turn finds it: the input's bytes, and the blocks held and
// asked for, one bit a block.
struct memory_stand_in {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::uint32_t held = 0;
    std::uint32_t asked = 0;
};
memory_stand_in memory;

long long read_held(int, std::size_t offset, void* bytes, std::size_t count) {
    const std::uint32_t block = std::uint32_t{1} << (offset / dimpix::block_size);
    if ((memory.held & block) == 0) {
        memory.asked |= block;
        errno = EAGAIN;
        return -1;
    }
    const std::size_t n = offset >= memory.size ? 0 : std::min(count, memory.size - offset);
    std::memcpy(bytes, memory.data + offset, n);
    return static_cast<long long>(n);
}

// The sizes that process prints of a file read ahead of its turn, with the disk bringing in what
// was asked for steps times, and the blocks the reading ahead asked for; with more frames than
// the notes keep, only those kept.
struct ahead_result {
    std::vector<std::pair<unsigned, unsigned>> sizes;
    std::uint32_t asked;
    bool all_kept;
};

void record_size(void* context, std::size_t c) {
    static_cast<std::vector<std::pair<unsigned, unsigned>>*>(context)->push_back(
        {dimpix::buff[c + 4] * 256u + dimpix::buff[c + 5], dimpix::buff[c + 6] * 256u + dimpix::buff[c + 7]});
}

ahead_result scanned_ahead(frame::reader& file, const unsigned char* data, std::size_t size, unsigned steps) {
    memory = {data, size, 0, 0};
    frame::file_ahead kept;
    kept.descriptor = file.descriptor;
    kept.read_in_memory = read_held;
    dimpix::buff.fill(0xC0);
    dimpix::read_further_ahead(kept);
    for (unsigned k = 0; k < steps && kept.waiting; ++k) {
        memory.held |= memory.asked;
        dimpix::read_further_ahead(kept);
    }
    ahead_result result{{}, memory.asked, kept.found_count <= frame::ahead_found_kept};
    for (std::size_t i = 0; i < kept.found_count && i < frame::ahead_found_kept; ++i)
        result.sizes.push_back({kept.found[i][0], kept.found[i][1]});
    if (!result.all_kept) return result;
    dimpix::buff.fill(0xC0);
    frame::reader at_turn = file;
    at_turn.ahead = &kept;
    dimpix::go_on_from_ahead(at_turn, record_size, &result.sizes);
    return result;
}

// The blocks that the block reads look at, found as those whose junk they replaced, and every
// block after the end of the input: a read there brings nothing from the disk.
std::uint32_t blocks_read(std::size_t size, unsigned char junk) {
    std::uint32_t blocks = 0;
    for (std::size_t start = 0; start < dimpix::read_size; start += dimpix::block_size) {
        const std::size_t end = std::min({start + dimpix::block_size, dimpix::read_size, size});
        const bool beyond = start >= size;
        if (beyond ||
            std::any_of(&dimpix::buff[start], &dimpix::buff[end], [junk](unsigned char b) { return b != junk; }))
            blocks |= std::uint32_t{1} << (start / dimpix::block_size);
    }
    return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::exact_bytes input(data, size);
    const unsigned char* bytes = input.unsigned_data();
    const std::size_t read = size < dimpix::read_size ? size : dimpix::read_size;

    // The oracle: the start-of-image check and the walk over the bytes one full read gives.
    frames expected{bytes, {}};
    if (read >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) dimpix::walk_markers(bytes, read, record, &expected);

    frame::reader& file = input_file();
    const int descriptor = file.descriptor;
    fuzz::require(ftruncate(descriptor, 0) == 0, "the file can be emptied");
    fuzz::require(size == 0 || pwrite(descriptor, data, size, 0) == static_cast<ssize_t>(size),
                  "the input can be written");

    // Junk of 0xC0 in the buffer would turn into frames wherever a byte not read was looked at.
    fuzz::require(scanned_by_blocks(file, size, 0xC0) == expected.seen, "block reads report what one read does");
    fuzz::require(dimpix::b_size == read, "b_size is the length capped at the buffer");
    const std::size_t said = size + 1 + size % (3 * dimpix::block_size);
    fuzz::require(scanned_by_blocks(file, said, 0xC0) == expected.seen,
                  "a file shorter than its status said counts as its real length");
    fuzz::require(dimpix::b_size >= read, "nothing the file holds is left out");
    // What process hands it: no length at all, only the bound of the buffer.
    fuzz::require(scanned_by_blocks(file, dimpix::read_size, 0xC0) == expected.seen,
                  "a file of unknown length gives the same frames");
    fuzz::require(dimpix::b_size >= read, "nothing the file holds is left out of an unknown length");

    // Read ahead of its turn in steps, the turn coming at any step: the same sizes, and no block
    // asked for that the block reads do not read. The blocks they read are told by junk of a
    // value that the bytes read do not hold, where there is one.
    std::vector<std::pair<unsigned, unsigned>> sizes;
    for (const frame_seen& f : expected.seen) sizes.push_back({f.height, f.width});
    const std::size_t expected_size = dimpix::b_size;
    const unsigned steps = size == 0 ? 0 : data[size - 1] % 8;
    const ahead_result ahead = scanned_ahead(file, bytes, size, steps);
    if (ahead.all_kept) {
        fuzz::require(ahead.sizes == sizes, "reading ahead gives the sizes that one read does");
        fuzz::require(dimpix::b_size == expected_size, "reading ahead leaves b_size as the block reads do");
    } else {
        fuzz::require(sizes.size() > frame::ahead_found_kept &&
                          std::equal(ahead.sizes.begin(), ahead.sizes.end(), sizes.begin()),
                      "the notes keep the first frames");
    }
    bool held[256] = {};
    for (std::size_t i = 0; i < read; ++i) held[bytes[i]] = true;
    const bool* absent = std::find(held, held + 256, false);
    if (absent != held + 256) {
        const auto junk = static_cast<unsigned char>(absent - held);
        scanned_by_blocks(file, dimpix::read_size, junk);
        fuzz::require((ahead.asked & ~blocks_read(size, junk)) == 0,
                      "reading ahead asks only for blocks the scan reads");
    }
    return 0;
}
