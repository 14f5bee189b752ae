// Temporary directories and whole-file reads and writes for the tests.
#include "test_support/files.hpp"

#include <stdlib.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tests {

temp_dir::temp_dir() {
    // The name calls below overwrite the six X in place, so the pattern is a mutable string and
    // afterwards holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "stampix-test-XXXXXX").string();
#if defined(_WIN32)
    // _mktemp only finds a free name. create_directory returns false for a directory that already
    // exists, so a name taken in between ends in the throw and is not shared.
    if (_mktemp(pattern.data()) == nullptr || !std::filesystem::create_directory(pattern)) {
        throw std::runtime_error("cannot make a temporary directory");
    }
#else
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
#endif
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do; a
    // directory that cannot be removed stays behind.
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

int temporary_file_holding(const std::string& bytes) {
#if defined(_WIN32)
    // The C runtime's tmpfile puts its files in the root of the drive under names that processes
    // running side by side can both pick; "D" removes this one when its last descriptor is closed.
    static int count = 0;
    // The process id keeps processes running side by side apart, and count keeps the calls within
    // one process apart.
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("stampix-test-file-" + std::to_string(_getpid()) + "-" + std::to_string(count++)))
                                 .string();
    std::FILE* stream = std::fopen(name.c_str(), "w+bD");
#else
    std::FILE* stream = std::tmpfile();
#endif
    if (stream == nullptr) return -1;
    // Flushing here lets a failed write show up as -1, since the result of fclose is not looked
    // at. Empty bytes count as written: 0 == 0.
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
    // The descriptor outlives the stream, and the file its last descriptor.
    const int descriptor = written ? dup(fileno(stream)) : -1;
    std::fclose(stream);
    // A duplicated descriptor shares its file offset with the original, which stands after the
    // last byte written, so it is moved back to the start.
    if (descriptor >= 0 && lseek(descriptor, 0, SEEK_SET) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            // Directories get no entry of their own, so an empty one leaves no trace in the map.
            files[std::filesystem::relative(entry.path(), dir).string()] = read_file(entry.path());
        }
    }
    return files;
}

bool put_out_of_memory(const std::filesystem::path& dir, const std::vector<std::string>& names) {
#if defined(_WIN32)
    (void)dir;
    (void)names;
    return false;
#else
    for (const std::string& name : names) {
        const int descriptor = open((dir / name).c_str(), O_RDONLY);
        if (descriptor < 0) return false;
        // POSIX_FADV_DONTNEED leaves dirty pages in memory, so they are written back first.
        fdatasync(descriptor);
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        close(descriptor);
    }
    if (names.empty()) return false;
    const int first = open((dir / names[0]).c_str(), O_RDONLY);
    // Mapping the page does not read it, and mincore only asks about it; a read would bring it
    // back into memory.
    void* const mapped = first < 0 ? MAP_FAILED : mmap(nullptr, 4096, PROT_READ, MAP_SHARED, first, 0);
    unsigned char resident = 1;
    const bool looked = mapped != MAP_FAILED && mincore(mapped, 4096, &resident) == 0;
    if (mapped != MAP_FAILED) munmap(mapped, 4096);
    if (first >= 0) close(first);
    // Only the lowest bit of the byte from mincore has a defined meaning.
    return looked && (resident & 1) == 0;
#endif
}

}  // namespace tests
