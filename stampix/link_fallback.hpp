// The fallbacks of the never-replacing rename on POSIX systems, for file systems whose rename
// cannot refuse an existing target.
#pragma once

#include "stampix/no_replace_rename.hpp"

namespace stampix {

// The fallback of rename_without_replacing for file systems whose rename cannot refuse a target:
// under an exclusive lock of the file and one of the folder that holds from, each waited for about
// a second at most (else busy), and only while from still names the file read (else swapped),
// makes the link to, which never replaces a file, then unlinks from, but only while the link
// raised the file's count of names by exactly one (by one to two, where the file cannot be
// locked); otherwise, or when that unlink fails, the new link is taken away again and the result
// is failed. Where the file system has no hard links, does what rename_by_reservation does. Not
// free of races: see the windows that remain, told in link_fallback.cpp.
rename_outcome rename_by_link(const char* from, const char* to, const file_identity& read);

// The fallback for file systems without hard links, under the same locks and check: creates to as
// an empty file with a mark of its own, which refuses an existing name (taken), then renames from
// over it while to still names that placeholder; otherwise, or when that rename fails, removes
// the placeholder while it is still ours and the result is failed. A file that cannot be opened,
// such as a symbolic link, is refused (failed) before any placeholder is made.
rename_outcome rename_by_reservation(const char* from, const char* to, const file_identity& read);

// rename_by_reservation with a step that runs right after the placeholder is made, so that a test
// can stand in for another program that acts in that moment.
rename_outcome rename_by_reservation_with(const char* from, const char* to, const file_identity& read,
                                          void (*after_reservation)(const char* from, const char* to));

}  // namespace stampix
