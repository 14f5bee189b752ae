// Unit tests of the reader: reads that go on as one fread does, and reads at offsets.
#include "frame/reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/uio.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "test_support/files.hpp"

namespace frame {
namespace {

// A stand-in for the platform's read that gives at most piece bytes a call, the first of them
// after a call that fails with EINTR, and fails with EIO once its bytes are used up, when fails.
struct scripted_source {
    std::string bytes;
    std::size_t position = 0;
    std::size_t piece = 0;
    bool interrupted = false;
    bool fails = false;
    int calls = 0;
};
scripted_source script;

long scripted_read(int, void* into, std::size_t count) {
    ++script.calls;
    if (!script.interrupted) {
        script.interrupted = true;
        errno = EINTR;
        return -1;
    }
    if (script.position == script.bytes.size() && script.fails) {
        errno = EIO;
        return -1;
    }
    const std::size_t n = std::min({count, script.piece, script.bytes.size() - script.position});
    std::memcpy(into, script.bytes.data() + script.position, n);
    script.position += n;
    return static_cast<long>(n);
}

// read_bytes goes on as one fread does: after an interruption and after each short count, up to the
// count asked for, the end of the input or the first error.
TEST(ReadBytes, GoesOnAfterShortCountsUpToTheEndOrAnError) {
    struct row {
        std::size_t size;
        std::size_t piece;
        bool fails;
        std::size_t asked;
        std::size_t got;
    };
    constexpr row rows[] = {
        {10, 3, false, 10, 10}, {10, 3, false, 6, 6}, {10, 3, false, 50, 10},
        {10, 3, true, 50, 10},  {0, 3, false, 5, 0},  {5000, 4096, false, 4096, 4096},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.size << " bytes in pieces of " << r.piece << ", " << r.asked << " asked for");
        script = {std::string(r.size, 'x'), 0, r.piece, false, r.fails, 0};
        for (std::size_t i = 0; i < r.size; ++i) script.bytes[i] = static_cast<char>('a' + i % 26);
        reader input{-1, false, false, scripted_read};
        std::string into(r.asked, '\0');
        EXPECT_EQ(read_bytes(input, into.data(), r.asked), r.got);
        EXPECT_EQ(into.substr(0, r.got), script.bytes.substr(0, r.got));
        EXPECT_EQ(script.position, r.got);
    }
}

// A read at an offset leaves the input where it stands and goes on to the count or the end; an
// input that cannot be read at an offset gives -1 and nothing, so that it can be read from where
// it stands. The read that first brings the file into memory gives the same bytes, whether the
// file is in memory already or was just put out of it.
#if defined(_WIN32)
TEST(ReadBytesAt, ReadsARegularFileAtOffsetsWithoutMovingIt) {
    GTEST_SKIP() << "every input keeps the one full read on Windows";
}
#else
TEST(ReadBytesAt, ReadsARegularFileAtOffsetsWithoutMovingIt) {
    tests::temp_dir dir;
    std::string bytes(10000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    tests::write_file(dir.path() / "f", bytes);
    reader input{open((dir.path() / "f").string().c_str(), O_RDONLY), false, false, platform_read};
    ASSERT_GE(input.descriptor, 0);
    struct row {
        std::size_t offset;
        std::size_t count;
        long long got;
    };
    constexpr row rows[] = {{0, 4096, 4096}, {8192, 4096, 1808}, {9999, 10, 1}, {10000, 4096, 0}, {20000, 5, 0}};
    for (const row& r : rows) {
        for (const int way : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << r.offset
                                            << (way == 0   ? ", read_bytes_at"
                                                : way == 1 ? ", bringing in, in memory"
                                                           : ", bringing in, out of memory"));
            if (way == 2) {
                fdatasync(input.descriptor);
                posix_fadvise(input.descriptor, 0, 0, POSIX_FADV_DONTNEED);
            }
            std::string into(r.count, '\0');
            ASSERT_EQ(way == 0 ? read_bytes_at(input, r.offset, into.data(), r.count)
                               : read_bytes_at_bringing_in(input, r.offset, into.data(), r.count, 100000),
                      r.got);
            const auto got = static_cast<std::size_t>(r.got);
            if (got > 0) {
                EXPECT_EQ(into.substr(0, got), bytes.substr(r.offset, got));
            }
        }
    }
    char first[3];
    EXPECT_EQ(read_bytes(input, first, sizeof first), sizeof first);
    EXPECT_EQ(std::string(first, 3), bytes.substr(0, 3));
    close_reader(input);

    // The first read of a file gives what read_bytes gives, from where the input stands, in
    // memory or not; in memory, it does not say that the file came from the disk.
    for (const bool in_memory : {true, false}) {
        SCOPED_TRACE(in_memory ? "in memory" : "put out of memory");
        reader again{open((dir.path() / "f").string().c_str(), O_RDONLY), false, false, platform_read};
        ASSERT_GE(again.descriptor, 0);
        if (!in_memory) {
            fdatasync(again.descriptor);
            posix_fadvise(again.descriptor, 0, 0, POSIX_FADV_DONTNEED);
        }
        reading_from_disk = false;
        std::string into(20100, '\0');
        ASSERT_EQ(read_first_bytes(again, into.data(), 100), 100u);
        if (in_memory) {
            EXPECT_FALSE(reading_from_disk);
        }
        ASSERT_EQ(read_first_bytes(again, into.data() + 100, 20000), 9900u);
        EXPECT_EQ(into.substr(0, 10000), bytes);
        close_reader(again);
    }
    reading_from_disk = false;

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    close(ends[1]);
    reader piped{ends[0], false, false, platform_read};
    char into[8];
    EXPECT_EQ(read_bytes_at(piped, 0, into, sizeof into), -1);
    EXPECT_EQ(read_bytes_at_bringing_in(piped, 0, into, sizeof into, 100000), -1);
    EXPECT_EQ(read_bytes(piped, into, sizeof into), 3u);
    close_reader(piped);
}
#endif

// Asked for ahead, a file put out of memory has its first bytes brought in, and no more than those,
// and says that they were not in memory unless they came before it looked; a file in memory, a
// FIFO (never opened: its writer would go on) and a name of nothing say that nothing has to come
// from the disk.
#if defined(__linux__) && defined(RWF_NOWAIT)
TEST(ReadAhead, BringsInTheFirstBytesOfAFileOutOfMemoryAndNoMore) {
    tests::temp_dir dir;
    const std::string path = (dir.path() / "f").string();
    constexpr std::size_t size = 200000;
    tests::write_file(dir.path() / "f", std::string(size, 'x'));
    EXPECT_TRUE(read_ahead(path.c_str(), 4096));

    const int descriptor = open(path.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    fdatasync(descriptor);
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    // Which pages memory holds, looked at without asking the disk for any.
    void* const mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto in_memory = [&](std::size_t offset) {
        unsigned char held = 0;
        mincore(static_cast<char*>(mapped) + offset / page * page, 1, &held);
        return (held & 1) != 0;
    };
    if (in_memory(0) || in_memory(65536)) {
        munmap(mapped, size);
        close(descriptor);
        GTEST_SKIP() << "the file system here keeps its files in memory";
    }
    // A read that may not wait, far from the bytes looked at: some file systems refuse them all.
    char last;
    iovec into{&last, 1};
    if (preadv2(descriptor, &into, 1, static_cast<off_t>(size - 1), RWF_NOWAIT) < 0 && errno != EAGAIN) {
        munmap(mapped, size);
        close(descriptor);
        GTEST_SKIP() << "the file system here takes no reads that may not wait";
    }
    const bool said = read_ahead(path.c_str(), 4096);
    if (said) {
        EXPECT_TRUE(in_memory(0));
    }
    bool came = false;
    for (int i = 0; i < 2000 && !came; ++i) {
        came = in_memory(4095);
        if (!came) usleep(1000);
    }
    EXPECT_TRUE(came);
    EXPECT_FALSE(in_memory(65536));
    munmap(mapped, size);
    close(descriptor);

    ASSERT_EQ(mkfifo((dir.path() / "fifo").string().c_str(), 0600), 0);
    EXPECT_TRUE(read_ahead((dir.path() / "fifo").string().c_str(), 4096));
    EXPECT_TRUE(read_ahead((dir.path() / "missing").string().c_str(), 4096));
}
#endif

}  // namespace
}  // namespace frame
