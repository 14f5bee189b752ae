// Fuzz target of the JPEG marker walk: it ends, reads only the bytes it is given and reports only
// baseline frames whose height and width lie within them, in file order.
#include <cstddef>
#include <cstdint>

#include "dimpix/jpeg_size.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

constexpr unsigned char baseline_frame = 0xC0;
constexpr std::size_t walk_start = 2;
// The height and width end 7 bytes after the code byte.
constexpr std::size_t size_field_end = 7;

struct frames_seen {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t count = 0;
    std::size_t last = 0;
};

void frame_seen(void* context, std::size_t c) {
    frames_seen& seen = *static_cast<frames_seen*>(context);
    fuzz::require(c >= walk_start, "a frame is found from position 2 on");
    fuzz::require(c + size_field_end < seen.size, "height and width lie within the bytes");
    fuzz::require(seen.bytes[c] == baseline_frame, "a frame is reported at a code 0xC0");
    fuzz::require(seen.count == 0 || c > seen.last, "frames come in file order, each once");
    // Every step of the walk moves on by at least one byte, so it meets at most size codes.
    fuzz::require(seen.count < seen.size, "the walk ends within size steps");
    ++seen.count;
    seen.last = c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::exact_bytes input(data, size);
    frames_seen seen{input.unsigned_data(), size};
    dimpix::walk_markers(input.unsigned_data(), size, frame_seen, &seen);
    return 0;
}
