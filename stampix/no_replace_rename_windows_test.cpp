// Tests of the never-replacing rename on Windows, each in a fresh directory: what the file system
// refuses there, letter case included, and names in UTF-8.
#include "stampix/no_replace_rename.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.hpp"

namespace stampix {
namespace {

namespace fs = std::filesystem;

// The names as the programs get them: UTF-8 bytes.
fs::path path_of(const std::string& utf8_name) {
    // On Windows a path built from a plain std::string is decoded in the active code page. The
    // char8_t string forces UTF-8, so the two bytes C3 A9 become the single letter é.
    return fs::path(std::u8string(utf8_name.begin(), utf8_name.end()));
}

void write_file(const std::string& name, const std::string& bytes) { tests::write_file(path_of(name), bytes); }

std::string read_file(const std::string& name) { return tests::read_file(path_of(name)); }

// The names in the working directory as the directory spells them.
std::vector<std::string> names_on_disk() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // The order in which a directory is iterated is unspecified, so the names are sorted to
    // compare with a fixed list. The order is by byte, with capitals before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test runs in a fresh directory of its own, which is also the working directory.
class NoReplaceRename : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    // Runs before dir_ is destroyed. Windows does not delete a directory that is still a process's
    // working directory, so the test has to step out of it first.
    void TearDown() override { fs::current_path(previous_); }

private:
    tests::temp_dir dir_;
    fs::path previous_;
};

TEST_F(NoReplaceRename, RenamesToAFreeNameInUtf8) {
    write_file("\u00e9t\u00e9.jpg", "photo");
    // The target mixes three-byte characters, a space, a percent sign and U+1F600, which takes
    // four bytes in UTF-8 and a surrogate pair in UTF-16.
    EXPECT_EQ(rename_without_replacing("\u00e9t\u00e9.jpg", "\u65e5\u672c\U0001F600 %.jpg", {}),
              rename_outcome::renamed);
    EXPECT_EQ(names_on_disk(), std::vector<std::string>{"\u65e5\u672c\U0001F600 %.jpg"});
    EXPECT_EQ(read_file("\u65e5\u672c\U0001F600 %.jpg"), "photo");
}

TEST_F(NoReplaceRename, RefusesEveryTakenNameAndChangesNothing) {
    struct row {
        const char* label;
        const char* target;
    };
    const row rows[] = {
        {"a file", "taken.jpg"},
        {"a file that differs in letter case only", "TAKEN.JPG"},
        {"a directory", "folder"},
        {"a directory that differs in letter case only", "FOLDER"},
    };
    // Set up once for all rows: each refused rename must leave the directory as it was, so the
    // next row starts from the same three entries.
    write_file("photo.jpg", "photo");
    write_file("taken.jpg", "taken");
    fs::create_directory("folder");
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // Any outcome but renamed passes here, directories included; the exact outcome is pinned
        // after the loop for the file whose name differs in case.
        EXPECT_NE(rename_without_replacing("photo.jpg", r.target, {}), rename_outcome::renamed);
        // The listing compares spelling too, so a change of taken.jpg to TAKEN.JPG would show up
        // even though both names open the same file.
        EXPECT_EQ(names_on_disk(), (std::vector<std::string>{"folder", "photo.jpg", "taken.jpg"}));
        EXPECT_EQ(read_file("photo.jpg"), "photo");
        EXPECT_EQ(read_file("taken.jpg"), "taken");
    }
    EXPECT_EQ(rename_without_replacing("photo.jpg", "TAKEN.JPG", {}), rename_outcome::taken);
}

TEST_F(NoReplaceRename, AMissingSourceNeverTouchesAnExistingTarget) {
    write_file("taken.jpg", "taken");
    // Both the source and the target give a reason to refuse, so the outcome is left open. With a
    // free target only the missing source remains, and that must be failed.
    EXPECT_NE(rename_without_replacing("missing.jpg", "taken.jpg", {}), rename_outcome::renamed);
    EXPECT_EQ(rename_without_replacing("missing.jpg", "free.jpg", {}), rename_outcome::failed);
    EXPECT_EQ(names_on_disk(), std::vector<std::string>{"taken.jpg"});
    EXPECT_EQ(read_file("taken.jpg"), "taken");
}

TEST_F(NoReplaceRename, AFileHeldOpenWithoutSharingItsRemovalIsBusy) {
    struct row {
        const char* label;
        DWORD access;
        DWORD sharing;
        rename_outcome outcome;
    };
    // Renaming needs delete access to the source, which Windows grants only if every open handle
    // shares FILE_SHARE_DELETE. The first two rows withhold it; the third grants it, so the rename
    // succeeds while the handle is still open.
    const row rows[] = {
        {"read, shared for reading and writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
         rename_outcome::busy},
        {"written, shared for reading", GENERIC_WRITE, FILE_SHARE_READ, rename_outcome::busy},
        {"read, shared for removal too", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         rename_outcome::renamed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        write_file("photo.jpg", "photo");
        const HANDLE held =
            CreateFileW(L"photo.jpg", r.access, r.sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Stops the test at once, since without a held handle the rename would meet no conflict
        // and the row would prove nothing.
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(rename_without_replacing("photo.jpg", "new.jpg", {}), r.outcome);
        // Closed before the cleanup below, because removing the file needs the same delete access
        // that the handle may be denying.
        CloseHandle(held);
        const std::string left = r.outcome == rename_outcome::renamed ? "new.jpg" : "photo.jpg";
        EXPECT_EQ(names_on_disk(), std::vector<std::string>{left});
        fs::remove(left);
    }
}

TEST_F(NoReplaceRename, TheFilesOwnNameLeavesItAsItIs) {
    // The system reports a move onto the file's own name as done; the collision search never asks
    // for it, since it stops before a candidate that is the operand text itself.
    write_file("photo.jpg", "photo");
    EXPECT_EQ(rename_without_replacing("photo.jpg", "photo.jpg", {}), rename_outcome::renamed);
    EXPECT_EQ(names_on_disk(), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(read_file("photo.jpg"), "photo");
}

TEST_F(NoReplaceRename, OneOfManyRacersGetsAName) {
    constexpr int racers = 8;
    constexpr int rounds = 20;
    // Threads may happen to run one after another in a single round, so the race is repeated to
    // give overlapping calls more chances.
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // Each file holds its own number, so the content of goal.jpg tells who won: if racer 3
        // wins, it reads "3".
        for (int i = 0; i < racers; ++i) write_file("racer" + std::to_string(i) + ".jpg", std::to_string(i));
        // Sized before the threads start, so each one writes only its own element and needs no
        // lock; the vector must not grow while they run.
        std::vector<rename_outcome> outcomes(racers);
        std::vector<std::thread> threads;
        for (int i = 0; i < racers; ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            threads.emplace_back([i, &outcomes] {
                const std::string from = "racer" + std::to_string(i) + ".jpg";
                outcomes[static_cast<std::size_t>(i)] = rename_without_replacing(from.c_str(), "goal.jpg", {});
            });
        }
        // All threads must have ended before the outcomes are read and the files checked.
        for (std::thread& thread : threads) thread.join();
        int renamed = 0;
        for (int i = 0; i < racers; ++i) {
            const std::string from = "racer" + std::to_string(i) + ".jpg";
            if (outcomes[static_cast<std::size_t>(i)] == rename_outcome::renamed) {
                ++renamed;
                EXPECT_EQ(read_file("goal.jpg"), std::to_string(i));
            } else {
                // A loser must still have its file under the old name with its content untouched.
                EXPECT_EQ(read_file(from), std::to_string(i));
                fs::remove(from);
            }
        }
        EXPECT_EQ(renamed, 1);
        // Frees the target for the next round; if it stayed, every racer would find the name taken
        // and none could win.
        fs::remove("goal.jpg");
    }
}

}  // namespace
}  // namespace stampix
