// Whole-program tests of the rename's fallbacks, on FUSE mounts whose rename cannot refuse an
// existing target: taken names, racing and stopped runs, locks and hard links.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"
#include "tests/entries.hpp"
#include "tests/racing.hpp"
#include "tests/stampix_runs.hpp"

namespace tests {
namespace {

namespace fs = std::filesystem;

// Finds a program on the search path, or in the system directories that a user's path may lack.
std::optional<std::string> system_program(const char* name) {
    if (std::optional<std::string> found = tests::program_on_path(name)) return found;
    for (const char* dir : {"/usr/sbin", "/sbin"}) {
        const std::string candidate = std::string(dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The file systems through FUSE whose rename cannot refuse an existing target: bindfs has hard
// links, so stampix falls back to its link and unlink; FAT and exFAT have none, so it reserves
// the new name instead.
enum class mount_kind { bindfs, fat, exfat };

std::string mount_kind_name(const testing::TestParamInfo<mount_kind>& info) {
    switch (info.param) {
    case mount_kind::bindfs:
        return "Bindfs";
    case mount_kind::fat:
        return "Fat";
    default:
        return "Exfat";
    }
}

// A FUSE mount of one of those kinds, with a folder photos in it where the tests run stampix.
// bindfs mounts a directory, which the tests look at without the mount's caches; FAT is mounted
// from an image file with fusefat, exFAT with exfat-fuse from the image on a loop device (as root
// it wants a block device), and both are looked at through the mount.
class FallbackMount : public testing::TestWithParam<mount_kind> {
protected:
    void SetUp() override {
        if (tests::is_testing_windows_programs) GTEST_SKIP() << "the fallbacks belong to the POSIX programs";
        unmounter_ = tests::program_on_path("fusermount3");
        if (!unmounter_) unmounter_ = tests::program_on_path("fusermount");
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            GTEST_SKIP() << "/dev/fuse is not usable here: the fallbacks are tested through their unit tests only";
        }
        fs::create_directory(mount());
        tests::run_result mounted;
        switch (GetParam()) {
        case mount_kind::bindfs: {
            const std::optional<std::string> bindfs = tests::program_on_path("bindfs");
            if (!bindfs || !unmounter_) GTEST_SKIP() << "bindfs and fusermount are not installed";
            fs::create_directory(root_.path() / "files");
            mounted =
                tests::run_tool(*bindfs, {"--no-allow-other", (root_.path() / "files").string(), mount().string()},
                                "", root_.path());
            break;
        }
        case mount_kind::fat: {
            const std::optional<std::string> mkfs = system_program("mkfs.vfat");
            const std::optional<std::string> fusefat = tests::program_on_path("fusefat");
            if (!mkfs || !fusefat || !unmounter_)
                GTEST_SKIP() << "dosfstools, fusefat and fusermount are not installed";
            if (!image_made(*mkfs)) GTEST_SKIP() << "mkfs.vfat could not make an image here";
            mounted =
                tests::run_tool(*fusefat, {"-o", "rw+", image().string(), mount().string()}, "", root_.path());
            break;
        }
        case mount_kind::exfat: {
            const std::optional<std::string> mkfs = system_program("mkfs.exfat");
            const std::optional<std::string> exfat = system_program("mount.exfat-fuse");
            const std::optional<std::string> losetup = system_program("losetup");
            if (!mkfs || !exfat || !losetup)
                GTEST_SKIP() << "exfatprogs, exfat-fuse and losetup are not installed";
            if (!image_made(*mkfs)) GTEST_SKIP() << "mkfs.exfat could not make an image here";
            const tests::run_result loop =
                tests::run_tool(*losetup, {"-f", "--show", image().string()}, "", root_.path());
            if (loop.status != 0 || loop.out.empty()) {
                GTEST_SKIP() << "no loop device for the exFAT image here (" << loop.err << ")";
            }
            losetup_ = *losetup;
            loop_device_ = loop.out.substr(0, loop.out.find('\n'));
            mounted = tests::run_tool(*exfat, {loop_device_, mount().string()}, "", root_.path());
            break;
        }
        }
        struct stat root_status {
        }, mount_status{};
        mounted_ = mounted.status == 0 && stat(mount().c_str(), &mount_status) == 0 &&
                   stat(root_.path().c_str(), &root_status) == 0 && mount_status.st_dev != root_status.st_dev;
        if (!mounted_) GTEST_SKIP() << "the file system could not be mounted here (" << mounted.err << ")";
        // The fallbacks are reached only where the rename itself refuses the flag.
        tests::write_file(mount() / "probe", "");
        const int refused = renameat2(AT_FDCWD, (mount() / "probe").c_str(), AT_FDCWD,
                                      (mount() / "probed").c_str(), RENAME_NOREPLACE);
        const int error = errno;
        std::error_code ignored;
        fs::remove(mount() / "probe", ignored);
        fs::remove(mount() / "probed", ignored);
        if (refused == 0 || (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)) {
            GTEST_SKIP()
                << "this file system renames without replacing by itself, so the fallbacks are not reached";
        }
        fs::create_directory(run_dir());
    }

    void TearDown() override {
        if (mounted_) {
            const tests::run_result unmounted =
                tests::run_tool(*unmounter_, {"-u", mount().string()}, "", root_.path());
            if (unmounted.status != 0)
                tests::run_tool(*unmounter_, {"-u", "-z", mount().string()}, "", root_.path());
        }
        if (!loop_device_.empty()) tests::run_tool(losetup_, {"-d", loop_device_}, "", root_.path());
    }

    // Where stampix runs, and where the files it leaves are looked at.
    fs::path run_dir() const { return mount() / "photos"; }
    fs::path inspect_dir() const {
        return GetParam() == mount_kind::bindfs ? root_.path() / "files" / "photos" : run_dir();
    }
    // fusefat looks names up slowly in a folder of many files, so its runs use fewer.
    bool is_slow() const { return GetParam() == mount_kind::fat; }

private:
    fs::path mount() const { return root_.path() / "mount"; }
    fs::path image() const { return root_.path() / "image"; }

    bool image_made(const std::string& mkfs) {
        { std::ofstream image_file(image(), std::ios::binary); }
        std::error_code error;
        fs::resize_file(image(), 64 << 20, error);
        // fusefat fails to create names once a folder outgrows its first cluster, so FAT gets
        // clusters of 32 KiB, room for a thousand entries in every folder.
        arguments args{image().string()};
        if (GetParam() == mount_kind::fat) args.insert(args.begin(), {"-s", "64"});
        return !error && tests::run_tool(mkfs, args, "", root_.path()).status == 0;
    }

    tests::temp_dir root_;
    std::optional<std::string> unmounter_;
    std::string losetup_;
    std::string loop_device_;
    bool mounted_ = false;
};

INSTANTIATE_TEST_SUITE_P(FileSystems, FallbackMount,
                         testing::Values(mount_kind::bindfs, mount_kind::fat, mount_kind::exfat), mount_kind_name);

TEST_P(FallbackMount, CollisionSearchNeverReplacesATakenName) {
    const std::string photo_bytes = photo("2023:06:10 14:21:57", "photo");
    const std::string all_taken_bytes = photo("2023:06:10 14:21:57", "all taken");
    const std::string no_dot_bytes = photo("2023:06:10 14:21:57", "no dot");
    std::map<std::string, std::string> before{
        {"IMG_1.JPG", photo_bytes},
        {"IMG_2.JPG", all_taken_bytes},
        {"IMG3", no_dot_bytes},
        {"2023-06-10,14h22,IMG3", "taken"},
        {"2023-06-10,14h22,IMG_1.JPG", "taken"},
        {"2023-06-10,14h22,IMG_2.JPG", "taken"},
    };
    // IMG_1.JPG finds the names up to _a taken; every name of IMG_2.JPG is taken.
    for (const char* s = suffixes; *s != '\0'; ++s) {
        if (*s <= 'a') before[std::string("2023-06-10,14h22,IMG_1_") + *s + ".JPG"] = "taken";
        before[std::string("2023-06-10,14h22,IMG_2_") + *s + ".JPG"] = "taken";
    }
    for (const auto& [name, bytes] : before) tests::write_file(run_dir() / name, bytes);

    const tests::run_result result =
        tests::run_program(tests::stampix_path, {"IMG_1.JPG", "IMG_2.JPG", "IMG3"}, "", run_dir());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "renaming \"IMG_2.JPG\" to \"2023-06-10,14h22,IMG_2_z.JPG\" failed\n"
              "renaming \"IMG3\" to \"2023-06-10,14h22,IMG3\" failed\n");
    std::map<std::string, std::string> after = before;
    after.erase("IMG_1.JPG");
    after["2023-06-10,14h22,IMG_1_b.JPG"] = photo_bytes;
    EXPECT_EQ(entries_in(inspect_dir()), after);
}

TEST_P(FallbackMount, RacingProcessesLoseNoFile) {
    // Fewer files than on a plain file system, since every call goes through the mount's daemon:
    // one second with 60 photographs, 24 of which must fail (40 and 4 on a slow mount).
    race(run_dir(), inspect_dir(), is_slow() ? racing_seconds(90, 40, 36) : racing_seconds(400, 60, 36), 8);
}

TEST_P(FallbackMount, StopSignalsLeaveEveryFileWithOneName) {
    // SIGKILL cannot be held back, and can leave a file with two names (or an empty placeholder)
    // here: it is not sent. Every other signal whose default is to end the program is held.
    const std::vector<int> signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM};
    stop_runs(run_dir(), inspect_dir(), is_slow() ? 120 : 1000,
              static_cast<int>(signals.size()) * (is_slow() ? 1 : 2), signals);
}

// Six runs over one chain of re-datings, half of them from its end, round after round: whatever
// the timing, no photograph is lost or replaced and no placeholder is left.
TEST_P(FallbackMount, RedatingChainsRacedBySixRunsLoseNothing) {
    constexpr int rounds = 30;
    std::size_t messages = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A fresh folder for each round: removed entries of a FAT folder are not always used again.
        const std::string folder = "round" + std::to_string(round);
        fs::create_directory(run_dir() / folder);
        // fusefat looks names up slowly in a folder of many files: a slow mount gets 100.
        messages +=
            tests::race_redating_chain(run_dir() / folder, inspect_dir() / folder, is_slow() ? 100 : 300, 6, {});
        // Each photograph takes a cluster of its own, and the image holds about 2000.
        std::error_code ignored;
        fs::remove_all(run_dir() / folder, ignored);
    }
    testing::Test::RecordProperty("failure_messages", static_cast<int>(messages));
}

// A photograph that another program holds a lock of is left alone after a short wait, and
// reported; the run goes on with the next one.
TEST_P(FallbackMount, LockHeldByAnotherProgramIsWaitedForOnlyAShortWhile) {
    const std::string held_bytes = photo("2023:06:10 14:21:57", "held");
    const std::string free_bytes = photo("2023:06:10 14:21:57", "free");
    tests::write_file(run_dir() / "held.JPG", held_bytes);
    tests::write_file(run_dir() / "free.JPG", free_bytes);
    const int holder = open((run_dir() / "held.JPG").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    const tests::run_result result =
        tests::run_program(tests::stampix_path, {"held.JPG", "free.JPG"}, "", run_dir());
    close(holder);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "renaming \"held.JPG\" to \"2023-06-10,14h22,held.JPG\" failed\n");
    const std::map<std::string, std::string> after{{"held.JPG", held_bytes},
                                                   {"2023-06-10,14h22,free.JPG", free_bytes}};
    EXPECT_EQ(entries_in(inspect_dir()), after);
}

// Every fallback mover in a folder takes its turn on the folder's lock: while another program holds
// it, a photograph there is left alone after a short wait, and reported; once it is let go, the
// photograph is renamed.
TEST_P(FallbackMount, FolderLockHeldByAnotherProgramIsWaitedForOnlyAShortWhile) {
    const std::string bytes = photo("2023:06:10 14:21:57", "in a held folder");
    tests::write_file(run_dir() / "a.JPG", bytes);
    const int holder = open(run_dir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    const tests::run_result held = tests::run_program(tests::stampix_path, {"a.JPG"}, "", run_dir());
    close(holder);
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.out, "");
    EXPECT_EQ(held.err, "renaming \"a.JPG\" to \"2023-06-10,14h22,a.JPG\" failed\n");
    EXPECT_EQ(entries_in(inspect_dir()), (std::map<std::string, std::string>{{"a.JPG", bytes}}));
    const tests::run_result free = tests::run_program(tests::stampix_path, {"a.JPG"}, "", run_dir());
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(free.out, "");
    EXPECT_EQ(free.err, "");
    EXPECT_EQ(entries_in(inspect_dir()), (std::map<std::string, std::string>{{"2023-06-10,14h22,a.JPG", bytes}}));
}

// FAT and exFAT take names that differ only in letter case as one, bindfs over this file system
// does not. The listing shows the names that the real run gives there, and its -cmv script run by
// sh leaves the real run's tree.
TEST_P(FallbackMount, ListingTakesLetterCaseAsTheFolderDoes) {
    const bool case_counts = GetParam() == mount_kind::bindfs;
    const std::string first = photo("2023:06:10 14:21:57", "first");
    const std::string second = photo("2023:06:10 14:21:57", "second");
    const std::string later = photo("2023:06:10 15:00:10", "later");
    struct row {
        const char* label;
        arguments args;
        std::map<std::string, std::string> before;
        std::string out;
        std::map<std::string, std::string> after;
    };
    const std::vector<row> rows{
        {"two new names that differ only in case",
         {"-r", "2023-01-01,00h00.JPG", "2023-01-02,00h00.jpg"},
         {{"2023-01-01,00h00.JPG", first}, {"2023-01-02,00h00.jpg", second}},
         std::string(" 2023-01-01,00h00.JPG => 2023-06-10,14h22.JPG\n 2023-01-02,00h00.jpg => ") +
             (case_counts ? "2023-06-10,14h22.jpg\n" : "2023-06-10,14h22_1.jpg\n"),
         {{"2023-06-10,14h22.JPG", first},
          {case_counts ? "2023-06-10,14h22.jpg" : "2023-06-10,14h22_1.jpg", second}}},
        {"a name moved away, then given in another case",
         {"-r", "2023-06-10,14h22.JPG", "2023-01-01,00h00.jpg"},
         {{"2023-06-10,14h22.JPG", later}, {"2023-01-01,00h00.jpg", first}},
         " 2023-06-10,14h22.JPG => 2023-06-10,15h00.JPG\n 2023-01-01,00h00.jpg => 2023-06-10,14h22.jpg\n",
         {{"2023-06-10,15h00.JPG", later}, {"2023-06-10,14h22.jpg", first}}},
    };
    const std::optional<std::string> sh = tests::program_on_path("sh");
    ASSERT_TRUE(sh);
    int folder = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // The listing and its script in one folder, the real run in another.
        const std::string listed = "listed" + std::to_string(folder);
        const std::string real = "real" + std::to_string(folder++);
        for (const std::string& name : {listed, real}) {
            fs::create_directory(run_dir() / name);
            for (const auto& [file, bytes] : r.before) tests::write_file(run_dir() / name / file, bytes);
        }
        arguments listing_args = r.args;
        listing_args.insert(listing_args.begin(), "-c");
        const tests::run_result listing =
            tests::run_program(tests::stampix_path, listing_args, "", run_dir() / listed);
        EXPECT_EQ(listing.status, 0);
        EXPECT_EQ(listing.out, r.out);
        EXPECT_EQ(listing.err, "");
        EXPECT_EQ(entries_in(inspect_dir() / listed), r.before);

        listing_args.front() = "-cmv";
        const tests::run_result script =
            tests::run_program(tests::stampix_path, listing_args, "", run_dir() / listed);
        EXPECT_EQ(script.status, 0);
        EXPECT_EQ(script.err, "");
        const tests::run_result ran = tests::run_tool(*sh, {}, script.out, run_dir() / listed);
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(entries_in(inspect_dir() / listed), r.after);

        const tests::run_result result = tests::run_program(tests::stampix_path, r.args, "", run_dir() / real);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(entries_in(inspect_dir() / real), r.after);
    }
}

// The fallback mounts that have hard links: bindfs only.
class FallbackMountWithHardLinks : public FallbackMount {};

INSTANTIATE_TEST_SUITE_P(FileSystems, FallbackMountWithHardLinks, testing::Values(mount_kind::bindfs),
                         mount_kind_name);

// A photograph with a second hard link is renamed, and the other name stays.
TEST_P(FallbackMountWithHardLinks, HardLinkedPhotographIsRenamed) {
    const std::string bytes = photo("2023:06:10 14:21:57", "linked");
    tests::write_file(run_dir() / "IMG_1.JPG", bytes);
    ASSERT_EQ(link((run_dir() / "IMG_1.JPG").c_str(), (run_dir() / "other.JPG").c_str()), 0);
    const tests::run_result result = tests::run_program(tests::stampix_path, {"IMG_1.JPG"}, "", run_dir());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    wait_for_hidden_names_to_go(inspect_dir());
    struct stat renamed {
    }, other{};
    ASSERT_EQ(lstat((inspect_dir() / "2023-06-10,14h22,IMG_1.JPG").c_str(), &renamed), 0);
    ASSERT_EQ(lstat((inspect_dir() / "other.JPG").c_str(), &other), 0);
    EXPECT_EQ(renamed.st_ino, other.st_ino);
    EXPECT_EQ(renamed.st_nlink, 2u);
    EXPECT_FALSE(fs::exists(inspect_dir() / "IMG_1.JPG"));
}

}  // namespace
}  // namespace tests
