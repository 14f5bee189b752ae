// Runs of stampix over a directory of files that a test builds, each checked in full.
#include "tests/stampix_runs.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "test_support/files.hpp"
#include "test_support/programs.hpp"

namespace tests {

namespace fs = std::filesystem;

void make_files(const fs::path& dir, const files& contents) {
    for (const auto& [name, bytes] : contents) {
        const fs::path path = dir / tests::path_on_disk(name);
        // For a name with no directory part the parent is dir itself, which create_directories
        // accepts when it already exists.
        fs::create_directories(path.parent_path());
        tests::write_file(path, bytes);
    }
}

files on_disk(const files& contents) {
    files paths;
    // Names that map to the same path collapse into one entry, which keeps the bytes of the last
    // name in map order.
    for (const auto& [name, bytes] : contents) paths[tests::path_on_disk(name)] = bytes;
    return paths;
}

tests::run_result stampix(const arguments& args, const fs::path& dir, const std::string& input) {
    return tests::run_program(tests::stampix_path, args, input, dir);
}

// Sets both fields together because check tests only the first before it dereferences both. The
// row is taken and returned by value, so these helpers can be nested around one row.
run_case windows_programs_leave(run_case c, files after, std::string err) {
    c.after_for_windows_programs = std::move(after);
    c.err_for_windows_programs = std::move(err);
    return c;
}

run_case windows_programs_print(run_case c, std::string out) {
    c.out_for_windows_programs = std::move(out);
    return c;
}

run_case posix_only(run_case c) {
    c.posix_only = true;
    return c;
}

void check(const run_case& c) {
    SCOPED_TRACE(c.label);
    // Returns before any file is made, since the row's names could not be created there.
    if (c.posix_only && tests::is_testing_windows_programs) return;
    const bool differs = tests::is_testing_windows_programs && c.after_for_windows_programs;
    tests::temp_dir dir;
    make_files(dir.path(), c.before);
    const tests::run_result result = stampix(c.args, dir.path(), c.input);
    // EXPECT rather than ASSERT lets one run report every mismatch.
    EXPECT_EQ(result.status, 0);
    // Chosen apart from differs, so a row can change its output alone.
    EXPECT_EQ(result.out, tests::lines(tests::is_testing_windows_programs && c.out_for_windows_programs
                                           ? *c.out_for_windows_programs
                                           : c.out));
    EXPECT_EQ(result.err, tests::lines(differs ? *c.err_for_windows_programs : c.err));
    EXPECT_EQ(tests::files_in(dir.path()), on_disk(differs ? *c.after_for_windows_programs : c.after));
}

}  // namespace tests
