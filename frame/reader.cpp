// The input of one operand, read by the system calls themselves, with one branch per platform.
#include "frame/reader.hpp"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace frame {

#if defined(_WIN32)

long platform_read(int descriptor, void* bytes, std::size_t count) {
    // The handlers ask for at most 100000 bytes at a time, far below what an unsigned count holds.
    return _read(descriptor, bytes, static_cast<unsigned>(count));
}

namespace {

// Windows opens no operand without waiting, so no read has to clear it.
bool reads_wait_again(reader&) { return false; }

}  // namespace

// Every input keeps the one full read on Windows.
long long read_bytes_at(reader&, std::size_t, void*, std::size_t) { return -1; }

void close_reader(reader& input) {
    _close(input.descriptor);
    input.descriptor = -1;
}

#else

long platform_read(int descriptor, void* bytes, std::size_t count) { return read(descriptor, bytes, count); }

namespace {

// A pipe or FIFO with a writer that has not written yet says EAGAIN while O_NONBLOCK is set; from
// then on its reads wait for data. A regular file never says so, and keeps the flag, which does
// nothing there: no fcntl on the usual path.
bool reads_wait_again(reader& input) {
    input.opened_without_waiting = false;
    const int flags = fcntl(input.descriptor, F_GETFL);
    return flags != -1 && fcntl(input.descriptor, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

}  // namespace

long long read_bytes_at(reader& input, std::size_t offset, void* bytes, std::size_t count) {
    auto* const into = static_cast<unsigned char*>(bytes);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(input.descriptor, into + got, count - got, static_cast<off_t>(offset + got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Nothing at all: most likely no file that can be read at an offset (ESPIPE). Whatever
            // the error, the caller then reads from where the input stands, as it would any stream.
            if (got == 0) return -1;
            break;
        }
    }
    return static_cast<long long>(got);
}

void close_reader(reader& input) {
    close(input.descriptor);
    input.descriptor = -1;
}

#endif

std::size_t read_bytes(reader& input, void* bytes, std::size_t count) {
    auto* const into = static_cast<unsigned char*>(bytes);
    std::size_t got = 0;
    while (got < count) {
        const long n = input.read(input.descriptor, into + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if ((errno == EAGAIN || errno == EWOULDBLOCK) && input.opened_without_waiting) {
            if (!reads_wait_again(input)) break;
        } else {
            break;
        }
    }
    return got;
}

}  // namespace frame
