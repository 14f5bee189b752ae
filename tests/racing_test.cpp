// Whole-program tests of racing and killed runs: processes that compete for the same files and
// names, and runs stopped at any point, never lose or replace a file.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"
#include "tests/racing.hpp"
#include "tests/stampix_runs.hpp"

namespace tests {
namespace {

namespace fs = std::filesystem;

// Two runs over the same files in the same order, without -r: each file has one name to take,
// and a run that reads a file never keeps the other from renaming it, so no file gets a suffix.
// The run that comes second to a file finds it gone and says so after its last candidate.
TEST(StampixConcurrency, TwoProcessesWithoutRedatingGiveNoSuffix) {
    constexpr int file_count = 500;
    constexpr int process_count = 2;
    tests::temp_dir dir;
    tests::temp_dir streams;
    arguments operands;
    files after;
    for (int i = 0; i < file_count; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".JPG";
        const std::string bytes = photo("2023:06:10 14:21:57", name);
        tests::write_file(dir.path() / name, bytes);
        operands.push_back(name);
        after["2023-06-10,14h22," + name] = bytes;
    }
    std::vector<pid_t> pids;
    for (int p = 0; p < process_count; ++p) {
        const std::string n = std::to_string(p);
        pids.push_back(tests::start_program(tests::stampix_path, operands, dir.path(),
                                            streams.path() / ("out" + n), streams.path() / ("err" + n)));
    }
    for (int p = 0; p < process_count; ++p) {
        SCOPED_TRACE("process " + std::to_string(p));
        ASSERT_GT(pids[p], 0);
        EXPECT_EQ(tests::wait_for(pids[p]), 0);
        const std::string n = std::to_string(p);
        EXPECT_EQ(tests::read_file(streams.path() / ("out" + n)), "");
        std::istringstream lines(tests::lines_read(tests::read_file(streams.path() / ("err" + n))));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t close = line.find('"', 10);
            ASSERT_NE(close, std::string::npos) << line;
            const std::string old_name = line.substr(10, close - 10);
            EXPECT_EQ(line, "renaming \"" + old_name + "\" to \"2023-06-10,14h22," +
                                old_name.substr(0, old_name.size() - 4) + "_z.JPG\" failed");
        }
    }
    EXPECT_EQ(tests::files_in(dir.path()), after);
}

TEST(StampixConcurrency, RacingProcessesNeverReplaceAFile) {
    constexpr int file_count = 200;
    constexpr int process_count = 6;
    // With -r all files compete for the 36 names of one minute; without it each file has a name of
    // its own and the processes compete for the files.
    struct row {
        const char* label;
        bool redate[process_count];
    };
    constexpr row rows[] = {
        {"all redating", {true, true, true, true, true, true}},
        {"half redating", {true, false, true, false, true, false}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        tests::temp_dir dir;
        tests::temp_dir streams;
        std::vector<std::string> operands;
        std::map<std::string, std::string> old_name_of;  // contents -> old name
        for (int i = 0; i < file_count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            const std::string bytes = photo(i % 2 ? "2023:06:10 14:21:57" : "2023:06:10 14:22:10", name);
            tests::write_file(dir.path() / name, bytes);
            operands.push_back(name);
            old_name_of[bytes] = name;
        }
        std::set<std::string> shared_names{"2023-06-10,14h22.JPG"};
        for (const char* s = suffixes; *s != '\0'; ++s)
            shared_names.insert(std::string("2023-06-10,14h22_") + *s + ".JPG");

        std::vector<pid_t> pids;
        for (int p = 0; p < process_count; ++p) {
            // Each process starts at another place in the list, so that they meet on every file.
            arguments args = operands;
            std::rotate(args.begin(), args.begin() + p * file_count / process_count, args.end());
            if (r.redate[p]) args.insert(args.begin(), "-r");
            const std::string n = std::to_string(p);
            pids.push_back(tests::start_program(tests::stampix_path, args, dir.path(),
                                                streams.path() / ("out" + n), streams.path() / ("err" + n)));
        }
        std::string all_errors;
        for (int p = 0; p < process_count; ++p) {
            ASSERT_GT(pids[p], 0);
            EXPECT_EQ(tests::wait_for(pids[p]), 0);
            const std::string n = std::to_string(p);
            EXPECT_EQ(tests::read_file(streams.path() / ("out" + n)), "");
            all_errors += tests::lines_read(tests::read_file(streams.path() / ("err" + n)));
        }

        // Every message names an operand and the last candidate of a suffix search.
        std::set<std::string> reported;
        std::istringstream lines(all_errors);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t close = line.find('"', 10);
            ASSERT_EQ(line.rfind("renaming \"", 0), 0u) << line;
            ASSERT_NE(close, std::string::npos) << line;
            const std::string old_name = line.substr(10, close - 10);
            const std::string rest = line.substr(close);
            const std::string own = "2023-06-10,14h22," + old_name.substr(0, old_name.size() - 4) + "_z.JPG";
            EXPECT_TRUE(rest == "\" to \"2023-06-10,14h22_z.JPG\" failed" ||
                        rest == "\" to \"" + own + "\" failed")
                << line;
            reported.insert(old_name);
        }

        const files left = tests::files_in(dir.path());
        EXPECT_EQ(left.size(), static_cast<std::size_t>(file_count));
        std::set<std::string> contents_left;
        std::size_t old_names_left = 0, shared_names_used = 0;
        for (const auto& [name, bytes] : left) {
            contents_left.insert(bytes);
            const auto found = old_name_of.find(bytes);
            ASSERT_NE(found, old_name_of.end()) << name;
            const std::string& old_name = found->second;
            if (name == old_name) {
                ++old_names_left;
                EXPECT_EQ(reported.count(old_name), 1u) << name << " kept its name without a message";
            } else if (shared_names.count(name) == 1) {
                ++shared_names_used;
            } else if (tests::is_testing_windows_programs && name.size() == old_name.size() + 19) {
                // Windows renames an open file wherever it is: a process that opened the file
                // before another renamed it moves it on from its new name, to one with a suffix.
                EXPECT_EQ(name.substr(0, name.size() - 6),
                          "2023-06-10,14h22," + old_name.substr(0, old_name.size() - 4))
                    << name;
                EXPECT_EQ(name[name.size() - 6], '_') << name;
            } else {
                EXPECT_EQ(name, "2023-06-10,14h22," + old_name);
            }
        }
        // No file was replaced: every one of the contents is still there, once each.
        EXPECT_EQ(contents_left.size(), static_cast<std::size_t>(file_count));
        // A file keeps its old name only when every name it could take was held by another file.
        if (old_names_left > 0) {
            EXPECT_EQ(shared_names_used, shared_names.size());
        }
    }
}

TEST(Racing, EightProcessesLoseNoFile) {
    tests::temp_dir dir;
    race(dir.path(), dir.path(), racing_seconds(2000, 100, 36), 8);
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

// Two users race over one chain of re-datings on a file system whose rename cannot refuse a
// target: root may link every file, nobody may not link root's files (fs.protected_hardlinks), so
// the runs of one take the link path and those of the other reserve names, each under the locks of
// the file and its folder. Nothing is lost, doubled or left empty.
TEST(MixedMovers, LinkAndPlaceholderMoversOfTwoUsersLoseNothing) {
    if (tests::is_testing_windows_programs) GTEST_SKIP() << "the fallbacks belong to the POSIX programs";
    if (!tests::renames_by_link_alone) {
        GTEST_SKIP() << "the system's rename refuses a target by itself here; the build with the "
                        "fallbacks alone runs this test";
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run stampix as root and as nobody";
    const std::optional<std::string> setpriv = tests::program_on_path("setpriv");
    const struct passwd* nobody = getpwnam("nobody");
    if (!setpriv || nobody == nullptr) GTEST_SKIP() << "needs setpriv and the user nobody";
    if (tests::read_file("/proc/sys/fs/protected_hardlinks") != "1\n") {
        GTEST_SKIP() << "fs.protected_hardlinks is off here, so nobody may link root's files";
    }
    const std::vector<std::string> as_nobody{*setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                                             "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
    constexpr int rounds = 40;
    tests::temp_dir top;
    fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    std::size_t messages = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path dir = top.path() / ("round" + std::to_string(round));
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::all);
        messages += tests::race_redating_chain(dir, dir, 1000, 6, as_nobody);
    }
    testing::Test::RecordProperty("failure_messages", static_cast<int>(messages));
}

}  // namespace
}  // namespace tests
