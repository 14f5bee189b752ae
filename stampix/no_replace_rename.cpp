// A rename that never replaces an existing file, with one branch per platform.
#include "stampix/no_replace_rename.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#elif defined(_WIN32)
#include <windows.h>

#include <array>
#include <cstddef>
#endif

namespace stampix {

// The POSIX branch: the system's own rename that refuses an existing target where there is one,
// else the link fallback, which uses POSIX calls only. GENERIC_POSIX_RENAME builds on Linux what
// the other POSIX systems get, so that the tests run over the fallback alone.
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
    // No such call on this system: the link fallback does every rename.
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int is_same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

// Takes away the link that rename_by_link made at to, after the old name from was not given up.
// made is what to showed right after the link; ours tells whether that was the file that from held.
rename_outcome take_link_back(const char* from, const char* to, const struct stat& made, int ours) {
    struct stat now {};
    // The new name was moved or removed meanwhile: what it shows now is no link of ours.
    if (lstat(to, &now) != 0 || !is_same_file(now, made)) return rename_outcome::failed;
    // Some file systems report one name however many a file has: while from still names the file,
    // the count is not believed, and the file keeps its old name.
    struct stat old {};
    const int old_name_kept = lstat(from, &old) == 0 && is_same_file(old, made);
    if (now.st_nlink >= 2 || old_name_kept) {
        // The file keeps its other name. Should this unlink fail, the file is left with both, and
        // every further candidate would only add one more name to it.
        return unlink(to) == 0 ? rename_outcome::failed : rename_outcome::stranded;
    }
    // The new name is the only name left: someone else removed the old one after the link. For our
    // file that is the rename asked for; another file's last name is never taken away.
    return ours ? rename_outcome::renamed : rename_outcome::failed;
}

// The steps of rename_by_link; locked is an open descriptor of the file that from names, holding
// its lock, or -1.
rename_outcome link_then_unlink(const char* from, const char* to, int locked);

}  // namespace

// By path no rename by links is free of races. This one links the new name, checks that it holds
// the file being moved and that the file has exactly two names, and unlinks the old name only while
// it still names that file; otherwise it takes the new link back. While every process that changes
// these names does it through this function, no file is removed and every file keeps a name; the
// windows left open to other programs are told in ARCHITECTURE.md.
rename_outcome rename_by_link(const char* from, const char* to) {
    // Calls that move the same file take turns on a lock of that file, so that no two of them can
    // pass the checks below together: a name count and a lookup are not one step in the kernel,
    // and two movers of one file could otherwise both unlink from, the second removing whatever
    // another program had put there meanwhile. Where the file cannot be opened or locked (a
    // symbolic link, a file system without locks) the steps run without the lock.
    const int locked = open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (locked >= 0) (void)flock(locked, LOCK_EX);
    const rename_outcome outcome = link_then_unlink(from, to, locked);
    if (locked >= 0) close(locked);
    return outcome;
}

namespace {

rename_outcome link_then_unlink(const char* from, const char* to, int locked) {
    struct stat file {};
    if ((locked >= 0 ? fstat(locked, &file) : lstat(from, &file)) != 0) return rename_outcome::failed;
    if (link(from, to) != 0) return errno == EEXIST ? rename_outcome::taken : rename_outcome::failed;
    struct stat made {};
    // Without a look at the new name nothing can be taken back safely: it may no longer be ours,
    // and the file may keep both names.
    if (lstat(to, &made) != 0) return rename_outcome::stranded;
    const int ours = is_same_file(made, file);
    struct stat old {};
    if (ours && made.st_nlink == 2 && lstat(from, &old) == 0 && is_same_file(old, made) &&
        unlink(from) == 0) {
        return rename_outcome::renamed;
    }
    return take_link_back(from, to, made, ours);
}

}  // namespace

rename_outcome rename_without_replacing_by(no_replace_call first_call, const char* from, const char* to) {
    if (first_call(from, to) == 0) return rename_outcome::renamed;
    const int error = errno;
    if (error == EEXIST) return rename_outcome::taken;
    if (is_no_replace_unsupported(error)) return rename_by_link(from, to);
    return rename_outcome::failed;
}

rename_outcome rename_without_replacing(const char* from, const char* to) {
    // The refusal of an existing target happens inside the one call, so no other process can
    // create the name between a test and the rename. The target is refused even when it is the
    // file's own name, however spelled, or another hard link of it.
    return rename_without_replacing_by(system_no_replace_rename, from, to);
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

rename_outcome rename_without_replacing(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails, changing nothing, when the target exists:
    // a file or a directory, also one whose name differs only in letter case, since the file
    // system does not tell those apart. A move onto the file's own name succeeds and leaves the
    // file as it is. The wide call takes paths beyond 260 characters, which the manifest allows.
    std::array<wchar_t, wide_name_size> wide_from;
    std::array<wchar_t, wide_name_size> wide_to;
    if (!is_converted(from, wide_from) || !is_converted(to, wide_to)) return rename_outcome::failed;
    if (MoveFileExW(wide_from.data(), wide_to.data(), 0)) return rename_outcome::renamed;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? rename_outcome::taken
                                                                       : rename_outcome::failed;
}

#else
// A port adds its own branch above, built on a rename call that fails when the target exists
// (such as MoveFileExW without MOVEFILE_REPLACE_EXISTING, or renamex_np with RENAME_EXCL). A plain
// rename would replace files, so no branch falls back to one.
#error "no rename that refuses to replace an existing file is written for this platform"
#endif

}  // namespace stampix
