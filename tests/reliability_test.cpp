// Whole-program tests of what must never happen: files lost or replaced by racing or killed runs,
// file names that change what a listing does, and odd operands that stop a run.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using arguments = std::vector<std::string>;

constexpr char suffixes[] = "123456789abcdefghijklmnopqrstuvwxyz";
// The plain name and one name for each suffix.
constexpr int names_per_capture = 1 + static_cast<int>(sizeof suffixes - 1);

using tests::padded_to;
using tests::photo;
using tests::start_program;
using tests::wait_for;

// The contents of a file as the tests compare them: the bytes themselves, or for a long file its
// size and a hash, so that a failure does not print a hundred thousand bytes.
std::string shown(const std::string& bytes) {
    if (bytes.size() <= 256) return bytes;
    return std::to_string(bytes.size()) + " bytes hashed to " + std::to_string(std::hash<std::string>{}(bytes));
}

// Whether dir holds a name that a FUSE daemon gave a file that was unlinked while still open.
bool holds_hidden_names(const fs::path& dir) {
    std::error_code error;
    for (fs::recursive_directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().rfind(".fuse_hidden", 0) == 0) return true;
    }
    return false;
}

// A FUSE daemon without hard removal (bindfs on libfuse 2) gives a file that is unlinked while
// still open a hidden name beside its others, and removes that name only when the kernel's release
// of the file, which is sent without waiting, reaches the daemon: a moment after the program that
// held the file open has closed it or ended. Waits, a few seconds at most, until dir holds no such
// name, so that what is looked at is what the program left.
void wait_for_hidden_names_to_go(const fs::path& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (holds_hidden_names(dir)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the FUSE daemon's hidden names are still in " << dir << " after 5 seconds";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// What a directory holds, entry by entry: the contents of each regular file as shown, "directory"
// or "symbolic link to ..." for the others. Every regular file must have exactly one name: a second
// hard link, here or anywhere, would show in its link count. Every look at the files that a run
// left, on a mount too, goes through here, after the mount's daemon has let go of them.
std::map<std::string, std::string> entries_in(const fs::path& dir) {
    wait_for_hidden_names_to_go(dir);
    std::map<std::string, std::string> entries;
    std::set<ino_t> inodes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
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
            EXPECT_EQ(status.st_nlink, 1u) << name << " has more than one name";
            EXPECT_TRUE(inodes.insert(status.st_ino).second) << name << " is a second name of a file";
            entries[name] = shown(tests::read_file(entry.path()));
        }
    }
    return entries;
}

// The photographs of the racing and killing tests: taken on 2023-06-10 from 14:20:00 on, with
// count_at[s] photographs taken s seconds after that moment. With -r -s each one's new name is its
// capture time and the extension, so all photographs of one second compete for its 36 names.
struct capture_photo {
    std::string name;
    std::string capture;  // the date text
    std::string time;     // the date and time as a new name shows them with seconds
    std::string bytes;
};

std::vector<capture_photo> photos_taken(const std::vector<int>& count_at) {
    std::vector<capture_photo> photos;
    for (std::size_t s = 0; s < count_at.size(); ++s) {
        const int minute = 20 + static_cast<int>(s / 60);
        const int second = static_cast<int>(s % 60);
        char capture[32];
        char time[32];
        std::snprintf(capture, sizeof capture, "2023:06:10 14:%02d:%02d", minute, second);
        std::snprintf(time, sizeof time, "2023-06-10,14h%02dm%02ds", minute, second);
        for (int i = 0; i < count_at[s]; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04zu.JPG", photos.size());
            photos.push_back({name, capture, time, photo(capture, name)});
        }
    }
    return photos;
}

// The 36 names that stampix -r -s may give a photograph: its capture time, then each suffix.
std::vector<std::string> names_for(const capture_photo& p) {
    std::vector<std::string> names{p.time + ".JPG"};
    for (const char* s = suffixes; *s != '\0'; ++s) names.push_back(p.time + "_" + *s + ".JPG");
    return names;
}

void make_photos(const fs::path& dir, const std::vector<capture_photo>& photos) {
    for (const capture_photo& p : photos) tests::write_file(dir / p.name, p.bytes);
}

// Checks the files that runs over photos left in dir: each photograph is there exactly once,
// under its old name or one of its new names, and nothing else is. Returns, for each photograph
// left under its old name, that name.
std::set<std::string> check_nothing_lost(const fs::path& dir, const std::vector<capture_photo>& photos) {
    std::map<std::string, const capture_photo*> by_bytes;
    for (const capture_photo& p : photos) by_bytes[p.bytes] = &p;
    std::set<std::string> old_names_left;
    std::multiset<std::string> bytes_left;
    for (const auto& [name, bytes] : entries_in(dir)) {
        bytes_left.insert(bytes);
        const auto found = by_bytes.find(bytes);
        if (found == by_bytes.end()) {
            ADD_FAILURE() << name << " holds bytes of no photograph";
            continue;
        }
        const capture_photo& p = *found->second;
        if (name == p.name) {
            old_names_left.insert(name);
            continue;
        }
        const std::vector<std::string> names = names_for(p);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
            << p.name << " (" << p.capture << ") was given the name " << name;
    }
    std::multiset<std::string> bytes_before;
    for (const capture_photo& p : photos) bytes_before.insert(p.bytes);
    EXPECT_TRUE(bytes_left == bytes_before) << "photographs lost, replaced or doubled: " << bytes_left.size()
                                            << " files left of " << bytes_before.size();
    return old_names_left;
}

// Reads the failure messages of stampix -r -s over photos: each must name a photograph and the
// last candidate of its suffix search, once. Returns the photographs named.
std::set<std::string> failures_reported(const std::string& errors, const std::vector<capture_photo>& photos) {
    std::map<std::string, const capture_photo*> by_name;
    for (const capture_photo& p : photos) by_name[p.name] = &p;
    std::set<std::string> reported;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        constexpr char opening[] = "renaming \"";
        const std::size_t start = sizeof opening - 1;
        const std::size_t close = line.find('"', start);
        if (line.rfind(opening, 0) != 0 || close == std::string::npos) {
            ADD_FAILURE() << "not a failure message: " << line;
            continue;
        }
        const std::string old_name = line.substr(start, close - start);
        const auto found = by_name.find(old_name);
        if (found == by_name.end()) {
            ADD_FAILURE() << "a failure message names no photograph: " << line;
            continue;
        }
        EXPECT_EQ(line, "renaming \"" + old_name + "\" to \"" + found->second->time + "_z.JPG\" failed");
        EXPECT_TRUE(reported.insert(old_name).second) << old_name << " reported twice";
    }
    return reported;
}

// Several stampix -r -s processes started together in run_dir, each on every process_count-th
// photograph in order of capture, so that at any moment they all compete for the names of the
// same second. inspect_dir is where the files are looked at afterwards (the same directory, or
// the one below a mount).
void race(const fs::path& run_dir, const fs::path& inspect_dir, const std::vector<int>& count_at,
          int process_count) {
    const std::vector<capture_photo> photos = photos_taken(count_at);
    make_photos(run_dir, photos);
    tests::temp_dir streams;
    std::vector<pid_t> pids;
    for (int p = 0; p < process_count; ++p) {
        arguments args{"-r", "-s"};
        for (std::size_t i = static_cast<std::size_t>(p); i < photos.size();
             i += static_cast<std::size_t>(process_count)) {
            args.push_back(photos[i].name);
        }
        const std::string n = std::to_string(p);
        pids.push_back(start_program(tests::stampix_path, args, run_dir, streams.path() / ("out" + n),
                                     streams.path() / ("err" + n)));
    }
    std::string errors;
    for (int p = 0; p < process_count; ++p) {
        SCOPED_TRACE("process " + std::to_string(p));
        ASSERT_GT(pids[p], 0);
        EXPECT_EQ(wait_for(pids[p]), 0);
        const std::string n = std::to_string(p);
        EXPECT_EQ(tests::read_file(streams.path() / ("out" + n)), "");
        errors += tests::lines_read(tests::read_file(streams.path() / ("err" + n)));
    }

    const std::set<std::string> reported = failures_reported(errors, photos);
    const std::set<std::string> old_names_left = check_nothing_lost(inspect_dir, photos);
    // A photograph keeps its old name exactly when it was reported.
    EXPECT_EQ(old_names_left, reported);
    // Every photograph of a second with at most 36 of them finds a free name; of a second with
    // more, exactly 36 are renamed, since a file gives up only when every name is held.
    int expected_failures = 0;
    for (const int count : count_at) expected_failures += std::max(count - names_per_capture, 0);
    EXPECT_EQ(reported.size(), static_cast<std::size_t>(expected_failures));
}

// 2000 photographs over three minutes: ten or eleven in most seconds, exactly 36 in one, and 100
// in one so that 64 of them find every name held.
std::vector<int> racing_seconds(int total, int busy, int exact) {
    std::vector<int> count_at(180, 0);
    count_at[60] = busy;
    count_at[120] = exact;
    int left = total - busy - exact;
    for (std::size_t s = 0; left > 0; s = (s + 1) % count_at.size()) {
        if (s == 60 || s == 120) continue;
        ++count_at[s];
        --left;
    }
    return count_at;
}

TEST(Racing, EightProcessesLoseNoFile) {
    tests::temp_dir dir;
    race(dir.path(), dir.path(), racing_seconds(2000, 100, 36), 8);
}

// Runs stampix -r -s over file_count photographs in run_dir, rounds times, each time stopped by
// the next of signals a random while after a file picked at random has lost its old name
// (watched in watch_dir, which is run_dir or the directory below its mount), wherever the run
// then is: in a rename, in the collision search, or between two files. A run that ends first is
// checked all the same. Every file must be left with exactly one name, the old one or its new one.
void stop_runs(const fs::path& run_dir, const fs::path& watch_dir, int file_count, int rounds,
               const std::vector<int>& signals) {
    // Eleven photographs a second, so every one finds a name and a single run renames them in
    // operand order; a kill stops it after some first part of them.
    const std::vector<capture_photo> photos = photos_taken(std::vector<int>(file_count / 11 + 1, 11));
    const std::vector<capture_photo> used(photos.begin(), photos.begin() + file_count);
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, static_cast<std::size_t>(file_count) - 10);
    arguments args{"-r", "-s"};
    for (const capture_photo& p : used) args.push_back(p.name);

    // A run that SIGQUIT ends would leave a core file among the photographs.
    struct rlimit core_limit {};
    getrlimit(RLIMIT_CORE, &core_limit);
    const struct rlimit no_core { 0, core_limit.rlim_max };
    setrlimit(RLIMIT_CORE, &no_core);

    int stopped_midway = 0;
    for (int round = 0; round < rounds; ++round) {
        const int signal = signals[static_cast<std::size_t>(round) % signals.size()];
        SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signal));
        // A fresh folder for each round: removed entries of a FAT folder are not always used again.
        const std::string folder = "round" + std::to_string(round);
        const fs::path dir = run_dir / folder;
        const fs::path watched_dir = watch_dir / folder;
        fs::create_directory(dir);
        tests::temp_dir streams;
        make_photos(dir, used);
        const fs::path watched = watched_dir / used[pick(random)].name;
        const int lookups_before_kill = std::uniform_int_distribution<int>(0, 2000)(random);
        const pid_t pid =
            start_program(tests::stampix_path, args, dir, streams.path() / "out", streams.path() / "err");
        ASSERT_GT(pid, 0);
        int status = -1;
        for (;;) {
            struct stat ignored {};
            if (lstat(watched.c_str(), &ignored) != 0) {
                for (int i = 0; i < lookups_before_kill; ++i) lstat(watched.c_str(), &ignored);
                kill(pid, signal);
                status = wait_for(pid);
                break;
            }
            if (const std::optional<int> ended = tests::status_if_ended(pid)) {
                status = *ended;
                break;
            }
        }
        EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
        if (status == 128 + signal) ++stopped_midway;
        EXPECT_EQ(tests::read_file(streams.path() / "err"), "");

        const std::set<std::string> old_names_left = check_nothing_lost(watched_dir, used);
        // The files are renamed one after another: all before the kill, none after it.
        std::size_t renamed = 0;
        while (renamed < used.size() && old_names_left.count(used[renamed].name) == 0) ++renamed;
        for (std::size_t i = renamed; i < used.size(); ++i) {
            EXPECT_EQ(old_names_left.count(used[i].name), 1u)
                << used[i].name << " renamed after an earlier one was not";
        }
    }
    setrlimit(RLIMIT_CORE, &core_limit);
    testing::Test::RecordProperty("stopped_midway", stopped_midway);
}

TEST(Killing, KilledRunsLeaveEveryFileWithOneName) {
    if (tests::is_testing_windows_programs)
        GTEST_SKIP() << "SIGKILL reaches the launcher, not the Windows program";
    if (tests::renames_by_link_alone) {
        GTEST_SKIP() << "a kill between the link and the unlink of the link fallback leaves a file with two names";
    }
    tests::temp_dir dir;
    stop_runs(dir.path(), dir.path(), 2000, 10, {SIGKILL});
}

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
    bool has_hard_links() const { return GetParam() == mount_kind::bindfs; }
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
    // here: it is not sent.
    stop_runs(run_dir(), inspect_dir(), is_slow() ? 120 : 1000, is_slow() ? 4 : 8,
              {SIGINT, SIGTERM, SIGHUP, SIGQUIT});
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

// A photograph with a second hard link is renamed, and the other name stays.
TEST_P(FallbackMount, HardLinkedPhotographIsRenamed) {
    if (!has_hard_links()) GTEST_SKIP() << "this file system has no hard links";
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

// Odd operands, each followed by a good photograph: each is passed over as promised and the run
// goes on with the next one.
struct odd_operand {
    const char* label;
    std::string name;
    std::optional<std::string> bytes;  // none: the test makes something other than a file
};

TEST(OddOperands, StampixPassesOverEachAndGoesOn) {
    constexpr char capture[] = "2023:06:10 14:21:57";
    const std::string start = "\xFF\xD8";
    // A text that starts at position at of a file longer than the scan reads, after padding.
    const auto long_file = [&](std::size_t at) { return padded_to(padded_to(start, at) + capture, 100100); };
    const odd_operand odd[] = {
        {"directory", "dir.jpg", std::nullopt},
        {"dangling symbolic link", "gone.jpg", std::nullopt},
        {"empty name", "", std::nullopt},
        {"/dev/null", "/dev/null", std::nullopt},
        {"FIFO without a writer", "fifo.jpg", std::nullopt},
        {"one byte", "one.jpg", std::string("\xFF")},
        {"20 bytes, a text and one byte after it", "twenty.jpg", std::string("2020:01:02 10:11:12x")},
        {"odd second byte", "odd.jpg", std::string("\xFF\xD9") + photo(capture, "odd")},
        {"text beyond the read", "long.jpg", long_file(99980)},
    };
    // Processed like any photograph: a text with two bytes after it, and one at the last place
    // the scan tests.
    const std::string twenty_one = "2020:01:02 10:11:12xx";
    const std::string last_place = long_file(99979);

    tests::temp_dir dir;
    fs::create_directory(dir.path() / "dir.jpg");
    fs::create_symlink("nowhere", dir.path() / "gone.jpg");
    ASSERT_EQ(mkfifo((dir.path() / "fifo.jpg").c_str(), 0600), 0);
    std::map<std::string, std::string> after{
        {"dir.jpg", "directory"}, {"gone.jpg", "symbolic link to nowhere"}, {"fifo.jpg", "FIFO"}};
    arguments operands;
    std::string listing;
    int good = 0;
    const auto add_good = [&] {
        const std::string name = "good" + std::to_string(good++) + ".jpg";
        const std::string bytes = photo(capture, name);
        tests::write_file(dir.path() / name, bytes);
        operands.push_back(name);
        after["2023-06-10,14h22," + name] = bytes;
        listing += " " + name + " => 2023-06-10,14h22," + name + "\n";
    };
    for (const odd_operand& o : odd) {
        if (o.bytes) {
            tests::write_file(dir.path() / o.name, *o.bytes);
            after[o.name] = shown(*o.bytes);
        }
        operands.push_back(o.name);
        add_good();
    }
    tests::write_file(dir.path() / "twenty-one.jpg", twenty_one);
    tests::write_file(dir.path() / "last-place.jpg", last_place);
    operands.insert(operands.end(), {"twenty-one.jpg", "last-place.jpg"});
    listing += " twenty-one.jpg => 2020-01-02,10h11,twenty-one.jpg\n";
    listing += " last-place.jpg => 2023-06-10,14h22,last-place.jpg\n";
    after["2020-01-02,10h11,twenty-one.jpg"] = twenty_one;
    after["2023-06-10,14h22,last-place.jpg"] = shown(last_place);
    add_good();

    {
        SCOPED_TRACE("listing");
        arguments args{"-c"};
        args.insert(args.end(), operands.begin(), operands.end());
        const auto before = entries_in(dir.path());
        const tests::run_result result = tests::run_program(tests::stampix_path, args, "", dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, tests::lines(listing));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(entries_in(dir.path()), before);
    }
    {
        SCOPED_TRACE("renaming");
        const tests::run_result result = tests::run_program(tests::stampix_path, operands, "", dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(entries_in(dir.path()), after);
    }
}

TEST(OddOperands, DimpixPassesOverEachAndGoesOn) {
    // A whole file with the baseline frame of a 480 x 640 picture.
    const std::string good =
        tests::bytes({0xFF, 0xD8}) + tests::baseline_frame(480, 640) + tests::bytes({0xFF, 0xD9});
    // A file longer than the walk reads whose frame code lies at position c.
    const auto frame_at = [](std::size_t c) { return tests::frame_at(c, 480, 640, 100100); };
    const odd_operand odd[] = {
        {"directory", "dir.jpg", std::nullopt},
        {"dangling symbolic link", "gone.jpg", std::nullopt},
        {"empty name", "", std::nullopt},
        {"/dev/null", "/dev/null", std::nullopt},
        {"FIFO without a writer", "fifo.jpg", std::nullopt},
        {"one byte", "one.jpg", tests::bytes({0xFF})},
        {"a frame cut off before its width ends", "cut.jpg", good.substr(0, 10)},
        {"second byte not D8", "odd.jpg", tests::bytes({0xFF, 0xD9}) + good.substr(2)},
        {"frame beyond the read", "long.jpg", frame_at(99993)},
    };
    // Reported like any frame: a file of exactly 21 bytes, and a frame whose width ends at the
    // last byte read.
    const std::string twenty_one = good.substr(0, 21);
    const std::string last_place = frame_at(99992);

    tests::temp_dir dir;
    fs::create_directory(dir.path() / "dir.jpg");
    fs::create_symlink("nowhere", dir.path() / "gone.jpg");
    ASSERT_EQ(mkfifo((dir.path() / "fifo.jpg").c_str(), 0600), 0);
    tests::write_file(dir.path() / "good.jpg", good);
    arguments operands;
    std::string out;
    for (const odd_operand& o : odd) {
        if (o.bytes) tests::write_file(dir.path() / o.name, *o.bytes);
        operands.insert(operands.end(), {o.name, "good.jpg"});
        out += "good.jpg: height x width = 480 x 640\n";
    }
    tests::write_file(dir.path() / "twenty-one.jpg", twenty_one);
    tests::write_file(dir.path() / "last-place.jpg", last_place);
    operands.insert(operands.end(), {"twenty-one.jpg", "last-place.jpg", "good.jpg"});
    out += "twenty-one.jpg: height x width = 480 x 640\n";
    out += "last-place.jpg: height x width = 480 x 640\n";
    out += "good.jpg: height x width = 480 x 640\n";

    const auto before = entries_in(dir.path());
    const tests::run_result result = tests::run_program(tests::dimpix_path, operands, "", dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, tests::lines(out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(entries_in(dir.path()), before);
}

// A pipe that a writer feeds is read as before, and a folder that holds a FIFO among the
// photographs is handled whole by a shell's "*": the FIFO reads as empty.
TEST(OddOperands, PipesWithAWriterAreReadAndFifosWithoutOneAreNot) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "FIFOs and /dev/stdin are POSIX files";
    // The walk jumps over the photograph's APP1 segment of 0x40 bytes to the frame.
    const std::string bytes = padded_to(photo("2023:06:10 14:21:57", "piped"), 4 + 0x40) +
                              tests::baseline_frame(480, 640) + tests::bytes({0xFF, 0xD9});
    struct row {
        bool dimpix;
        const char* script;  // "$@" starts the program
        const char* out;
        const char* renamed;  // the photograph's name afterwards
    };
    const row rows[] = {
        {false, "cat a.jpg | \"$@\" -c /dev/stdin", " /dev/stdin => /dev/2023-06-10,14h22,stdin\n", "a.jpg"},
        {true, "cat a.jpg | \"$@\" /dev/stdin", "/dev/stdin: height x width = 480 x 640\n", "a.jpg"},
        {true, "\"$@\" *", "a.jpg: height x width = 480 x 640\n", "a.jpg"},
        {false, "\"$@\" -c *", " a.jpg => 2023-06-10,14h22,a.jpg\n", "a.jpg"},
        {false, "\"$@\" *", "", "2023-06-10,14h22,a.jpg"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.script);
        tests::temp_dir dir;
        tests::write_file(dir.path() / "a.jpg", bytes);
        ASSERT_EQ(mkfifo((dir.path() / "f.jpg").c_str(), 0600), 0);
        arguments command{"-c", r.script, "sh"};
        const arguments words = tests::command_for(r.dimpix ? tests::dimpix_path : tests::stampix_path);
        command.insert(command.end(), words.begin(), words.end());
        const tests::run_result result = tests::run_tool("/bin/sh", command, "", dir.path(), std::string("sh"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, "");
        const std::map<std::string, std::string> after{{r.renamed, shown(bytes)}, {"f.jpg", "FIFO"}};
        EXPECT_EQ(entries_in(dir.path()), after);
    }
}

// Where a run's standard output goes in the tests of write errors.
enum class output_target { full_device, closed_pipe, closed_pipe_sigpipe_ignored };

// Runs binary in cwd with its standard output on target and its standard error captured.
tests::run_result run_with_output(const std::string& binary, const arguments& args, const fs::path& cwd,
                                  output_target target) {
    tests::temp_dir streams;
    const fs::path err = streams.path() / "err";
    // A broken pipe ends the program by its signal, unless the program was started with the
    // signal ignored, as a parent that ignores it starts its children.
    const bool ignored = target == output_target::closed_pipe_sigpipe_ignored;
    struct sigaction before {};
    if (ignored) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &before);
    }
    pid_t pid = -1;
    if (target == output_target::full_device) {
        pid = start_program(binary, args, cwd, "/dev/full", err);
    } else {
        // The reading end is closed before the program starts: its first write breaks the pipe.
        int pipe_ends[2] = {-1, -1};
        if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
            close(pipe_ends[0]);
            pid = tests::start_program_writing_to(binary, args, cwd, pipe_ends[1], err);
            close(pipe_ends[1]);
        }
    }
    if (ignored) sigaction(SIGPIPE, &before, nullptr);
    tests::run_result result;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << binary;
        return result;
    }
    result.status = wait_for(pid);
    result.err = tests::read_file(err);
    return result;
}

// Output that cannot be written whole ends the run with a message and status 1, once, whether the
// last write fails at the end of the run or an earlier one in the middle; a broken pipe ends it by
// its signal, quietly, unless the signal is ignored. A run that writes nothing is not concerned.
TEST(WriteErrors, OutputNotWrittenWholeEndsTheRunWithStatusOne) {
    constexpr char full[] = "write error on standard output: No space left on device\n";
    constexpr char broken[] = "write error on standard output: Broken pipe\n";
    // On Windows a broken pipe is a failed write like any other, and the C runtime gives no cause
    // for a failed write, so the message names the input/output error that stands in for it.
    constexpr char unnamed[] = "write error on standard output: Input/output error\n";
    struct row {
        const char* label;
        bool dimpix;
        const char* option;  // nullptr: stampix renames
        int photo_count;
        output_target target;
        int status;
        const char* message;  // after the program name and ": "
        int status_on_windows;
        const char* message_on_windows;
    };
    const row rows[] = {
        {"stampix -c, one line", false, "-c", 1, output_target::full_device, 1, full, 1, unnamed},
        {"stampix -cmv, many lines", false, "-cmv", 400, output_target::full_device, 1, full, 1, unnamed},
        {"dimpix, one line", true, nullptr, 1, output_target::full_device, 1, full, 1, unnamed},
        {"dimpix, many lines", true, nullptr, 400, output_target::full_device, 1, full, 1, unnamed},
        {"stampix -c into a closed pipe", false, "-c", 400, output_target::closed_pipe, 128 + SIGPIPE, nullptr, 1,
         unnamed},
        {"dimpix into a closed pipe", true, nullptr, 400, output_target::closed_pipe, 128 + SIGPIPE, nullptr, 1,
         unnamed},
        {"stampix -c, broken pipe ignored", false, "-c", 400, output_target::closed_pipe_sigpipe_ignored, 1,
         broken, 1, unnamed},
        {"dimpix, broken pipe ignored", true, nullptr, 1, output_target::closed_pipe_sigpipe_ignored, 1, broken, 1,
         unnamed},
        {"stampix renaming writes nothing", false, nullptr, 3, output_target::full_device, 0, nullptr, 0, nullptr},
    };
    const std::string frame = tests::baseline_frame(480, 640);
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        arguments args;
        if (r.option != nullptr) args.push_back(r.option);
        std::map<std::string, std::string> expected;
        for (int i = 0; i < r.photo_count; ++i) {
            const std::string name = "a photograph with a long name, number " + std::to_string(i) + ".jpg";
            const std::string bytes = padded_to(photo("2023:06:10 14:21:57", name), 4 + 0x40) + frame;
            tests::write_file(dir.path() / name, bytes);
            args.push_back(name);
            const bool renamed = !r.dimpix && r.option == nullptr;
            expected[renamed ? "2023-06-10,14h22," + name : name] = shown(bytes);
        }
        const tests::run_result result =
            run_with_output(r.dimpix ? tests::dimpix_path : tests::stampix_path, args, dir.path(), r.target);
        const char* message = tests::is_testing_windows_programs ? r.message_on_windows : r.message;
        EXPECT_EQ(result.status, tests::is_testing_windows_programs ? r.status_on_windows : r.status);
        EXPECT_EQ(result.err,
                  message == nullptr
                      ? ""
                      : tests::lines(tests::shown_name(r.dimpix ? "dimpix" : "stampix") + ": " + message));
        EXPECT_EQ(entries_in(dir.path()), expected);
    }
}

// Runs binary in cwd with standard output, standard error or both on a pseudo-terminal (in raw
// mode, so that the bytes come back as written), the others captured in files. What the terminal
// got is returned in place of the output or errors that went there; both, when both went there.
tests::run_result run_on_terminal(const std::string& binary, const arguments& args, const fs::path& cwd,
                                  bool output_on_terminal, bool errors_on_terminal) {
    tests::run_result result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    const std::string terminal = ptsname(master);
    // The test holds the terminal open until the program has ended, so that all it wrote stays
    // readable.
    const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    struct termios mode {};
    tcgetattr(held, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(held, TCSANOW, &mode);

    tests::temp_dir streams;
    const fs::path out = streams.path() / "out";
    const fs::path err = streams.path() / "err";
    const pid_t pid = start_program(binary, args, cwd, output_on_terminal ? fs::path(terminal) : out,
                                    errors_on_terminal ? fs::path(terminal) : err);
    if (pid > 0) {
        result.status = wait_for(pid);
    } else {
        ADD_FAILURE() << "cannot start " << binary;
    }

    std::string shown_there;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (int quiet = 0; quiet < 20;) {
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
            shown_there.append(chunk, static_cast<std::size_t>(got));
            quiet = 0;
        } else {
            // The terminal may pass on the last bytes a moment after the program has ended.
            ++quiet;
            usleep(5000);
        }
    }
    close(held);
    close(master);
    result.out = output_on_terminal ? shown_there : tests::read_file(out);
    result.err = errors_on_terminal ? (output_on_terminal ? "" : shown_there) : tests::read_file(err);
    return result;
}

// Names written to a terminal show each control byte as "?"; written to a file, the same line
// keeps every byte. Bytes of 128 and more stay as they are on a terminal too. So do the texts of a
// command-line error, but for the line ends and tabs of the message itself.
TEST(TerminalOutput, ControlBytesOfNamesShowAsQuestionMarks) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "made with a POSIX pseudo-terminal";
    struct row {
        const char* label;
        bool dimpix;
        arguments args;
        bool output_on_terminal, errors_on_terminal;
        std::string out, err;
        int status = 0;
    };
    // A file of this name in a folder makes "stampix *" see a bad option.
    const std::string bad_option = "-\x1b[31mred";
    const std::string bad_correction = "1\x1b[2J\nx";
    const std::string correction_message = tests::shown_name("stampix") + ": do not understand TZ correction ";
    const std::string escape = "a\x1b]0;title\x07\x1b[31m.jpg";
    const std::string shown_escape = "a?]0;title??[31m.jpg";
    const std::string controls = std::string("t\tn\nd\x7f") + "\xc3\xa9.jpg";
    const std::string shown_controls = "t?n?d?\xc3\xa9.jpg";
    const std::string no_dot = "c\x01x";
    const std::string size = ": height x width = 480 x 640\n";
    const row rows[] = {
        {"listing on a terminal",
         false,
         {"-c", escape, controls},
         true,
         false,
         " " + shown_escape + " => 2023-06-10,14h22," + shown_escape + "\n " + shown_controls +
             " => 2023-06-10,14h22," + shown_controls + "\n",
         ""},
        {"listing for a shell on a terminal",
         false,
         {"-cmv", escape},
         true,
         false,
         "mv \"" + shown_escape + "\" \"2023-06-10,14h22," + shown_escape + "\"\n",
         ""},
        {"listing into a file while errors go to a terminal",
         false,
         {"-c", escape},
         false,
         true,
         " " + escape + " => 2023-06-10,14h22," + escape + "\n",
         "stampix: 1 listed\n"},
        {"failure message on a terminal",
         false,
         {no_dot},
         false,
         true,
         "",
         "renaming \"c?x\" to \"2023-06-10,14h22,c?x\" failed\nstampix: 1 failed\n"},
        {"failure message on a terminal with the output",
         false,
         {no_dot},
         true,
         true,
         "renaming \"c?x\" to \"2023-06-10,14h22,c?x\" failed\nstampix: 1 failed\n",
         ""},
        {"failure message into a file while the output goes to a terminal",
         false,
         {no_dot},
         true,
         false,
         "",
         "renaming \"" + no_dot + "\" to \"2023-06-10,14h22," + no_dot + "\" failed\n"},
        {"size lines on a terminal",
         true,
         {escape, controls},
         true,
         false,
         shown_escape + size + shown_controls + size,
         ""},
        {"size lines into a file", true, {escape}, false, true, escape + size, ""},
        {"bad option on a terminal",
         false,
         {bad_option, escape},
         false,
         true,
         "",
         tests::stampix_usage_error("-?[31mred"),
         1},
        {"bad option into a file",
         false,
         {bad_option, escape},
         true,
         false,
         "",
         tests::stampix_usage_error(bad_option),
         1},
        {"bad correction on a terminal",
         false,
         {"-z" + bad_correction, escape},
         false,
         true,
         "",
         correction_message + "1?[2J?x\n",
         1},
        {"bad correction into a file",
         false,
         {"-z" + bad_correction, escape},
         true,
         false,
         "",
         correction_message + bad_correction + "\n",
         1},
    };
    const std::string frame = tests::baseline_frame(480, 640);
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        for (const std::string& name : {escape, controls, no_dot}) {
            tests::write_file(dir.path() / name, padded_to(photo("2023:06:10 14:21:57", name), 4 + 0x40) + frame);
        }
        tests::write_file(dir.path() / ("2023-06-10,14h22," + no_dot), "taken");
        const tests::run_result result =
            run_on_terminal(r.dimpix ? tests::dimpix_path : tests::stampix_path, r.args, dir.path(),
                            r.output_on_terminal, r.errors_on_terminal);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err, r.err);
    }
}

// On a terminal each operand that cannot be opened gets a word, and a run ends with its summary:
// stampix's counts of what became of the files, dimpix's count of files without a size. Written
// into a file, standard error holds the failure messages alone, as ever. Each run is made twice,
// with standard error on a terminal and into a file, and standard output into a file.
TEST(TerminalOutput, ReportsOperandsNotOpenedAndSummarizes) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "made with a POSIX pseudo-terminal";
    using files = std::map<std::string, std::string>;
    struct row {
        const char* label;
        bool dimpix;
        arguments args;
        files before, after;
        std::string out, err_on_terminal, err_in_file;
    };
    const std::string dated =
        padded_to(photo("2023:06:10 14:21:57", "a"), 4 + 0x40) + tests::baseline_frame(480, 640);
    const std::string undated = "no date and no frame";
    const std::string too_early = photo("1959:12:31 23:59:00", "a");
    const std::string renamed = "2023-06-10,14h22,a.jpg";
    const std::string not_found = ": No such file or directory\n";
    const std::string cannot_open = "stampix: cannot open \"";
    const std::string failure = "renaming \"c\" to \"2023-06-10,14h22,c\" failed\n";
    // 1025 bytes that name a.jpg.
    std::string long_operand;
    while (long_operand.size() < 1020) long_operand += "./";
    long_operand += "a.jpg";
    const std::string size_line = ": height x width = 480 x 640\n";
    const row rows[] = {
        {"renamed", false, {"a.jpg"}, {{"a.jpg", dated}}, {{renamed, dated}}, "", "stampix: 1 renamed\n", ""},
        {"listed and already named",
         false,
         {"-r", "-c", "a.jpg", "2023-06-10,14h22.jpg"},
         {{"a.jpg", dated}, {"2023-06-10,14h22.jpg", dated}},
         {{"a.jpg", dated}, {"2023-06-10,14h22.jpg", dated}},
         " a.jpg => " + renamed + "\n 2023-06-10,14h22.jpg = 2023-06-10,14h22.jpg\n",
         "stampix: 1 listed, 1 already named\n",
         ""},
        {"already named in rename mode",
         false,
         {"-r", "2023-06-10,14h22.jpg"},
         {{"2023-06-10,14h22.jpg", dated}},
         {{"2023-06-10,14h22.jpg", dated}},
         "",
         "stampix: 1 already named\n",
         ""},
        {"failed: the new name is taken and has no dot",
         false,
         {"c"},
         {{"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         {{"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         "",
         failure + "stampix: 1 failed\n",
         failure},
        {"could not be opened: a missing file and the empty argument",
         false,
         {"nosuch.jpg", ""},
         {},
         {},
         "",
         cannot_open + "nosuch.jpg\"" + not_found + cannot_open + "\"" + not_found +
             "stampix: 2 passed over (2 could not be opened)\n",
         ""},
        {"a name that cannot be opened shows control bytes as ?",
         false,
         {"no\x1b[2Jsuch"},
         {},
         {},
         "",
         cannot_open + "no?[2Jsuch\"" + not_found + "stampix: 1 passed over (1 could not be opened)\n",
         ""},
        {"without a capture date",
         false,
         {"-c", "n.jpg"},
         {{"n.jpg", undated}},
         {{"n.jpg", undated}},
         "",
         "stampix: 1 passed over (1 without a capture date)\n",
         ""},
        {"dated before 1960",
         false,
         {"old.jpg"},
         {{"old.jpg", too_early}},
         {{"old.jpg", too_early}},
         "",
         "stampix: 1 passed over (1 dated before 1960)\n",
         ""},
        {"an operand over 1024 bytes",
         false,
         {long_operand},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "",
         "stampix: 1 passed over (1 with a name over 1024 bytes)\n",
         ""},
        {"a new name over 1073 bytes",
         false,
         {"-m", std::string(1100, 'x'), "a.jpg"},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "",
         "stampix: 1 passed over (1 with a new name over 1073 bytes)\n",
         ""},
        {"every part, in the order of the operands",
         false,
         {"a.jpg", "n.jpg", "nosuch.jpg", "c"},
         {{"a.jpg", dated}, {"n.jpg", undated}, {"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         {{renamed, dated}, {"n.jpg", undated}, {"c", dated}, {"2023-06-10,14h22,c", "taken"}},
         "",
         cannot_open + "nosuch.jpg\"" + not_found + failure +
             "stampix: 1 renamed, 1 failed, 2 passed over (1 without a capture date, 1 could not be opened)\n",
         failure},
        {"a command-line error has no summary",
         false,
         {"-x", "a.jpg"},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "",
         tests::stampix_usage_error("-x"),
         tests::stampix_usage_error("-x")},
        {"dimpix: files without a size and one that cannot be opened",
         true,
         {"a.jpg", "n.jpg", "nosuch.jpg"},
         {{"a.jpg", dated}, {"n.jpg", undated}},
         {{"a.jpg", dated}, {"n.jpg", undated}},
         "a.jpg" + size_line,
         "dimpix: cannot open \"nosuch.jpg\"" + not_found +
             "dimpix: 1 of 2 files without a baseline frame size in their first 100000 bytes\n",
         ""},
        {"dimpix: every file has a size",
         true,
         {"a.jpg"},
         {{"a.jpg", dated}},
         {{"a.jpg", dated}},
         "a.jpg" + size_line,
         "",
         ""},
        {"dimpix: --version writes no summary", true, {"--version"}, {}, {}, "dimpix 1.0.0\n", "", ""},
    };
    for (const row& r : rows) {
        for (const bool errors_on_terminal : {true, false}) {
            SCOPED_TRACE(std::string(r.label) +
                         (errors_on_terminal ? ", errors on a terminal" : ", errors into a file"));
            tests::temp_dir dir;
            for (const auto& [name, bytes] : r.before) tests::write_file(dir.path() / name, bytes);
            const tests::run_result result = run_on_terminal(r.dimpix ? tests::dimpix_path : tests::stampix_path,
                                                             r.args, dir.path(), false, errors_on_terminal);
            EXPECT_EQ(result.status, r.args[0] == "-x" ? 1 : 0);
            EXPECT_EQ(result.out, r.out);
            EXPECT_EQ(result.err, errors_on_terminal ? r.err_on_terminal : r.err_in_file);
            files left;
            for (const auto& [name, bytes] : entries_in(dir.path())) left[name] = bytes;
            EXPECT_EQ(left, r.after);
        }
    }
}

}  // namespace
