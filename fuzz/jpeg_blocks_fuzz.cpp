// Fuzz target of dimpix's block reads of a regular file: they report exactly the frames that the
// walk over one full read reports, with the same height and width, also when the file turns out
// shorter than its status said.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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
    return 0;
}
