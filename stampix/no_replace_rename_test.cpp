// Tests of the never-replacing rename and of its link fallback, each in a fresh directory.
#include "stampix/no_replace_rename.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "stampix/link_fallback.hpp"
#include "test_support/files.hpp"

namespace stampix {
namespace {

namespace fs = std::filesystem;

// Whether rename_without_replacing is the fallbacks alone, as built for the POSIX systems without
// a rename that refuses a target.
#if defined(GENERIC_POSIX_RENAME)
constexpr bool renames_by_link_alone = true;
#else
constexpr bool renames_by_link_alone = false;
#endif

// The file that name holds as the scan records it, following a symbolic link as its open does;
// none for a missing one.
file_identity identity_of(const char* name) {
    struct stat status {};
    if (stat(name, &status) != 0) return {};
    return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
}

using identified_rename = rename_outcome (*)(const char* from, const char* to, const file_identity& read);

// A rename of the file that from names at the call, as the run asks for it right after the scan.
template <identified_rename rename>
rename_outcome of_file_there(const char* from, const char* to) {
    return rename(from, to, identity_of(from));
}

// Every way to rename: every rule below holds for each of them.
struct way {
    const char* label;
    rename_outcome (*rename)(const char* from, const char* to);
    identified_rename rename_file_read;
};
constexpr way ways[] = {
    {"rename_without_replacing", of_file_there<rename_without_replacing>, rename_without_replacing},
    {"rename_by_link", of_file_there<rename_by_link>, rename_by_link},
    {"rename_by_reservation", of_file_there<rename_by_reservation>, rename_by_reservation},
};
// The fallbacks, which take the file's lock.
constexpr way fallbacks[] = {ways[1], ways[2]};

using tests::read_file;
using tests::write_file;

bool is_present(const char* name) {
    struct stat status {};
    return lstat(name, &status) == 0;
}

nlink_t link_count(const char* name) {
    struct stat status {};
    return lstat(name, &status) == 0 ? status.st_nlink : 0;
}

// The permission bits of what name holds, 0 where it holds nothing.
mode_t mode_of(const char* name) {
    struct stat status {};
    EXPECT_EQ(lstat(name, &status), 0);
    return status.st_mode & 07777;
}

// Makes name an empty file with the permission bits mode, whatever the umask.
void make_empty_file(const char* name, mode_t mode) {
    const int fd = open(name, O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fchmod(fd, mode), 0);
    close(fd);
}

// Sets or clears the append-only flag of a directory: entries can then be added to it but not
// removed, which stops an unlink even for root. Returns false where that is not possible.
bool set_append_only(const char* directory, bool on) {
    const int fd = open(directory, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// Each test runs in a fresh directory of its own, which is also the working directory, so that
// names can be spelled relative to it.
class NoReplaceRename : public testing::Test {
protected:
    void SetUp() override {
        old_directory_ = fs::current_path();
        fs::current_path(directory_);
    }

    void TearDown() override {
        if (append_only_ != nullptr) set_append_only(append_only_, false);
        fs::current_path(old_directory_);
    }

    // Removes everything in the working directory, between the rows of a table.
    void clear() {
        if (append_only_ != nullptr) set_append_only(append_only_, false);
        append_only_ = nullptr;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
            fs::remove_all(entry.path());
        }
    }

    // Starts afresh with the file keep/a in a directory keep where names can be added but none
    // removed. Returns false where this file system or user cannot make such a directory.
    bool photo_in_append_only_directory() {
        clear();
        fs::create_directory("keep");
        write_file("keep/a", "photo");
        if (!set_append_only("keep", true)) return false;
        append_only_ = "keep";
        return true;
    }

    fs::path old_directory_;
    tests::temp_dir fresh_;
    const fs::path directory_ = fresh_.path();
    const char* append_only_ = nullptr;
};

TEST_F(NoReplaceRename, RenamesToAFreeName) {
    struct row {
        const char* from;
        const char* to;
    };
    // link is a symbolic link to the folder sub: the fallbacks lock the folder it leads to.
    constexpr row rows[] = {{"a", "b"},          {"a", "sub/b"},       {"sub/a", "b"},
                            {"./a", "sub/../b"}, {"link/a", "link/b"}, {"link/a", "sub/b"}};
    for (const way& w : ways) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(w.label) + ": " + r.from + " -> " + r.to);
            clear();
            fs::create_directory("sub");
            fs::create_directory_symlink("sub", "link");
            write_file(r.from, "photo");
            EXPECT_EQ(w.rename(r.from, r.to), rename_outcome::renamed);
            EXPECT_FALSE(is_present(r.from));
            EXPECT_EQ(read_file(r.to), "photo");
            EXPECT_EQ(link_count(r.to), 1u);
        }
    }
}

TEST_F(NoReplaceRename, NeverReplacesAnExistingName) {
    // Each row makes the name "b" exist in some form; "b" must be left exactly as it was.
    struct row {
        const char* label;
        void (*make_target)();
    };
    const row rows[] = {
        {"file", [] { write_file("b", "other photo"); }},
        {"empty file", [] { write_file("b", ""); }},
        {"directory", [] { fs::create_directory("b"); }},
        {"symbolic link to another file",
         [] {
             write_file("c", "other photo");
             fs::create_symlink("c", "b");
         }},
        {"dangling symbolic link", [] { fs::create_symlink("gone", "b"); }},
    };
    for (const way& w : ways) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(w.label) + ": " + r.label);
            clear();
            write_file("a", "photo");
            r.make_target();
            const fs::file_status before = fs::symlink_status("b");
            const std::string bytes = fs::is_regular_file(before) ? read_file("b") : "";
            const fs::path points_to = fs::is_symlink(before) ? fs::read_symlink("b") : fs::path();
            EXPECT_EQ(w.rename("a", "b"), rename_outcome::taken);
            EXPECT_EQ(read_file("a"), "photo");
            EXPECT_EQ(link_count("a"), 1u);
            EXPECT_EQ(fs::symlink_status("b").type(), before.type());
            if (fs::is_regular_file(before)) {
                EXPECT_EQ(read_file("b"), bytes);
            }
            if (fs::is_symlink(before)) {
                EXPECT_EQ(fs::read_symlink("b"), points_to);
            }
        }
    }
}

// The collision search tries one name after another; a name that another process creates while
// the search is under way is refused like one taken from the start, and the search goes on.
TEST_F(NoReplaceRename, NeverReplacesANameTakenBetweenAttempts) {
    for (const way& w : ways) {
        SCOPED_TRACE(w.label);
        clear();
        write_file("a", "photo");
        write_file("b", "first");
        EXPECT_EQ(w.rename("a", "b"), rename_outcome::taken);
        write_file("c", "second");
        EXPECT_EQ(w.rename("a", "c"), rename_outcome::taken);
        EXPECT_EQ(w.rename("a", "d"), rename_outcome::renamed);
        EXPECT_EQ(read_file("b"), "first");
        EXPECT_EQ(read_file("c"), "second");
        EXPECT_EQ(read_file("d"), "photo");
        EXPECT_FALSE(is_present("a"));
    }
}

TEST_F(NoReplaceRename, RefusesTheFilesOwnName) {
    // "a" under other spellings, and names that are hard or symbolic links to the same file: the
    // file must keep every name it had, and no request may report a rename.
    constexpr const char* targets[] = {"a", "./a", "sub/../a", ".//a", "hard", "soft"};
    for (const way& w : ways) {
        for (const char* to : targets) {
            SCOPED_TRACE(std::string(w.label) + ": a -> " + to);
            clear();
            fs::create_directory("sub");
            write_file("a", "photo");
            fs::create_hard_link("a", "hard");
            fs::create_symlink("a", "soft");
            EXPECT_EQ(w.rename("a", to), rename_outcome::taken);
            EXPECT_EQ(read_file("a"), "photo");
            EXPECT_EQ(link_count("a"), 2u);
            EXPECT_EQ(link_count("hard"), 2u);
            EXPECT_TRUE(fs::is_symlink("soft"));
        }
    }
}

TEST_F(NoReplaceRename, FailsWithoutChangingAnything) {
    struct row {
        const char* label;
        const char* from;
        const char* to;
    };
    constexpr row rows[] = {
        {"missing source", "missing", "b"},
        {"missing target directory", "a", "nowhere/b"},
        {"target below a file", "a", "a/b"},
    };
    for (const way& w : ways) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(w.label) + ": " + r.label);
            clear();
            write_file("a", "photo");
            EXPECT_EQ(w.rename(r.from, r.to), rename_outcome::failed);
            EXPECT_EQ(read_file("a"), "photo");
            EXPECT_EQ(link_count("a"), 1u);
            EXPECT_FALSE(is_present("b"));
        }
    }
}

TEST_F(NoReplaceRename, MissingSourceNeverTouchesAnExistingTarget) {
    for (const way& w : ways) {
        SCOPED_TRACE(w.label);
        clear();
        write_file("b", "other photo");
        EXPECT_NE(w.rename("missing", "b"), rename_outcome::renamed);
        EXPECT_EQ(read_file("b"), "other photo");
        EXPECT_FALSE(is_present("missing"));
    }
}

// The old name sits in an append-only directory, so the new name can be made but the old one
// cannot be removed. The rename is refused by the system; the link fallback makes its link, fails
// to unlink the old name and must take the new link away again.
TEST_F(NoReplaceRename, KeepsTheOldNameWhenItCannotBeRemoved) {
    for (const way& w : ways) {
        SCOPED_TRACE(w.label);
        if (!photo_in_append_only_directory()) {
            GTEST_SKIP() << "this file system or user cannot make a directory append-only";
        }
        EXPECT_EQ(w.rename("keep/a", "b"), rename_outcome::failed);
        EXPECT_EQ(read_file("keep/a"), "photo");
        EXPECT_EQ(link_count("keep/a"), 1u);
        EXPECT_FALSE(is_present("b"));
    }
}

// When neither the old name nor the new link can be removed, the file is left with both names and
// the outcome says so, so that no further candidate adds yet another name to it.
TEST_F(NoReplaceRename, LinkFallbackSaysWhenAFileIsLeftWithTwoNames) {
    if (!photo_in_append_only_directory()) {
        GTEST_SKIP() << "this file system or user cannot make a directory append-only";
    }
    EXPECT_EQ(rename_by_link("keep/a", "keep/b", identity_of("keep/a")), rename_outcome::stranded);
    EXPECT_EQ(read_file("keep/a"), "photo");
    EXPECT_EQ(read_file("keep/b"), "photo");
    EXPECT_EQ(link_count("keep/a"), 2u);
}

// Several threads rename files of their own to one name at the same moment, round after round:
// exactly one wins each round, the others are refused, and no file is replaced or lost.
TEST_F(NoReplaceRename, OneOfManyRacersGetsAName) {
    constexpr int racers = 8;
    constexpr int rounds = 200;
    for (const way& w : ways) {
        SCOPED_TRACE(w.label);
        for (int round = 0; round < rounds; ++round) {
            clear();
            std::vector<std::string> names;
            for (int i = 0; i < racers; ++i) {
                names.push_back("racer" + std::to_string(i));
                write_file(names.back().c_str(), names.back());
            }
            std::atomic<int> ready{0};
            std::vector<rename_outcome> outcomes(racers, rename_outcome::failed);
            std::vector<std::thread> threads;
            for (int i = 0; i < racers; ++i) {
                threads.emplace_back([&, i] {
                    ready.fetch_add(1);
                    while (ready.load() < racers) {
                    }
                    outcomes[i] = w.rename(names[i].c_str(), "target");
                });
            }
            for (std::thread& t : threads) t.join();

            int winners = 0;
            for (int i = 0; i < racers; ++i) {
                SCOPED_TRACE(names[i]);
                if (outcomes[i] == rename_outcome::renamed) {
                    ++winners;
                    EXPECT_FALSE(is_present(names[i].c_str()));
                    EXPECT_EQ(read_file("target"), names[i]);
                } else {
                    EXPECT_EQ(outcomes[i], rename_outcome::taken);
                    EXPECT_EQ(read_file(names[i].c_str()), names[i]);
                }
            }
            ASSERT_EQ(winners, 1);
            EXPECT_EQ(link_count("target"), 1u);
        }
    }
}

// Threads that rename one source name by a fallback to names of their own, while another thread
// puts a different file under the source name whenever that name is free. However the steps
// interleave, no file may be lost or removed: afterwards every content is there under exactly one
// name, each reported rename has its target holding one of the files, and each other target is
// absent.
TEST_F(NoReplaceRename, FallbacksNeverRemoveAFileThatTakesTheOldName) {
    constexpr int movers = 4;
    constexpr int attempts = 3;  // per mover and round, each to a target of its own
    constexpr int fillers = 3;   // files waiting to be put under the source name
    constexpr int rounds = 300;
    for (const way& w : fallbacks) {
        int renames = 0;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::string(w.label) + ", round " + std::to_string(round));
            clear();
            std::vector<std::string> contents{"the source"};
            write_file("source", contents.back());
            for (int i = 0; i < fillers; ++i) {
                contents.push_back("filler " + std::to_string(i));
                write_file(("filler" + std::to_string(i)).c_str(), contents.back());
            }
            std::atomic<int> ready{0};
            std::atomic<int> movers_done{0};
            std::vector<rename_outcome> outcomes(movers * attempts, rename_outcome::failed);
            std::vector<std::string> targets;
            for (int i = 0; i < movers * attempts; ++i) targets.push_back("target" + std::to_string(i));

            std::vector<std::thread> threads;
            for (int m = 0; m < movers; ++m) {
                threads.emplace_back([&, m] {
                    ready.fetch_add(1);
                    while (ready.load() < movers + 1) {
                    }
                    for (int a = 0; a < attempts; ++a) {
                        const int i = m * attempts + a;
                        outcomes[i] = w.rename("source", targets[i].c_str());
                    }
                    movers_done.fetch_add(1);
                });
            }
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < movers + 1) {
                }
                // Each filler goes under the source name the moment that name is free, by a rename
                // that never replaces, until the movers are done.
                for (int i = 0; i < fillers && movers_done.load() < movers; ++i) {
                    const std::string name = "filler" + std::to_string(i);
                    while (movers_done.load() < movers &&
                           renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, "source", RENAME_NOREPLACE) != 0) {
                    }
                }
            });
            for (std::thread& t : threads) t.join();

            std::vector<std::string> found;
            for (const fs::directory_entry& entry : fs::directory_iterator(directory_)) {
                const std::string name = entry.path().filename().string();
                EXPECT_EQ(link_count(name.c_str()), 1u) << name;
                found.push_back(read_file(name.c_str()));
            }
            std::sort(found.begin(), found.end());
            std::sort(contents.begin(), contents.end());
            ASSERT_EQ(found, contents);
            for (std::size_t i = 0; i < targets.size(); ++i) {
                SCOPED_TRACE(targets[i]);
                EXPECT_EQ(is_present(targets[i].c_str()), outcomes[i] == rename_outcome::renamed);
                if (outcomes[i] == rename_outcome::renamed) ++renames;
            }
        }
        // A fallback that refused every request would pass all of the above.
        EXPECT_GT(renames, rounds) << w.label;
    }
}

// A first call that fails with the error that the table gives, as a file system does that lacks
// the no-replace flag (or refuses for another cause).
int first_call_error = 0;
int failing_first_call(const char*, const char*) {
    errno = first_call_error;
    return -1;
}

// Only the errors that say the flag is unsupported lead to the link fallback; there it renames,
// and still refuses a taken name. Every other error is the result as it stands.
TEST_F(NoReplaceRename, FallsBackToLinksOnlyWhenTheFlagIsUnsupported) {
    struct row {
        int error;
        bool target_exists;
        rename_outcome expected;
    };
    constexpr row rows[] = {
        {EINVAL, false, rename_outcome::renamed},     {ENOSYS, false, rename_outcome::renamed},
        {EOPNOTSUPP, false, rename_outcome::renamed}, {EINVAL, true, rename_outcome::taken},
        {EOPNOTSUPP, true, rename_outcome::taken},    {EEXIST, false, rename_outcome::taken},
        {EXDEV, false, rename_outcome::failed},       {EACCES, false, rename_outcome::failed},
        {EPERM, false, rename_outcome::failed},       {ENOENT, false, rename_outcome::failed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(std::strerror(r.error)) + (r.target_exists ? ", target exists" : ""));
        clear();
        write_file("a", "photo");
        if (r.target_exists) write_file("b", "other photo");
        first_call_error = r.error;
        EXPECT_EQ(rename_without_replacing_by(failing_first_call, "a", "b", identity_of("a")), r.expected);
        if (r.expected == rename_outcome::renamed) {
            EXPECT_FALSE(is_present("a"));
            EXPECT_EQ(read_file("b"), "photo");
            EXPECT_EQ(link_count("b"), 1u);
        } else {
            EXPECT_EQ(read_file("a"), "photo");
            EXPECT_EQ(link_count("a"), 1u);
            EXPECT_EQ(is_present("b"), r.target_exists);
            if (r.target_exists) {
                EXPECT_EQ(read_file("b"), "other photo");
            }
        }
    }
}

// Under the lock a file with a hard link of its own is renamed and keeps its other name: the link
// raised its count by one. A symbolic link cannot be opened to be locked: without the lock the
// link fallback moves only a file of one name, and the reservation moves nothing.
TEST_F(NoReplaceRename, RenamesAFileWithFurtherHardLinksUnderTheLock) {
    for (const way& w : ways) {
        for (const bool symbolic : {false, true}) {
            SCOPED_TRACE(std::string(w.label) + (symbolic ? ": symbolic link" : ": file"));
            clear();
            if (symbolic) {
                write_file("photo", "photo");
                fs::create_symlink("photo", "a");
            } else {
                write_file("a", "photo");
            }
            ASSERT_EQ(link("a", "other"), 0);
            const bool by_fallback = w.rename_file_read != rename_without_replacing || renames_by_link_alone;
            const bool refused = symbolic && by_fallback;
            EXPECT_EQ(w.rename("a", "b"), refused ? rename_outcome::failed : rename_outcome::renamed);
            EXPECT_EQ(is_present("a"), refused);
            EXPECT_EQ(is_present("b"), !refused);
            EXPECT_EQ(link_count("other"), 2u);
            EXPECT_EQ(fs::is_symlink("other"), symbolic);
            if (symbolic) {
                EXPECT_EQ(fs::read_symlink("other"), "photo");
            } else {
                EXPECT_EQ(read_file("other"), "photo");
                EXPECT_EQ(read_file("b"), "photo");
            }
        }
    }
}

// The reservation renames only while the old name still names the file it recorded and the new
// name still names the empty placeholder it made; another program that acts right after the
// placeholder is made gets the request refused, and the placeholder is removed only while it is
// still ours. A symbolic link, which cannot be opened, is refused before any placeholder is made.
TEST_F(NoReplaceRename, ReservationRefusesWhatIsNoLongerItsOwn) {
    struct row {
        const char* label;
        bool symbolic;                                        // a is a symbolic link to c, not the photograph
        void (*meanwhile)(const char* from, const char* to);  // right after the reservation
        const char* b;                                        // what b holds afterwards; nullptr: absent
        const char* moved;                                    // what moved holds afterwards; nullptr: absent
    };
    // Empty files of the placeholder's mode and owner, made right after it (within one tick of a
    // coarse file clock) as another program could: by another name renamed over it, or under its
    // name once it was removed. A file system through FUSE gives every file of a FAT folder the
    // same mode and owner.
    const row rows[] = {
        {"placeholder replaced by another empty file of its mode", false,
         [](const char*, const char* to) {
             make_empty_file("c", mode_of(to));
             ASSERT_EQ(std::rename("c", to), 0);
         },
         "", nullptr},
        {"placeholder removed and another empty file of its mode made under its name", false,
         [](const char*, const char* to) {
             const mode_t mode = mode_of(to);
             ASSERT_EQ(unlink(to), 0);
             make_empty_file(to, mode);
         },
         "", nullptr},
        {"placeholder no longer empty", false,
         [](const char*, const char* to) {
             const int fd = open(to, O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(write(fd, "x", 1), 1);
             close(fd);
         },
         "x", nullptr},
        {"old name given to another file", false,
         [](const char* from, const char*) {
             ASSERT_EQ(std::rename(from, "moved"), 0);
             write_file(from, "another photo");
         },
         nullptr, "photo"},
        {"symbolic link", true, nullptr, nullptr, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        clear();
        if (r.symbolic) {
            write_file("c", "photo");
            fs::create_symlink("c", "a");
        } else {
            write_file("a", "photo");
        }
        EXPECT_EQ(rename_by_reservation_with("a", "b", identity_of("a"), r.meanwhile), rename_outcome::failed);
        EXPECT_EQ(is_present("b"), r.b != nullptr);
        if (r.b != nullptr) {
            EXPECT_EQ(read_file("b"), r.b);
        }
        EXPECT_EQ(is_present("moved"), r.moved != nullptr);
        if (r.moved != nullptr) {
            EXPECT_EQ(read_file("moved"), r.moved);
            EXPECT_EQ(read_file("a"), "another photo");
        } else {
            EXPECT_EQ(read_file("a"), "photo");
        }
        EXPECT_EQ(fs::is_symlink("a"), r.symbolic);
    }
}

// exfat-fuse may give a placeholder a new inode number when another process looks its name up
// right after its creation. Under the folder's lock, an empty file of the placeholder's mode and
// owner that bears its mark, a modification time far from any clock's present in FAT's two-second
// steps, is still the placeholder: here its copy with its times under another inode stands in
// for it, and is replaced by the photograph.
TEST_F(NoReplaceRename, ReservationKnowsItsMarkedPlaceholderUnderANewInodeNumber) {
    write_file("a", "photo");
    const auto renumbered = [](const char*, const char* to) {
        struct stat placeholder {};
        ASSERT_EQ(lstat(to, &placeholder), 0);
        const std::time_t first_mark = 473385600;   // 1985-01-01 00:00 UTC
        const std::time_t after_marks = 946684800;  // 2000-01-01 00:00 UTC
        EXPECT_GE(placeholder.st_mtime, first_mark);
        EXPECT_LT(placeholder.st_mtime, after_marks);
        EXPECT_EQ(placeholder.st_mtime % 2, 0);
        make_empty_file("copy", placeholder.st_mode & 07777);
        const timespec times[2] = {placeholder.st_atim, placeholder.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, "copy", times, 0), 0);
        ASSERT_EQ(std::rename("copy", to), 0);
    };
    EXPECT_EQ(rename_by_reservation_with("a", "b", identity_of("a"), renumbered), rename_outcome::renamed);
    EXPECT_FALSE(is_present("a"));
    EXPECT_FALSE(is_present("copy"));
    EXPECT_EQ(read_file("b"), "photo");
}

// Another program moved the file read away and put something else under its old name after the
// scan. The fallbacks look, under the folder's lock, at what the old name holds and leave anything
// but the file read alone; the system's own rename moves what it finds there by name in one step,
// and loses nothing either. The file read under the old name again, by another of its links, is
// still the file read.
TEST_F(NoReplaceRename, FallbacksMoveOnlyTheFileRead) {
    struct row {
        const char* label;
        void (*meanwhile)();     // after the scan of "a"
        const char* a;           // what a holds afterwards when the fallbacks refuse; nullptr: absent
        rename_outcome refused;  // the fallbacks' outcome
    };
    const row rows[] = {
        {"another file under the old name",
         [] {
             fs::rename("a", "moved");
             write_file("a", "another photo");
         },
         "another photo", rename_outcome::swapped},
        {"a symbolic link to another file under the old name",
         [] {
             fs::rename("a", "moved");
             write_file("c", "another photo");
             fs::create_symlink("c", "a");
         },
         "another photo", rename_outcome::swapped},
        {"nothing under the old name", [] { fs::rename("a", "moved"); }, nullptr, rename_outcome::failed},
    };
    for (const way& w : ways) {
        const bool by_fallback = w.rename_file_read != rename_without_replacing || renames_by_link_alone;
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(w.label) + ": " + r.label);
            clear();
            write_file("a", "photo");
            const file_identity read = identity_of("a");
            r.meanwhile();
            const bool moved_by_name = !by_fallback && r.a != nullptr;
            EXPECT_EQ(w.rename_file_read("a", "b", read), moved_by_name ? rename_outcome::renamed : r.refused);
            EXPECT_EQ(read_file("moved"), "photo");
            EXPECT_EQ(is_present("a"), !moved_by_name && r.a != nullptr);
            EXPECT_EQ(is_present("b"), moved_by_name);
            if (r.a != nullptr) {
                EXPECT_EQ(read_file(moved_by_name ? "b" : "a"), r.a);
            }
        }
        SCOPED_TRACE(std::string(w.label) + ": the file read under another of its names");
        clear();
        write_file("a", "photo");
        const file_identity read = identity_of("a");
        fs::rename("a", "moved");
        ASSERT_EQ(link("moved", "a"), 0);
        EXPECT_EQ(w.rename_file_read("a", "b", read), rename_outcome::renamed);
        EXPECT_FALSE(is_present("a"));
        EXPECT_EQ(read_file("b"), "photo");
        EXPECT_EQ(link_count("moved"), 2u);
    }
}

// Another program holds a lock of the file, or of the folder that holds it (where every fallback
// mover in that folder takes its turn): the fallbacks wait for it about a second at most, then
// leave the file alone; a lock let go within that time is waited for.
TEST_F(NoReplaceRename, FallbacksWaitForAnotherProgramsLockOnlyAShortWhile) {
    struct row {
        const char* label;
        const char* locked;     // the file or the folder
        int held_milliseconds;  // -1: held to the end
        rename_outcome expected;
    };
    constexpr row rows[] = {{"file held throughout", "a", -1, rename_outcome::busy},
                            {"file let go soon", "a", 200, rename_outcome::renamed},
                            {"folder held throughout", ".", -1, rename_outcome::busy},
                            {"folder let go soon", ".", 200, rename_outcome::renamed}};
    for (const way& w : fallbacks) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(w.label) + ": " + r.label);
            clear();
            write_file("a", "photo");
            // A descriptor of its own is another open file, whose lock conflicts with the one
            // that the fallback takes, as another program's would.
            const int holder = open(r.locked, O_RDONLY);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(flock(holder, LOCK_SH), 0);
            std::thread letting_go;
            if (r.held_milliseconds >= 0) {
                letting_go = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(r.held_milliseconds));
                    close(holder);
                });
            }
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(w.rename("a", "b"), r.expected);
            // Far above the wait, far below a hang.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            if (letting_go.joinable()) {
                letting_go.join();
            } else {
                close(holder);
            }
            const bool renamed = r.expected == rename_outcome::renamed;
            EXPECT_EQ(is_present("a"), !renamed);
            EXPECT_EQ(is_present("b"), renamed);
            EXPECT_EQ(read_file(renamed ? "b" : "a"), "photo");
        }
    }
}

}  // namespace
}  // namespace stampix
