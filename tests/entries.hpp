// What a directory holds after a run, entry by entry, with a check that every file has one name.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tests {

// The contents of a file as the tests compare them: the bytes themselves, or for a long file its
// size and a hash, so that a failure does not print a hundred thousand bytes.
std::string compared_contents(const std::string& bytes);

// A FUSE daemon without hard removal (bindfs on libfuse 2) gives a file that is unlinked while
// still open a hidden name beside its others, and removes that name only when the kernel's release
// of the file, which is sent without waiting, reaches the daemon: a moment after the program that
// held the file open has closed it or ended. Waits, a few seconds at most, until dir holds no such
// name, so that what is looked at is what the program left.
void wait_for_hidden_names_to_go(const std::filesystem::path& dir);

// What a directory holds, entry by entry: the contents of each regular file as compared_contents
// gives them, "directory" or "symbolic link to ..." for the others. Every regular file must have
// exactly one name: a second hard link, here or anywhere, would show in its link count. Every look
// at the files that a run left, on a mount too, goes through here, after the mount's daemon has
// let go of them.
std::map<std::string, std::string> entries_in(const std::filesystem::path& dir);

}  // namespace tests
