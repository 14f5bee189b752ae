// Reads of a regular file at given offsets, with one branch per platform.
#include "dimpix/positioned_read.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace dimpix {

#if !defined(_WIN32)

long long regular_file_length(std::FILE* stream) {
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<long long>(status.st_size);
}

std::size_t read_at(std::FILE* stream, std::size_t offset, unsigned char* bytes, std::size_t count) {
    // Like one fread, a short count is taken only at the end of the file or on an error.
    const int descriptor = fileno(stream);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(descriptor, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

#else

// Windows: every stream keeps the one full read.
long long regular_file_length(std::FILE*) { return -1; }

std::size_t read_at(std::FILE*, std::size_t, unsigned char*, std::size_t) { return 0; }

#endif

}  // namespace dimpix
