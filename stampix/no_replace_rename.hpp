// A rename that never replaces an existing file: the one platform call behind the collision search.
#pragma once

namespace stampix {

// What one rename request gave.
enum class rename_outcome {
    renamed,   // the file now has the new name
    taken,     // a file of the new name exists (or it is the file's own name); nothing changed
    failed,    // refused for another cause; nothing changed
    stranded,  // the file has the new name besides its old one and neither could be taken away,
               // or an empty placeholder under the new name could not be; no further name may be
               // tried for it
    busy,      // another program held the file's lock, or its folder's, for longer than the
               // fallback waits, or (on Windows) holds the file open without sharing its removal;
               // nothing changed, and no further name may be tried for it now
    swapped,   // the old name names another file than the one whose date was read; nothing
               // changed, and no further name may be tried for it
};

// The file whose date was read, as the descriptor of its scan showed it: its device and inode.
struct file_identity {
    unsigned long long device;
    unsigned long long inode;
};

// Renames from to to unless a file named to exists, in one step that no other process can slip
// between. Never replaces a file. Where the fallbacks do the rename, they move only the file read
// and leave another that now has the old name alone (swapped); the system's own rename moves what
// the old name holds, which it never loses.
rename_outcome rename_without_replacing(const char* from, const char* to, const file_identity& read);

#if defined(__unix__) || defined(__APPLE__)
// The first call of rename_without_replacing: 0 when it renamed, else -1 with errno set.
using no_replace_call = int (*)(const char* from, const char* to);

// rename_without_replacing with its first call given, so that a test can stand in for a file
// system whose rename does not know the no-replace flag. rename_without_replacing passes renameat2
// with RENAME_NOREPLACE on Linux, renamex_np with RENAME_EXCL on macOS, and elsewhere (or when
// built with GENERIC_POSIX_RENAME) a call that says it is unsupported, so that the fallbacks do
// the rename.
rename_outcome rename_without_replacing_by(no_replace_call first_call, const char* from, const char* to,
                                           const file_identity& read);
#endif

}  // namespace stampix
