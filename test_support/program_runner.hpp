// Starts programs for the whole-program tests: the one place that knows how a program is started.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tests {

// What one run of a program gave.
struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal number when a signal ended it
};

// Starts a program under test with posix_spawn in the working directory cwd, with the given
// arguments after the program path and input as its standard input, and waits for it. argv0
// replaces the program path as the first entry of the argument list; std::nullopt leaves the
// argument list with no entry at all (then arguments must be empty). When the build sets a
// launcher (an emulator for another platform's programs), the launcher is started instead, with
// the program path and the arguments after its own words. It gives the program the path it was
// started by, so argv0 is then passed on by starting a copy of binary at the path argv0 (with
// binary's extension, both separators dividing it) in a directory of its own; std::nullopt
// cannot be passed through.
run_result run_program(const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& input, const std::filesystem::path& cwd,
                       std::optional<std::string> argv0 = std::string{});

// Returns the words that start a program under test: the launcher's, if the build sets one, then
// binary. For a tool that is to start the program itself, such as a shell command.
std::vector<std::string> command_for(const std::string& binary);

// Runs a program under test with arguments in cwd from /bin/sh, after setup, the shell's own
// commands (they may change what the program inherits: its limits, its descriptors), with no
// input. For POSIX programs only.
run_result run_program_after(const std::string& setup, const std::string& binary,
                             const std::vector<std::string>& arguments, const std::filesystem::path& cwd);

// Runs the batch file at script (a path without blanks) with cmd under the launcher, in the
// working directory cwd, after switching cmd to the UTF-8 code page. For Windows programs only.
run_result run_batch_file(const std::filesystem::path& script, const std::filesystem::path& cwd);

// Like run_program, for a tool of the machine the tests run on (a shell, a decoder, a mount
// helper): started as it is, never under the launcher.
run_result run_tool(const std::string& tool, const std::vector<std::string>& arguments, const std::string& input,
                    const std::filesystem::path& cwd, std::optional<std::string> argv0 = std::string{});

// Starts a program under test in cwd as run_program does, but without waiting for it; its
// standard input is empty and its output and errors go to the files out and err. Returns the
// process id, or -1 when it could not be started.
pid_t start_program(const std::string& binary, const std::vector<std::string>& arguments,
                    const std::filesystem::path& cwd, const std::filesystem::path& out,
                    const std::filesystem::path& err);

// Like start_program, with standard output on the open descriptor out, which the started process
// gets as its own, instead of a file.
pid_t start_program_writing_to(const std::string& binary, const std::vector<std::string>& arguments,
                               const std::filesystem::path& cwd, int out, const std::filesystem::path& err);

// Waits for a started process and returns its exit status, or 128 + the signal that ended it;
// -1 when the wait fails.
int wait_for(pid_t pid);

// Returns the exit status of a started process that has ended (as wait_for gives it), or
// std::nullopt while it still runs; does not wait.
std::optional<int> status_if_ended(pid_t pid);

// Returns the path of program in the first directory of directories, a list separated by ":",
// that holds it as a regular executable file (an empty entry, the last one included, is the
// working directory), or std::nullopt.
std::optional<std::string> program_in(const std::string& program, const std::string& directories);

// Returns program_in(program, PATH); without PATH, the list is /usr/bin:/bin.
std::optional<std::string> program_on_path(const std::string& program);

}  // namespace tests
