// What a directory holds after a run, entry by entry.
#include "tests/entries.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "test_support/files.hpp"

namespace tests {

namespace fs = std::filesystem;

namespace {

// Whether dir holds a name that a FUSE daemon gave a file that was unlinked while still open.
bool holds_hidden_names(const fs::path& dir) {
    std::error_code error;
    // The calls that take an error code do not throw when an entry vanishes during the walk; an
    // error ends the loop and counts as no hidden name found.
    for (fs::recursive_directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        // Searching backwards from position 0 can match only at the start, so ".fuse_hidden01"
        // counts and "a.fuse_hidden01" does not.
        if (entry->path().filename().string().rfind(".fuse_hidden", 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::string compared_contents(const std::string& bytes) {
    // 256 bytes are still returned as they are; 257 become "257 bytes hashed to ...". The hash is
    // comparable only within one run of the test program.
    if (bytes.size() <= 256) return bytes;
    return std::to_string(bytes.size()) + " bytes hashed to " + std::to_string(std::hash<std::string>{}(bytes));
}

void wait_for_hidden_names_to_go(const fs::path& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (holds_hidden_names(dir)) {
        // Checked only after a walk that found a hidden name, so a directory without one returns
        // at once. The failure is non-fatal: the caller carries on.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the FUSE daemon's hidden names are still in " << dir << " after 5 seconds";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::map<std::string, std::string> entries_in(const fs::path& dir) {
    // A leftover hidden name would be listed as an entry and raise its file's link count.
    wait_for_hidden_names_to_go(dir);
    std::map<std::string, std::string> entries;
    std::set<ino_t> inodes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // lstat describes a symbolic link itself; stat would follow it.
        struct stat status {};
        if (lstat(entry.path().c_str(), &status) != 0) {
            ADD_FAILURE() << "cannot look at " << name;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            entries[name] = "directory";
        } else if (S_ISLNK(status.st_mode)) {
            entries[name] = "symbolic link to " + fs::read_symlink(entry.path()).string();
        } else if (S_ISFIFO(status.st_mode)) {
            entries[name] = "FIFO";
        } else {
            EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
            // The link count also reveals names outside dir; the inode set catches a repeat within
            // dir whatever count is reported.
            EXPECT_EQ(status.st_nlink, 1u) << name << " has more than one name";
            EXPECT_TRUE(inodes.insert(status.st_ino).second) << name << " is a second name of a file";
            entries[name] = compared_contents(tests::read_file(entry.path()));
        }
    }
    return entries;
}

}  // namespace tests
