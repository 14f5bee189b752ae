// Racing and stopped runs of stampix -r -s over many photographs.
#include "tests/racing.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "test_support/files.hpp"
#include "test_support/jpeg_bytes.hpp"
#include "test_support/program_runner.hpp"
#include "test_support/programs.hpp"
#include "tests/entries.hpp"
#include "tests/stampix_runs.hpp"

namespace tests {

namespace fs = std::filesystem;

namespace {

// The plain name and one name for each suffix.
constexpr int names_per_capture = 1 + static_cast<int>(sizeof suffixes - 1);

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
    for (const capture_photo& p : photos) write_file(dir / p.name, p.bytes);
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

// A chain of re-datings: count photographs, one a second, each named for the capture time that
// the one before it has, so that with -r -s each one's new name is the old name of the next, and
// the last one's is free.
std::vector<capture_photo> redating_chain(int count) {
    const std::vector<capture_photo> times =
        photos_taken(std::vector<int>(static_cast<std::size_t>(count) + 1, 1));
    std::vector<capture_photo> chain;
    for (std::size_t k = 1; k < times.size(); ++k) {
        const std::string name = times[k - 1].time + ".JPG";
        chain.push_back({name, times[k].capture, times[k].time, photo(times[k].capture, name)});
    }
    return chain;
}

// The operands of the chain in run order: every other run takes them from the end, where the
// names are freed first.
std::vector<std::string> chain_operands(const std::vector<capture_photo>& chain, int run) {
    std::vector<std::string> args{"-r", "-s"};
    for (const capture_photo& p : chain) args.push_back(p.name);
    if (run % 2 == 1) std::reverse(args.begin() + 2, args.end());
    return args;
}

// Checks what runs over a chain left in dir and reported in errors: nothing lost or doubled and no
// empty file (check_nothing_lost), every message names an operand and one of the names that the
// file read under it could have asked for, and a photograph still under its old name was reported.
// Returns the count of messages.
std::size_t check_chain(const fs::path& dir, const std::vector<capture_photo>& chain, const std::string& errors) {
    std::map<std::string, std::size_t> by_name;
    for (std::size_t k = 0; k < chain.size(); ++k) by_name[chain[k].name] = k;
    std::set<std::string> reported;
    std::size_t messages = 0;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line); ++messages) {
        constexpr char opening[] = "renaming \"";
        constexpr char between[] = "\" to \"";
        const std::size_t start = sizeof opening - 1;
        const std::size_t close = line.find(between, start);
        const auto found =
            close == std::string::npos ? by_name.end() : by_name.find(line.substr(start, close - start));
        if (line.rfind(opening, 0) != 0 || found == by_name.end()) {
            ADD_FAILURE() << "not a failure message of an operand: " << line;
            continue;
        }
        reported.insert(found->first);
        // The file read under that name was its own photograph, or the one before it in the chain,
        // moved there.
        std::vector<std::string> names = names_for(chain[found->second]);
        if (found->second > 0) {
            const std::vector<std::string> before = names_for(chain[found->second - 1]);
            names.insert(names.end(), before.begin(), before.end());
        }
        const std::string asked = line.substr(close + sizeof between - 1);
        EXPECT_NE(std::find_if(names.begin(), names.end(),
                               [&](const std::string& name) { return asked == name + "\" failed"; }),
                  names.end())
            << line;
    }
    const std::set<std::string> old_names_left = check_nothing_lost(dir, chain);
    for (const std::string& name : old_names_left) {
        EXPECT_EQ(reported.count(name), 1u) << name << " kept its old name without a word";
    }
    // Runs that refused every rename would pass all of the above.
    EXPECT_LT(old_names_left.size(), chain.size() / 2) << "most photographs kept their old names";
    return messages;
}

}  // namespace

void race(const fs::path& run_dir, const fs::path& inspect_dir, const std::vector<int>& count_at,
          int process_count) {
    const std::vector<capture_photo> photos = photos_taken(count_at);
    make_photos(run_dir, photos);
    temp_dir streams;
    std::vector<pid_t> pids;
    for (int p = 0; p < process_count; ++p) {
        arguments args{"-r", "-s"};
        for (std::size_t i = static_cast<std::size_t>(p); i < photos.size();
             i += static_cast<std::size_t>(process_count)) {
            args.push_back(photos[i].name);
        }
        const std::string n = std::to_string(p);
        pids.push_back(start_program(stampix_path, args, run_dir, streams.path() / ("out" + n),
                                     streams.path() / ("err" + n)));
    }
    std::string errors;
    for (int p = 0; p < process_count; ++p) {
        SCOPED_TRACE("process " + std::to_string(p));
        ASSERT_GT(pids[p], 0);
        EXPECT_EQ(wait_for(pids[p]), 0);
        const std::string n = std::to_string(p);
        EXPECT_EQ(read_file(streams.path() / ("out" + n)), "");
        errors += lines_read(read_file(streams.path() / ("err" + n)));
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
        temp_dir streams;
        make_photos(dir, used);
        const fs::path watched = watched_dir / used[pick(random)].name;
        const int lookups_before_kill = std::uniform_int_distribution<int>(0, 2000)(random);
        const pid_t pid = start_program(stampix_path, args, dir, streams.path() / "out", streams.path() / "err");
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
            if (const std::optional<int> ended = status_if_ended(pid)) {
                status = *ended;
                break;
            }
        }
        EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
        if (status == 128 + signal) ++stopped_midway;
        EXPECT_EQ(read_file(streams.path() / "err"), "");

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

std::size_t race_redating_chain(const fs::path& run_dir, const fs::path& inspect_dir, int count, int runs,
                                const std::vector<std::string>& second_user) {
    const std::vector<capture_photo> chain = redating_chain(count);
    make_photos(run_dir, chain);
    // One shell starts all runs at once and writes each run's exit status beside its output and
    // errors; the lines go into a file, since together they are longer than one argument may be.
    temp_dir streams;
    fs::permissions(streams.path(), fs::perms::all);
    std::string script;
    for (int r = 0; r < runs; ++r) {
        const std::string n = (streams.path() / std::to_string(r)).string();
        std::string words;
        // The second user, where there is one, has every other pair of runs, from either end.
        if (!second_user.empty() && r % 4 >= 2) {
            for (const std::string& word : second_user) words += "'" + word + "' ";
        }
        for (const std::string& word : command_for(stampix_path)) words += "'" + word + "' ";
        for (const std::string& word : chain_operands(chain, r)) words += word + " ";
        script += "{ " + words + ">'" + n + ".out' 2>'" + n + ".err'; echo $? >'" + n + ".status'; } &\n";
    }
    script += "wait\n";
    write_file(streams.path() / "runs.sh", script);
    const run_result shell = run_tool("/bin/sh", {(streams.path() / "runs.sh").string()}, "", run_dir);
    EXPECT_EQ(shell.status, 0) << shell.err;
    std::string errors;
    for (int r = 0; r < runs; ++r) {
        const std::string n = (streams.path() / std::to_string(r)).string();
        EXPECT_EQ(read_file(n + ".status"), "0\n") << "run " << r;
        EXPECT_EQ(read_file(n + ".out"), "") << "run " << r;
        errors += lines_read(read_file(n + ".err"));
    }
    return check_chain(inspect_dir, chain, errors);
}

}  // namespace tests
