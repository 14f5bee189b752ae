// The floor of the whole-process benchmark: what any program must do to look at the first 100000
// bytes of each operand, and nothing more.
//
// For each operand: open it for reading raw bytes, one read request of 100000 bytes into one
// fixed buffer, close. The stream is made unbuffered right after it is opened, as both programs
// do, so that the read goes straight into the buffer here as it does there; a buffered stream
// would allocate a buffer of its own for each file, and the comparison would favour the programs
// for the wrong reason. No output, no exit status beyond 0.
//
// Built with -DFLOOR_READ_SIZE=4096, it is the least that a program costs that reads a first
// block of 4096 bytes from each file and no more; the benchmark shows it for reference.
#include <cstddef>
#include <cstdio>

#ifndef FLOOR_READ_SIZE
#define FLOOR_READ_SIZE 100000
#endif

namespace {

constexpr std::size_t read_size = FLOOR_READ_SIZE;
unsigned char buff[read_size];

}  // namespace

// Kept visible outside this file, so that the compiler may not treat the read as unused.
std::size_t b_size = 0;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::FILE* stream = std::fopen(argv[i], "rb");
        if (stream == nullptr) continue;
        std::setvbuf(stream, nullptr, _IONBF, 0);
        b_size = std::fread(buff, 1, read_size, stream);
        std::fclose(stream);
    }
    return 0;
}
