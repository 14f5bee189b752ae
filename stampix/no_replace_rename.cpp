// A rename that never replaces an existing file, with one branch per platform.
#include "stampix/no_replace_rename.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#elif defined(_WIN32)
#include <windows.h>

#include <array>
#include <cstddef>
#endif

namespace stampix {

// The fallbacks for file systems whose rename cannot refuse a target, built on POSIX calls alone.
#if defined(__unix__) || defined(__APPLE__)

namespace {

// How long the fallback waits for another program to let go of the file's lock, in steps.
constexpr long lock_retry_nanoseconds = 10'000'000;
constexpr int lock_retries = 100;

int is_same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

// The errors by which link says that the file system has no hard links at all.
int is_without_hard_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS ? 1 : 0; }

// The file to move as the fallbacks recorded it before their steps.
struct recorded_file {
    struct stat status;
    int opened;  // 1 when a descriptor of from recorded it, else lstat(from) did
    int locked;  // 1 when that descriptor holds the file's lock
};

// Holds back the signals by which a user or the system asks a program to stop, for the steps
// that give a file its new name and take away its old one, so that such a signal cannot end the
// run between the two. SIGKILL cannot be held back: a kill in that window can still leave a file
// with both names, or an empty placeholder under the new name.
class stop_signals_held {
public:
    stop_signals_held() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~stop_signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    stop_signals_held(const stop_signals_held&) = delete;
    stop_signals_held& operator=(const stop_signals_held&) = delete;

private:
    sigset_t before_;
};

// Takes the exclusive lock of descriptor without waiting on it for longer than about a second.
// Returns 1 when it holds the lock, 0 when another program still holds one, -1 when the file
// cannot be locked at all.
int take_lock(int descriptor) {
    for (int attempt = 0;; ++attempt) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return 1;
        if (errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (attempt == lock_retries) return 0;
        const timespec pause{0, lock_retry_nanoseconds};
        nanosleep(&pause, nullptr);
    }
}

// Takes away the link that the fallback made at to, after the old name from was not given up.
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

// Reserves the new name to with an empty file of our own, then renames file, which from names,
// over that placeholder while it still is ours. after_reservation, when given, runs right after
// the placeholder is made. A SIGKILL between the reservation and the rename leaves that empty file
// under the new name, and the photograph under its old one: never a lost file.
rename_outcome reserve_then_rename(const char* from, const char* to, const recorded_file& file,
                                   void (*after_reservation)(const char*, const char*)) {
    // Only a file that its descriptor recorded is moved this way. Without one (a symbolic link,
    // a file the user may not read) it has no lock, and its movers could meet others that take the
    // link path, whose unlink of from then could remove the file that comes under it.
    if (!file.opened) return rename_outcome::failed;
    const stop_signals_held held;
    // Creating the name is as atomic a refusal of an existing one as link is.
    const int placeholder = open(to, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_NOCTTY, 0600);
    if (placeholder < 0) return errno == EEXIST ? rename_outcome::taken : rename_outcome::failed;
    struct stat reserved {};
    const int known = fstat(placeholder, &reserved) == 0;
    close(placeholder);
    if (!known) return rename_outcome::stranded;
    if (after_reservation != nullptr) after_reservation(from, to);
    // The placeholder is ours while to names that empty file; only then is it replaced or removed.
    const auto is_placeholder_ours = [&] {
        struct stat now {};
        return lstat(to, &now) == 0 && is_same_file(now, reserved) && S_ISREG(now.st_mode) && now.st_size == 0;
    };
    struct stat old {};
    if (lstat(from, &old) == 0 && is_same_file(old, file.status) && is_placeholder_ours() &&
        rename(from, to) == 0) {
        return rename_outcome::renamed;
    }
    // A placeholder that cannot be removed stays as an empty file, and no further one is made.
    if (is_placeholder_ours() && unlink(to) != 0) return rename_outcome::stranded;
    return rename_outcome::failed;
}

// Gives file, which from names, the new name to by a link, then takes away from.
rename_outcome link_then_unlink(const char* from, const char* to, const recorded_file& file) {
    const stop_signals_held held;
    if (link(from, to) != 0) {
        if (errno == EEXIST) return rename_outcome::taken;
        return is_without_hard_links(errno) ? reserve_then_rename(from, to, file, nullptr)
                                            : rename_outcome::failed;
    }
    struct stat made {};
    // Without a look at the new name nothing can be taken back safely: it may no longer be ours,
    // and the file may keep both names.
    if (lstat(to, &made) != 0) return rename_outcome::stranded;
    const int ours = is_same_file(made, file.status);
    // Under the lock no other mover of this file links it meanwhile, so a count raised by exactly
    // one is our link, however many names the file had. Without the lock only a file that had one
    // name is moved: two calls that link it at the same moment both see three names or more.
    const nlink_t expected = file.locked ? file.status.st_nlink + 1 : 2;
    struct stat old {};
    if (ours && made.st_nlink == expected && lstat(from, &old) == 0 && is_same_file(old, made) &&
        unlink(from) == 0) {
        return rename_outcome::renamed;
    }
    return take_link_back(from, to, made, ours);
}

// Records the file that from names and runs steps for it, given that record, while holding the
// file's lock.
template <typename Steps>
rename_outcome run_under_lock(const char* from, Steps steps) {
    // Calls that move the same file take turns on a lock of that file, so that no two of them can
    // pass the checks together: a name count and a lookup are not one step in the kernel, and two
    // movers of one file could otherwise both unlink from, the second removing whatever another
    // program had put there meanwhile. Where the file cannot be opened or locked (a symbolic link,
    // a file system without locks) the steps run without the lock; where another program holds
    // it for longer than the wait, the file is left alone.
    const int descriptor = open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int open_error = descriptor < 0 ? errno : 0;
    const int locked = descriptor >= 0 ? take_lock(descriptor) : -1;
    rename_outcome outcome = rename_outcome::busy;
    if (locked != 0) {
        recorded_file file{};
        file.opened = descriptor >= 0 ? 1 : 0;
        file.locked = locked > 0 ? 1 : 0;
        if ((file.opened ? fstat(descriptor, &file.status) : lstat(from, &file.status)) != 0) {
            outcome = rename_outcome::failed;
        } else if (!file.opened &&
                   (open_error == ENOENT || (open_error == ELOOP && !S_ISLNK(file.status.st_mode)))) {
            // The name was free, or a symbolic link, at the open and names something else now. A
            // file put there meanwhile is left alone: its other movers hold its lock, and moving
            // it without the lock beside them could remove what comes under the old name next.
            outcome = rename_outcome::failed;
        } else {
            outcome = steps(file);
        }
    }
    // The descriptor stays open until the steps are done: closed before the unlink, it would let go
    // of the lock while this call's checks still stand. A FUSE daemon without hard removal gives
    // the file a hidden name at that unlink, beside its new one, and removes it when the release of
    // this descriptor reaches it, a moment after the close or the end of the process.
    if (descriptor >= 0) close(descriptor);
    return outcome;
}

}  // namespace

// By path no rename by links is free of races. This one links the new name, checks that it holds
// the file being moved and that the link raised the file's count of names by exactly one (to
// exactly two without the lock), and unlinks the old name only while it still names that file;
// otherwise it takes the new link back. Where the file system has no hard links it reserves the
// name instead, for a file that it could open. While every process that changes these names does
// it through these functions, no file is removed and every file keeps a name; the windows left
// open to other programs are told in ARCHITECTURE.md.
rename_outcome rename_by_link(const char* from, const char* to) {
    return run_under_lock(from, [&](const recorded_file& file) { return link_then_unlink(from, to, file); });
}

// The placeholder is made with O_EXCL, which refuses an existing name, a dangling symbolic link
// included, in one step; processes that all rename through these functions replace nothing.
rename_outcome rename_by_reservation(const char* from, const char* to) {
    return rename_by_reservation_with(from, to, nullptr);
}

rename_outcome rename_by_reservation_with(const char* from, const char* to,
                                          void (*after_reservation)(const char* from, const char* to)) {
    return run_under_lock(
        from, [&](const recorded_file& file) { return reserve_then_rename(from, to, file, after_reservation); });
}

#endif

// The POSIX branch: the system's own rename that refuses an existing target where there is one,
// else the fallbacks above. GENERIC_POSIX_RENAME builds on Linux what the other POSIX systems get,
// so that the tests run over the fallbacks alone.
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
