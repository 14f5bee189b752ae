// Runs of stampix over a directory of files that a test builds, each checked in full: the files
// left, standard output, standard error and the exit status.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/program_runner.hpp"

namespace tests {

using files = std::map<std::string, std::string>;
using arguments = std::vector<std::string>;

// The capture date of the photographs that the tables of runs use most.
inline constexpr char capture[] = "2023:06:10 14:21:57";

// Writes every file below dir, making the directories that their names need.
void make_files(const std::filesystem::path& dir, const files& contents);

// The files as the programs under test see them, by path relative to the test directory.
files on_disk(const files& contents);

// Runs stampix with args in dir, with input as its standard input.
run_result stampix(const arguments& args, const std::filesystem::path& dir, const std::string& input = "");

// One run over a directory that holds the given files, checked in full.
struct run_case {
    const char* label;
    arguments args;
    files before;
    files after;
    std::string out;
    std::string err;
    std::string input = "";
    // Where the programs under test are Windows programs and give another result: the files they
    // leave, and their messages.
    std::optional<files> after_for_windows_programs = std::nullopt;
    std::optional<std::string> err_for_windows_programs = std::nullopt;
    std::optional<std::string> out_for_windows_programs = std::nullopt;
    // A row whose names no Windows file name can hold, such as one with '"'.
    bool posix_only = false;
};

// The row c, whose run leaves after and writes err where the programs under test are Windows
// programs.
run_case windows_programs_leave(run_case c, files after, std::string err = "");

// The row c, whose run prints out where the programs under test are Windows programs: the lines
// of a batch file.
run_case windows_programs_print(run_case c, std::string out);

// The row c, which is not run where the programs under test are Windows programs.
run_case posix_only(run_case c);

// Runs the row c in a fresh directory and checks that it exits with status 0, printed what the
// row says and left the files it says.
void check(const run_case& c);

}  // namespace tests
