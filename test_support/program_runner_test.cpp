// Unit tests of the program search of the test runner.
#include "test_support/program_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support/files.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ProgramIn, FindsARegularExecutableFileInTheFirstDirectoryThatHoldsOne) {
    const tests::temp_dir dir;
    const fs::path here = dir.path() / "here";
    const fs::path a = dir.path() / "a";
    const fs::path b = dir.path() / "b";
    fs::create_directories(here);
    fs::create_directories(a);
    fs::create_directories(b);
    // fs::permissions replaces the whole mode by default, so each file ends up with exactly the
    // bits given here, whatever the umask left when write_file created it.
    const auto make = [](const fs::path& file, fs::perms perms) {
        tests::write_file(file, "#!/bin/sh\n");
        fs::permissions(file, perms);
    };
    const fs::perms executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    make(a / "tool", executable);
    make(b / "tool", executable);
    make(a / "plain", fs::perms::owner_read | fs::perms::owner_write);
    make(b / "plain", executable);
    // This directory shares its name with an executable file in b. Its search permission would
    // satisfy access(X_OK), so it is the regular-file check that sends the search on to b.
    fs::create_directories(a / "dir");
    make(b / "dir", executable);
    fs::create_directories(a / "only_dir");
    make(here / "local", executable);

    const std::string a_text = a.string(), b_text = b.string();
    struct row {
        const char* label;
        std::string program, directories;
        std::optional<std::string> found;
    };
    // In a_text + ":" the last entry starts at the very end of the list: find returns npos, min
    // turns that into the list's size, and the empty piece becomes ".". The result is therefore
    // "./local", a relative path.
    const row rows[] = {
        {"first directory", "tool", a_text + ":" + b_text, (a / "tool").string()},
        {"only in the second", "local", a_text + ":" + here.string(), (here / "local").string()},
        {"file without execute permission passed over", "plain", a_text + ":" + b_text, (b / "plain").string()},
        {"directory passed over", "dir", a_text + ":" + b_text, (b / "dir").string()},
        {"a directory alone is no program", "only_dir", a_text, std::nullopt},
        {"nowhere", "missing", a_text + ":" + b_text, std::nullopt},
        {"empty entry last", "local", a_text + ":", "./local"},
        {"empty entry first", "local", ":" + a_text, "./local"},
        {"empty entry between", "local", a_text + "::" + b_text, "./local"},
        {"no empty entry, no working directory", "local", a_text + ":" + b_text, std::nullopt},
    };
    // Empty entries stand for the working directory, which holds local.
    const fs::path before = fs::current_path();
    // program_in resolves "./local" against the working directory of this process, so the process
    // itself has to move.
    fs::current_path(here);
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(tests::program_in(r.program, r.directories), r.found);
    }
    // Going back before dir is destroyed keeps the process from standing in a removed directory.
    fs::current_path(before);
}

}  // namespace
