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
    busy,      // another program held the file's lock for longer than the fallback waits, or
               // (on Windows) holds the file open without sharing its removal; nothing changed,
               // and no further name may be tried for it now
};

// Renames from to to unless a file named to exists, in one step that no other process can slip
// between. Never replaces a file.
rename_outcome rename_without_replacing(const char* from, const char* to);

#if !defined(_WIN32)
// The fallback of rename_without_replacing for file systems whose rename cannot refuse a target:
// under an exclusive lock of the file, waited for about a second at most (else busy), links to to,
// which never replaces a file, then unlinks from, but only while the link raised the file's count
// of names by exactly one (by one to two, where the file cannot be locked); otherwise, or when
// that unlink fails, the new link is taken away again and the result is failed. Where the file
// system has no hard links, does what rename_by_reservation does. Not free of races: see the
// windows that remain in ARCHITECTURE.md.
rename_outcome rename_by_link(const char* from, const char* to);

// The fallback for file systems without hard links, under the same lock: creates to as an empty
// file, which refuses an existing name (taken), then renames from over it while to still names
// that placeholder; otherwise, or when that rename fails, removes the placeholder while it is
// still ours and the result is failed. A file that cannot be opened, such as a symbolic link, is
// refused (failed) before any placeholder is made.
rename_outcome rename_by_reservation(const char* from, const char* to);

// rename_by_reservation with a step that runs right after the placeholder is made, so that a test
// can stand in for another program that acts in that moment.
rename_outcome rename_by_reservation_with(const char* from, const char* to,
                                          void (*after_reservation)(const char* from, const char* to));

// The first call of rename_without_replacing: 0 when it renamed, else -1 with errno set.
using no_replace_call = int (*)(const char* from, const char* to);

// rename_without_replacing with its first call given, so that a test can stand in for a file
// system whose rename does not know the no-replace flag. rename_without_replacing passes renameat2
// with RENAME_NOREPLACE on Linux, renamex_np with RENAME_EXCL on macOS, and elsewhere (or when
// built with GENERIC_POSIX_RENAME) a call that says it is unsupported, so that the fallbacks do
// the rename.
rename_outcome rename_without_replacing_by(no_replace_call first_call, const char* from, const char* to);
#endif

}  // namespace stampix
