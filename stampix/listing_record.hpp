// What a listing has done so far to the names of the folder: the names it moved away and gave.
#pragma once

#include <cstddef>

namespace stampix {

// What the lines written so far did to one name.
enum class name_state {
    untouched,   // no line moved a file from it or gave it to one
    moved_away,  // a line moved its file to another name, and no later line gave it again
    given,       // a line gave it to a file
};

// Returns what the lines written so far did to name. On Windows names that differ only in letter
// case, or in "/" against "\", are one name, as the file system takes them; elsewhere names that
// differ only in ASCII letter case are one in a directory that learn_letter_case found to ignore
// case, and names are compared byte for byte in any other.
name_state recorded_state(const char* name);

// Records that a line did state (moved_away or given) to name, in place of what it held before.
// Ends the run with a message and exit status 1 when there is no memory left for the record.
void record_name(const char* name, name_state state);

// Returns 1 when a listed file could not get name: a line gave it to a file, or an entry of that
// name exists (looked at without following a symbolic link, so a dangling link counts) and no
// line moved it away, or the look-up failed for another cause than a missing name. Else 0.
int is_taken_in_listing(const char* name);

// Returns 1 when the folder holds an entry of that name (not followed when it is a symbolic link),
// or when the look-up fails for another cause than a missing name; 0 when no such entry exists.
int is_present(const char* name);

// Learns, the first time a file of its directory is listed, whether that directory takes names
// that differ only in letter case as one: name, an entry that exists, is looked up with the case of
// its ASCII letters turned over, and the directory ignores case when that finds the same entry.
// One look-up a directory (a second where the turned name exists); a name without ASCII letters
// leaves the question open for the next. Nothing on Windows, whose names always ignore case.
void learn_letter_case(const char* name);

// Forgets every recorded name and gives back the memory, as a run starts; for tests.
void forget_recorded_names();

// The bytes that the record holds now, its table included.
std::size_t recorded_bytes();

}  // namespace stampix
