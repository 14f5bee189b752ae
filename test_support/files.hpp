// Temporary directories and whole-file reads and writes for the tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tests {

// A fresh directory under the system's temporary directory, removed with everything in it.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, replacing it; throws when the file cannot be written.
void write_file(const std::filesystem::path& file, const std::string& bytes);

// Returns the bytes of a file; throws when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Returns a descriptor, open at its start, of an anonymous temporary file that holds bytes (it
// goes when the descriptor is closed), or -1 when none can be made.
int temporary_file_holding(const std::string& bytes);

// Returns every regular file below dir, by path relative to dir, with its contents.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir);

// Puts the pages of the files of the given names in dir out of memory (written back first), so
// that the next read of each comes from the disk. Returns whether the first page of the first
// file is out of memory then: false where the system keeps every page (tmpfs) or cannot tell, and
// always on Windows.
bool put_out_of_memory(const std::filesystem::path& dir, const std::vector<std::string>& names);

}  // namespace tests
