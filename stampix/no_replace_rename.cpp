// A rename that never replaces an existing file, with one branch per platform.
#include "stampix/no_replace_rename.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "frame/frame.hpp"
#include "stampix/link_fallback.hpp"
#elif defined(_WIN32)
#include <windows.h>

#include <array>
#include <cstddef>
#endif

namespace stampix {

// The POSIX branch: the system's own rename that refuses an existing target where there is one,
// else the fallbacks (link_fallback.cpp). GENERIC_POSIX_RENAME builds on Linux what the other
// POSIX systems get, so that the tests run over the fallbacks alone.
#if defined(__unix__) || defined(__APPLE__)

namespace {

// The errors by which a file system says that its rename cannot refuse an existing target; nothing
// has changed then, and the link fallback is tried.
int is_no_replace_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ? 1 : 0;
}

int system_no_replace_rename(const char* from, const char* to) {
#if defined(__linux__) && !defined(GENERIC_POSIX_RENAME)
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#elif defined(__APPLE__) && !defined(GENERIC_POSIX_RENAME)
    // The one call of the macOS branch, never compiled here: ENOTSUP on file systems without it.
    return renamex_np(from, to, RENAME_EXCL);
#else
    // No such call on this system: the fallbacks do every rename.
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

rename_outcome rename_without_replacing_by(no_replace_call first_call, const char* from, const char* to,
                                           const file_identity& read) {
    if (first_call(from, to) == 0) return rename_outcome::renamed;
    const int error = errno;
    if (error == EEXIST) return rename_outcome::taken;
    if (!is_no_replace_unsupported(error)) return rename_outcome::failed;
    // The fallback opens descriptors of its own: none may be in the hand of an ask ahead of the
    // turns meanwhile, or an open that failed for want of one would pass the candidate over.
    frame::hold_reading_ahead();
    const rename_outcome outcome = rename_by_link(from, to, read);
    frame::let_reading_ahead_go_on();
    return outcome;
}

rename_outcome rename_without_replacing(const char* from, const char* to, const file_identity& read) {
    // The refusal of an existing target happens inside the one call, so no other process can
    // create the name between a test and the rename. The target is refused even when it is the
    // file's own name, however spelled, or another hard link of it. A file that another program
    // put under the old name since the scan is renamed in its stead: named anew, never lost.
    return rename_without_replacing_by(system_no_replace_rename, from, to, read);
}

#elif defined(_WIN32)

namespace {

// Room for the longest name in UTF-16: never more units than the UTF-8 text has bytes.
constexpr std::size_t wide_name_size = 1100;

// Converts a name in the process's code page (UTF-8, which the programs' manifest sets) to UTF-16.
// Returns 0 when it does not convert or does not fit.
int is_converted(const char* name, std::array<wchar_t, wide_name_size>& wide) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(),
                               static_cast<int>(wide.size())) > 0
               ? 1
               : 0;
}

}  // namespace

rename_outcome rename_without_replacing(const char* from, const char* to, const file_identity&) {
    // The move is one step by name, as renameat2 is, so the file read needs no check.
    // Without MOVEFILE_REPLACE_EXISTING the move fails, changing nothing, when the target exists:
    // a file or a directory, also one whose name differs only in letter case, since the file
    // system does not tell those apart. A move onto the file's own name succeeds and leaves the
    // file as it is. Under Wine a move onto another hard link of the same file also succeeds and
    // changes nothing, so it counts as renamed. The wide call takes paths beyond 260 characters,
    // which the manifest allows.
    std::array<wchar_t, wide_name_size> wide_from;
    std::array<wchar_t, wide_name_size> wide_to;
    if (!is_converted(from, wide_from) || !is_converted(to, wide_to)) return rename_outcome::failed;
    if (MoveFileExW(wide_from.data(), wide_to.data(), 0)) return rename_outcome::renamed;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return rename_outcome::taken;
    // Another program holds the file open without letting it be renamed (a viewer, a sync
    // client): every other candidate would meet the same refusal, so the search ends here.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return rename_outcome::busy;
    return rename_outcome::failed;
}

#else
// A port adds its own branch above, built on a rename call that fails when the target exists
// (such as MoveFileExW without MOVEFILE_REPLACE_EXISTING, or renamex_np with RENAME_EXCL). A plain
// rename would replace files, so no branch falls back to one.
#error "no rename that refuses to replace an existing file is written for this platform"
#endif

}  // namespace stampix
