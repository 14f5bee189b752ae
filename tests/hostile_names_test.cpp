// Whole-program tests of hostile file names: every byte in a name, and names made to break a
// careless shell line, renamed by stampix and by a shell that runs its listing alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"
#include "tests/entries.hpp"
#include "tests/stampix_runs.hpp"

namespace tests {
namespace {

namespace fs = std::filesystem;

// Every byte from 1 to 255 but "/" in a file name, in three places, then all of them in a few
// names, and names made to break a careless shell line.
std::vector<std::string> hostile_names() {
    std::vector<std::string> names;
    for (int b = 1; b < 256; ++b) {
        if (b == '/') continue;
        const std::string c(1, static_cast<char>(b));
        names.push_back(c + "a.jpg");
        names.push_back("b" + c + "c.jpg");
        names.push_back("d.jpg" + c);
    }
    for (int first = 1; first < 256; first += 64) {
        std::string all;
        for (int b = first; b < first + 64 && b < 256; ++b) {
            if (b != '/') all += static_cast<char>(b);
        }
        names.push_back(all + ".jpg");
    }
    const char* crafted[] = {
        "$(touch pwned).jpg",
        "`touch pwned`.jpg",
        "\"; touch pwned; \".jpg",
        "\\\"; touch pwned; \\\".jpg",
        "$HOME.jpg",
        "${IFS}.jpg",
        "-rf",
        "--",
        "-n.jpg",
        "'$(touch pwned)'.jpg",
        "a\n$(touch pwned)\nb.jpg",
        "x\\",
    };
    for (const char* name : crafted) names.push_back(name);
    // A byte of 128 or more right before a character that the listing escapes.
    for (const char high : {'\x80', '\xA5', '\xFF'}) {
        for (const char special : {'"', '\\', '$', '`'}) names.push_back(std::string{high, special} + "x.jpg");
    }
    return names;
}

// The new name of name for a capture at 2023-06-10 14:22 without seconds: the directory part up
// to the last "/" or "\", the date and time, then the name part, after a comma unless it begins
// with ".".
std::string dated(const std::string& name) {
    const std::size_t split = name.find_last_of("/\\");
    const std::size_t name_start = split == std::string::npos ? 0 : split + 1;
    const std::string name_part = name.substr(name_start);
    return name.substr(0, name_start) + "2023-06-10,14h22" + (name_part.rfind('.', 0) == 0 ? "" : ",") + name_part;
}

TEST(HostileNames, ListingForTheShellDoesExactlyTheRenames) {
    if (tests::is_testing_windows_programs)
        GTEST_SKIP() << "the lines of the Windows programs are for cmd, and these names are POSIX names";
    const std::vector<std::string> names = hostile_names();
    // The first operand must not begin with "-", or it would be read as an option; in
    // subdirectories whose names begin with "-" the directory part does.
    arguments operands{"IMG_0001.JPG", "-d/-x.jpg", "$(touch pwned-dir)/a.jpg"};
    operands.insert(operands.end(), names.begin(), names.end());

    tests::temp_dir original;
    std::map<std::string, std::string> expected;
    fs::create_directory(original.path() / "-d");
    fs::create_directory(original.path() / "$(touch pwned-dir)");
    expected["-d"] = "directory";
    expected["$(touch pwned-dir)"] = "directory";
    int tag = 0;
    for (const std::string& name : operands) {
        const std::string bytes = photo("2023:06:10 14:21:57", "photo " + std::to_string(tag++));
        tests::write_file(original.path() / name, bytes);
        ASSERT_TRUE(expected.emplace(dated(name), bytes).second) << "two files get the name " << dated(name);
    }
    ASSERT_EQ(entries_in(original.path()).size(), operands.size() + 2);

    // One copy for the listing, one for the shell that runs it and one for the renames of stampix.
    tests::temp_dir listed, by_shell, by_stampix;
    for (const tests::temp_dir* copy : {&listed, &by_shell, &by_stampix}) {
        fs::copy(original.path(), copy->path(), fs::copy_options::recursive);
    }

    arguments listing_args{"-cmv"};
    listing_args.insert(listing_args.end(), operands.begin(), operands.end());
    const tests::run_result listing = tests::run_program(tests::stampix_path, listing_args, "", listed.path());
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, "");
    EXPECT_EQ(entries_in(listed.path()), entries_in(original.path()));

    const tests::run_result shell = tests::run_tool("/bin/sh", {}, listing.out, by_shell.path());
    EXPECT_EQ(shell.status, 0);
    EXPECT_EQ(shell.out, "");
    EXPECT_EQ(shell.err, "");

    const tests::run_result renames = tests::run_program(tests::stampix_path, operands, "", by_stampix.path());
    EXPECT_EQ(renames.status, 0);
    EXPECT_EQ(renames.out, "");
    EXPECT_EQ(renames.err, "");

    const std::map<std::string, std::string> after_shell = entries_in(by_shell.path());
    const std::map<std::string, std::string> after_stampix = entries_in(by_stampix.path());
    EXPECT_EQ(after_stampix, expected);
    EXPECT_EQ(after_shell, after_stampix);
    for (const auto& [name, what] : expected) {
        if (after_shell.count(name) == 0) ADD_FAILURE() << "the listing did not make " << name;
    }
    for (const auto& [name, what] : after_shell) {
        if (expected.count(name) == 0) ADD_FAILURE() << "the listing made " << name;
    }
}

}  // namespace
}  // namespace tests
