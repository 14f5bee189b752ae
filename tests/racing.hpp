// Racing and stopped runs of stampix -r -s over many photographs, and the checks that every
// photograph is left once, under its old name or one of its new names.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tests {

// The collision suffixes, in the order a search tries them.
inline constexpr char suffixes[] = "123456789abcdefghijklmnopqrstuvwxyz";

// Several stampix -r -s processes started together in run_dir, each on every process_count-th
// photograph in order of capture, so that at any moment they all compete for the names of the
// same second. inspect_dir is where the files are looked at afterwards (the same directory, or
// the one below a mount).
void race(const std::filesystem::path& run_dir, const std::filesystem::path& inspect_dir,
          const std::vector<int>& count_at, int process_count);

// The count of photographs in each second of three minutes, for race: total in all, busy of them
// in one second and exact in another, the rest spread over the others. With 2000, 100 and 36: ten
// or eleven in most seconds, exactly 36 in one, and 100 in one so that 64 of them find every name
// held.
std::vector<int> racing_seconds(int total, int busy, int exact);

// Runs stampix -r -s over file_count photographs in run_dir, rounds times, each time stopped by
// the next of signals a random while after a file picked at random has lost its old name
// (watched in watch_dir, which is run_dir or the directory below its mount), wherever the run
// then is: in a rename, in the collision search, or between two files. A run that ends first is
// checked all the same. Every file must be left with exactly one name, the old one or its new one.
void stop_runs(const std::filesystem::path& run_dir, const std::filesystem::path& watch_dir, int file_count,
               int rounds, const std::vector<int>& signals);

// Starts runs stampix -r -s processes at once in run_dir over one chain of re-datings of count
// photographs, one a second, each named for the capture time of the one before it, so that each
// one's new name is the old name of the next; every other run takes them from the end. Where
// second_user is not empty, it gives the words that start a program as another user, and every
// other pair of runs starts behind them. Checks the files left (looked at in inspect_dir): nothing
// lost, doubled or left empty, each photograph under its old name or one of its new names, every
// message about an operand and a name the file read under it could have asked for, each
// photograph under its old name reported. Returns the count of messages.
std::size_t race_redating_chain(const std::filesystem::path& run_dir, const std::filesystem::path& inspect_dir,
                                int count, int runs, const std::vector<std::string>& second_user);

}  // namespace tests
