// Whole-program tests of what must never happen: files lost or replaced by racing or killed runs,
// file names that change what a listing does, and odd operands that stop a run.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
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

using tests::photo;
using tests::start_program;
using tests::wait_for;

// The contents of a file as the tests compare them: the bytes themselves, or for a long file its
// size and a hash, so that a failure does not print a hundred thousand bytes.
std::string shown(const std::string& bytes) {
    if (bytes.size() <= 256) return bytes;
    return std::to_string(bytes.size()) + " bytes hashed to " + std::to_string(std::hash<std::string>{}(bytes));
}

// What a directory holds, entry by entry: the contents of each regular file as shown, "directory"
// or "symbolic link to ..." for the others. Every regular file must have exactly one name: a second
// hard link, here or anywhere, would show in its link count.
std::map<std::string, std::string> entries_in(const fs::path& dir) {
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
        for (std::size_t i = static_cast<std::size_t>(p); i < photos.size(); i += static_cast<std::size_t>(process_count)) {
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

TEST(Killing, KilledRunsLeaveEveryFileWithOneName) {
    if (tests::on_windows) GTEST_SKIP() << "SIGKILL reaches the launcher, not the Windows program";
    if (tests::renames_by_link_alone) {
        GTEST_SKIP() << "a kill between the link and the unlink of the link fallback leaves a file with two names";
    }
    // Eleven photographs a second, so every one finds a name and a single run renames them in
    // operand order; a kill stops it after some first part of them.
    constexpr int file_count = 2000;
    const std::vector<capture_photo> photos = photos_taken(std::vector<int>(file_count / 11 + 1, 11));
    const std::vector<capture_photo> used(photos.begin(), photos.begin() + file_count);
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, file_count - 10);
    arguments args{"-r", "-s"};
    for (const capture_photo& p : used) args.push_back(p.name);

    int killed_midway = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        tests::temp_dir dir;
        tests::temp_dir streams;
        make_photos(dir.path(), used);
        // The kill comes a random while after a file picked at random has lost its old name,
        // wherever the run then is: in a rename, in the collision search, or between two files.
        // A run that ends first is checked all the same.
        const fs::path watched = dir.path() / used[pick(random)].name;
        const int lookups_before_kill = std::uniform_int_distribution<int>(0, 2000)(random);
        const pid_t pid = start_program(tests::stampix_path, args, dir.path(), streams.path() / "out",
                                        streams.path() / "err");
        ASSERT_GT(pid, 0);
        int status = -1;
        for (;;) {
            struct stat ignored {};
            if (lstat(watched.c_str(), &ignored) != 0) {
                for (int i = 0; i < lookups_before_kill; ++i) lstat(watched.c_str(), &ignored);
                kill(pid, SIGKILL);
                status = wait_for(pid);
                break;
            }
            if (const std::optional<int> ended = tests::status_if_ended(pid)) {
                status = *ended;
                break;
            }
        }
        EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
        if (status == 128 + SIGKILL) ++killed_midway;
        EXPECT_EQ(tests::read_file(streams.path() / "err"), "");

        const std::set<std::string> old_names_left = check_nothing_lost(dir.path(), used);
        // The files are renamed one after another: all before the kill, none after it.
        std::size_t renamed = 0;
        while (renamed < used.size() && old_names_left.count(used[renamed].name) == 0) ++renamed;
        for (std::size_t i = renamed; i < used.size(); ++i) {
            EXPECT_EQ(old_names_left.count(used[i].name), 1u) << used[i].name << " renamed after an earlier one was not";
        }
    }
    RecordProperty("killed_midway", killed_midway);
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
        "$(touch pwned).jpg", "`touch pwned`.jpg", "\"; touch pwned; \".jpg", "\\\"; touch pwned; \\\".jpg",
        "$HOME.jpg",          "${IFS}.jpg",        "-rf",                    "--",
        "-n.jpg",             "'$(touch pwned)'.jpg", "a\n$(touch pwned)\nb.jpg", "x\\",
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
    if (tests::on_windows) GTEST_SKIP() << "the lines of the Windows programs are for cmd, and these names are POSIX names";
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

// A FUSE mount of a directory made with bindfs, which passes every call through but cannot refuse
// an existing target in a rename: there stampix must fall back to its link and unlink.
class LinkFallbackMount : public testing::Test {
protected:
    void SetUp() override {
        if (tests::on_windows) GTEST_SKIP() << "the link fallback belongs to the Linux programs";
        const std::optional<std::string> bindfs = tests::program_on_path("bindfs");
        unmounter_ = tests::program_on_path("fusermount3");
        if (!unmounter_) unmounter_ = tests::program_on_path("fusermount");
        if (!bindfs || !unmounter_) {
            GTEST_SKIP() << "bindfs and fusermount are not installed: the link fallback is tested through its "
                            "unit tests only";
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            GTEST_SKIP() << "/dev/fuse is not usable here: the link fallback is tested through its unit tests only";
        }
        fs::create_directory(root_.path() / "files");
        fs::create_directory(root_.path() / "mount");
        const tests::run_result mounted = tests::run_tool(
            *bindfs, {"--no-allow-other", files().string(), mount().string()}, "", root_.path());
        struct stat files_status {}, mount_status {};
        mounted_ = mounted.status == 0 && stat(mount().c_str(), &mount_status) == 0 &&
                   stat(root_.path().c_str(), &files_status) == 0 && mount_status.st_dev != files_status.st_dev;
        if (!mounted_) {
            GTEST_SKIP() << "bindfs could not mount a directory here (" << mounted.err
                         << "): the link fallback is tested through its unit tests only";
        }
        // The fallback is reached only where the rename itself refuses the flag.
        tests::write_file(mount() / "probe", "");
        const int refused = renameat2(AT_FDCWD, (mount() / "probe").c_str(), AT_FDCWD, (mount() / "probed").c_str(),
                                      RENAME_NOREPLACE);
        const int error = errno;
        std::error_code ignored;
        fs::remove(mount() / "probe", ignored);
        fs::remove(mount() / "probed", ignored);
        if (refused == 0 || (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)) {
            GTEST_SKIP() << "this bindfs renames without replacing by itself, so the link fallback is not reached";
        }
    }

    void TearDown() override {
        if (mounted_) {
            const tests::run_result unmounted = tests::run_tool(*unmounter_, {"-u", mount().string()}, "", root_.path());
            if (unmounted.status != 0) tests::run_tool(*unmounter_, {"-u", "-z", mount().string()}, "", root_.path());
        }
    }

    // The directory below the mount, where the files are looked at without the mount's caches.
    fs::path files() const { return root_.path() / "files"; }
    fs::path mount() const { return root_.path() / "mount"; }

private:
    tests::temp_dir root_;
    std::optional<std::string> unmounter_;
    bool mounted_ = false;
};

TEST_F(LinkFallbackMount, CollisionSearchNeverReplacesATakenName) {
    const std::string photo_bytes = photo("2023:06:10 14:21:57", "photo");
    const std::string all_taken_bytes = photo("2023:06:10 14:21:57", "all taken");
    const std::string no_dot_bytes = photo("2023:06:10 14:21:57", "no dot");
    std::map<std::string, std::string> before{
        {"IMG_1.JPG", photo_bytes}, {"IMG_2.JPG", all_taken_bytes}, {"IMG3", no_dot_bytes},
        {"2023-06-10,14h22,IMG3", "taken"}, {"2023-06-10,14h22,IMG_1.JPG", "taken"},
        {"2023-06-10,14h22,IMG_2.JPG", "taken"},
    };
    // IMG_1.JPG finds the names up to _a taken; every name of IMG_2.JPG is taken.
    for (const char* s = suffixes; *s != '\0'; ++s) {
        if (*s <= 'a') before[std::string("2023-06-10,14h22,IMG_1_") + *s + ".JPG"] = "taken";
        before[std::string("2023-06-10,14h22,IMG_2_") + *s + ".JPG"] = "taken";
    }
    for (const auto& [name, bytes] : before) tests::write_file(files() / name, bytes);

    const tests::run_result result =
        tests::run_program(tests::stampix_path, {"IMG_1.JPG", "IMG_2.JPG", "IMG3"}, "", mount());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "renaming \"IMG_2.JPG\" to \"2023-06-10,14h22,IMG_2_z.JPG\" failed\n"
              "renaming \"IMG3\" to \"2023-06-10,14h22,IMG3\" failed\n");
    std::map<std::string, std::string> after = before;
    after.erase("IMG_1.JPG");
    after["2023-06-10,14h22,IMG_1_b.JPG"] = photo_bytes;
    EXPECT_EQ(entries_in(files()), after);
}

TEST_F(LinkFallbackMount, RacingProcessesLoseNoFile) {
    // Fewer files than on a plain file system, since every call goes through the mount's daemon:
    // one second with 60 photographs, 24 of which must fail.
    race(mount(), files(), racing_seconds(400, 60, 36), 8);
}

// Odd operands, each followed by a good photograph: each is passed over as promised and the run
// goes on with the next one.
struct odd_operand {
    const char* label;
    std::string name;
    std::optional<std::string> bytes;  // none: the test makes something other than a file
};

std::string padded_to(std::string bytes, std::size_t size) {
    bytes.resize(size, 'x');
    return bytes;
}

TEST(OddOperands, StampixPassesOverEachAndGoesOn) {
    constexpr char capture[] = "2023:06:10 14:21:57";
    const std::string start = "\xFF\xD8";
    // A text that starts at position at of a file longer than the scan reads, after padding.
    const auto long_file = [&](std::size_t at) {
        return padded_to(padded_to(start, at) + capture, 100100);
    };
    const odd_operand odd[] = {
        {"directory", "dir.jpg", std::nullopt},
        {"dangling symbolic link", "gone.jpg", std::nullopt},
        {"empty name", "", std::nullopt},
        {"/dev/null", "/dev/null", std::nullopt},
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
    std::map<std::string, std::string> after{{"dir.jpg", "directory"}, {"gone.jpg", "symbolic link to nowhere"}};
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
    const std::string good = tests::bytes({0xFF, 0xD8}) + tests::baseline_frame(480, 640) + tests::bytes({0xFF, 0xD9});
    // A file longer than the walk reads whose frame code lies at position c.
    const auto frame_at = [](std::size_t c) { return tests::frame_at(c, 480, 640, 100100); };
    const odd_operand odd[] = {
        {"directory", "dir.jpg", std::nullopt},
        {"dangling symbolic link", "gone.jpg", std::nullopt},
        {"empty name", "", std::nullopt},
        {"/dev/null", "/dev/null", std::nullopt},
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

}  // namespace
