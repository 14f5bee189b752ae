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

// True when the programs under test are Windows programs, run under a launcher (Wine). The tables
// state what differs there.
extern const bool on_windows;

// Returns text with each line end written as the programs under test end their lines: "\r\n" on
// Windows, where standard output and error are in text mode, else "\n".
std::string lines(const std::string& text);

// Returns the program name that a program started by a path whose name part is name shows in its
// messages: the name itself, or on Windows the name with ".exe", the path having to name a program.
std::string shown_name(const std::string& name);

// Returns the path below a test directory at which the programs under test find the file that
// they name name: on Windows a backslash divides the path like a slash, elsewhere it is a
// character of the name.
std::string path_on_disk(const std::string& name);

// Returns the command that starts binary: the launcher that the build set for the programs under
// test, if any, then the binary. Every start of a program goes through it.
std::vector<std::string> command_for(const std::string& binary);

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
// all (then arguments must be empty). Under a launcher, which gives the program its own path as
// the first entry, a program under test is copied to the path argv0 with ".exe" and started from
// there; std::nullopt cannot be given to it.
run_result run_program(const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& input, const std::filesystem::path& cwd,
                       std::optional<std::string> argv0 = std::string{});

// Returns text with each "\r\n" that the programs under test end a line with on Windows read as
// "\n", for tests that take their output apart line by line.
std::string lines_read(const std::string& text);

// Runs the batch file at the POSIX path script (one without blanks) with cmd under the launcher, in the working directory
// cwd, after switching cmd to the UTF-8 code page. For Windows programs only.
run_result run_batch_file(const std::filesystem::path& script, const std::filesystem::path& cwd);

// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& file, const std::string& bytes);

// Returns the bytes of a file.
std::string read_file(const std::filesystem::path& file);

// Returns every regular file below dir, by path relative to dir, with its contents.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir);

}  // namespace tests
