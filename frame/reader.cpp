// The input of one operand, read by the system calls themselves, with one branch per platform.
#include "frame/reader.hpp"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/uio.h>
#endif
#endif

#include <cerrno>

#include "frame/platform.hpp"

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

void expect_reads_as_asked(reader&) {}

std::size_t read_first_bytes(reader& input, void* bytes, std::size_t count) {
    return read_bytes(input, bytes, count);
}

bool read_ahead(const char*, std::size_t) { return true; }

long long platform_read_in_memory(int, std::size_t, void*, std::size_t) {
    errno = EOPNOTSUPP;
    return -1;
}

bool open_ahead(const char*, file_ahead&) { return false; }

void close_ahead(file_ahead& kept) { kept = file_ahead{}; }

long long read_bytes_at_bringing_in(reader& input, std::size_t offset, void* bytes, std::size_t count,
                                    std::size_t) {
    return read_bytes_at(input, offset, bytes, count);
}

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

// Measured on files not in memory: without advice, a read of 4096 bytes at the start of a file
// makes the kernel read ahead 16 KiB or more, and a read further on as much again, for bytes that
// the scans never look at.
void expect_reads_as_asked(reader& input) {
#if defined(POSIX_FADV_RANDOM)
    if (!input.is_standard_input) posix_fadvise(input.descriptor, 0, 0, POSIX_FADV_RANDOM);
#else
    (void)input;
#endif
}

long long read_bytes_at_bringing_in(reader& input, std::size_t offset, void* bytes, std::size_t count,
                                    std::size_t range) {
#if defined(__linux__) && defined(RWF_NOWAIT)
    // A read that takes only what memory holds costs what a plain read costs; it fails with EAGAIN,
    // having read nothing, where a byte would have to come from the disk.
    iovec into{bytes, count};
    const ssize_t n = preadv2(input.descriptor, &into, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    if (n == 0) return 0;
    if (n > 0) {
        // The rest, after a short count, as read_bytes_at goes on after one.
        const auto got = static_cast<std::size_t>(n);
        const long long rest = got == count ? 0
                                            : read_bytes_at(input, offset + got,
                                                            static_cast<unsigned char*>(bytes) + got, count - got);
        return static_cast<long long>(got) + (rest > 0 ? rest : 0);
    }
    if (errno == EAGAIN) {
        reading_from_disk = true;
        posix_fadvise(input.descriptor, 0, static_cast<off_t>(range), POSIX_FADV_WILLNEED);
    }
#else
    (void)range;
#endif
    return read_bytes_at(input, offset, bytes, count);
}

std::size_t read_first_bytes(reader& input, void* bytes, std::size_t count) {
#if defined(__linux__) && defined(RWF_NOWAIT)
    // From where the input stands (offset -1), as read does; a stand-in read of a test is left alone.
    if (!input.is_standard_input && input.read == platform_read) {
        iovec into{bytes, count};
        const ssize_t n = preadv2(input.descriptor, &into, 1, -1, RWF_NOWAIT);
        if (n >= 0) {
            const auto got = static_cast<std::size_t>(n);
            if (got == count || got == 0) return got;
            return got + read_bytes(input, static_cast<unsigned char*>(bytes) + got, count - got);
        }
        if (errno == EAGAIN && !reading_from_disk) {
            reading_from_disk = true;
            expect_reads_as_asked(input);
        }
    }
#endif
    return read_bytes(input, bytes, count);
}

#if defined(__linux__) && defined(RWF_NOWAIT)
namespace {

// The regular file name opened as the operand stage opens it (operand_opened), and told that it is
// read as asked, as expect_reads_as_asked tells it; -1 for anything else. Looked at first: an open
// would let a FIFO's waiting writer go on. A name that turns into a FIFO before the open is opened
// all the same: its reads at offsets fail, and its handler reads it as it would any stream.
int regular_file_opened(const char* name) {
    struct stat status {};
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    const int descriptor = operand_opened(name).descriptor;
    if (descriptor >= 0) posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM);
    return descriptor;
}

}  // namespace
#endif

bool read_ahead(const char* name, std::size_t count) {
#if defined(__linux__) && defined(RWF_NOWAIT)
    // Closed at once. The name may change in between; the real open later does not depend on
    // this one.
    const int descriptor = regular_file_opened(name);
    if (descriptor < 0) return true;
    // The bytes are asked for before the look: a read that may not wait still asks the disk for
    // what it lacks, in a request of its own, and the look then finds them on their way. Told
    // first that the file is read as asked, the kernel reads no further than asked; asking for
    // bytes that memory holds costs a look-up of their pages.
    posix_fadvise(descriptor, 0, static_cast<off_t>(count), POSIX_FADV_WILLNEED);
    unsigned char first;
    iovec into{&first, 1};
    const bool in_memory = preadv2(descriptor, &into, 1, 0, RWF_NOWAIT) >= 0 || errno != EAGAIN;
    close(descriptor);
    return in_memory;
#else
    // Nothing tells here whether the file is in memory, and no first read finds the disk.
    (void)name;
    (void)count;
    return true;
#endif
}

long long platform_read_in_memory(int descriptor, std::size_t offset, void* bytes, std::size_t count) {
#if defined(__linux__) && defined(RWF_NOWAIT)
    iovec into{bytes, count};
    for (;;) {
        const ssize_t n = preadv2(descriptor, &into, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (n >= 0 || errno != EINTR) return n;
    }
#else
    (void)descriptor;
    (void)offset;
    (void)bytes;
    (void)count;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

#if defined(__linux__) && defined(RWF_NOWAIT)
namespace {

// How many descriptors a file kept ahead leaves free below the limit: one, for the operand whose
// turn comes first where it is not kept. Descriptors inherited above the lowest free one are not
// counted: where they take the last ones, the operand stage closes files kept to open that
// operand.
constexpr rlim_t descriptors_left_free = 1;

bool leaves_descriptors_free(int descriptor) {
    rlimit limits{};
    if (getrlimit(RLIMIT_NOFILE, &limits) != 0 || limits.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<rlim_t>(descriptor) + descriptors_left_free < limits.rlim_cur;
}

}  // namespace
#endif

bool open_ahead(const char* name, file_ahead& kept) {
#if defined(__linux__) && defined(RWF_NOWAIT)
    const int descriptor = regular_file_opened(name);
    if (descriptor < 0) return false;
    if (!leaves_descriptors_free(descriptor)) {
        close(descriptor);
        return false;
    }
    kept = file_ahead{};
    kept.descriptor = descriptor;
    return true;
#else
    (void)name;
    (void)kept;
    return false;
#endif
}

void close_ahead(file_ahead& kept) {
    if (kept.descriptor >= 0) close(kept.descriptor);
    kept = file_ahead{};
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
