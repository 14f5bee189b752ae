// Runs a built program in a directory of its own and captures all that it leaves behind.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tests {

// Paths of the programs under test, set by the build.
extern const char stampix_path[];
extern const char dimpix_path[];

// What one run of a program gave.
struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal number when a signal ended it
};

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

// Starts binary with posix_spawn in the working directory cwd, with the given arguments after the
// program path and input as its standard input, and waits for it. argv0 replaces the program path
// as the first entry of the argument list; std::nullopt leaves the argument list with no entry at
// all (then arguments must be empty).
run_result run_program(const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& input, const std::filesystem::path& cwd,
                       std::optional<std::string> argv0 = std::string{});

// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& file, const std::string& bytes);

// Returns the bytes of a file.
std::string read_file(const std::filesystem::path& file);

// Returns every regular file below dir, by path relative to dir, with its contents.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir);

}  // namespace tests
