// The floor of the whole-process benchmark: what any program must do to look at the first block
// of each operand, and nothing more.
//
// For each operand: open it, one read of 4096 bytes by the system call into one fixed buffer,
// close. No output, no exit status beyond 0.
//
// Built with -DFLOOR_READ_SIZE=100000 -DFLOOR_THROUGH_STDIO, it is the earlier floor, shown for
// reference: the stream opened for raw bytes and made unbuffered at once (so that the one read
// request goes straight into the buffer here), one read request of 100000 bytes, the stream
// closed.
#include <cstddef>

#ifdef FLOOR_THROUGH_STDIO
#include <cstdio>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#ifndef FLOOR_READ_SIZE
#define FLOOR_READ_SIZE 4096
#endif

namespace {

constexpr std::size_t read_size = FLOOR_READ_SIZE;
unsigned char buff[read_size];

}  // namespace

// Kept visible outside this file, so that the compiler may not treat the read as unused.
std::size_t b_size = 0;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
#ifdef FLOOR_THROUGH_STDIO
        std::FILE* stream = std::fopen(argv[i], "rb");
        if (stream == nullptr) continue;
        std::setvbuf(stream, nullptr, _IONBF, 0);
        b_size = std::fread(buff, 1, read_size, stream);
        std::fclose(stream);
#else
        const int descriptor = open(argv[i], O_RDONLY);
        if (descriptor < 0) continue;
        const ssize_t got = read(descriptor, buff, read_size);
        if (got > 0) b_size = static_cast<std::size_t>(got);
        close(descriptor);
#endif
    }
    return 0;
}
