// The fallbacks of the never-replacing rename, for POSIX file systems whose rename cannot refuse
// an existing target: a link and an unlink, or a reserved name, under the file's lock.
//
// By path no such rename is free of races, so it goes step by step:
// 0. The scan recorded the device and inode of the file whose date it read, R, through its own
//    descriptor. Every step below runs under two exclusive flocks: first the file's (step 1),
//    then the folder's that holds from and to (opened read-only without following a symbolic
//    link by its own name; where the name is one, the folder that it leads to), each tried with
//    LOCK_NB every millisecond for about a second, else the file is left alone (busy). Movers in
//    one folder so take turns for their whole sequence, and no run of ours can move a file
//    between another's look at a name and the rename or unlink that relies on it: in a chain of
//    re-datings (each file's new name the old name of the next) a run could otherwise move a
//    file that took the old name after the scan, or rename a placeholder away as its own file.
//    The file's lock comes first, so that waiting for another program's lock of one file holds
//    up no mover of the others. Under both, from must still name R (the file its descriptor
//    recorded is R and lstat(from) shows that file; a symbolic link must lead to R), or the name
//    is left alone and the file reported (swapped): a file that took the old name was not read.
// 1. The file to move, X, is recorded. from is opened without following a symbolic link and its
//    exclusive flock is taken: movers of one file take turns on its lock, so that no two of them
//    pass the checks below together (a name count and a lookup are not one step in the kernel,
//    and two movers of one file could otherwise both unlink from, the second removing whatever
//    another program had put there meanwhile). The lock is taken with LOCK_NB and tried again
//    every millisecond, a thousand times; when another program still holds it, the file is left
//    alone (busy), reported, and the run goes on. Where the file system has no locks, the descriptor
//    still records X and the steps run without the lock; where from cannot be opened (a symbolic
//    link, a file the user may not read), lstat(from) records it, also without the lock, and only
//    the link may move it (the reservation refuses it, below). A name that was free, or a
//    symbolic link, at the open and names something else by that lstat is left alone (failed):
//    the file put there meanwhile may have movers of its own that hold its lock, and moving it
//    beside them without the lock could remove what comes under the old name next.
// 2. link(from, to) never replaces a name; EEXIST is the same refusal as the rename's (taken) and
//    covers the file's own name under any spelling. Where link says the file system has no hard
//    links (EPERM, EOPNOTSUPP, ENOSYS), the name is reserved instead (below) for a file that was
//    opened, and the request is refused (failed) for one that was not. Any other error is a
//    refusal (failed) rather than a test for the name followed by a plain rename.
// 3. lstat(to) tells which file got the new name and how many names it has; when it fails,
//    nothing can be taken back safely (the name may no longer be ours), and the outcome is
//    stranded. from is given up only when that file is X and its count is what our link alone
//    makes it. Under the lock that is one more than X had when it was recorded, however many hard
//    links X has: no other mover of X links it meanwhile, so a count risen by exactly one is our
//    link, and any other count (a link or an unlink by some other program) leaves from alone.
//    Without the lock only a file of one name is moved, and only when the link gave it exactly
//    two: two movers that link it at the same moment both see three names or more once both
//    links are made, so at most one of them (the one that looked before the other linked) goes
//    on. A file with further hard links of its own is never moved without the lock.
// 4. from is unlinked only while lstat(from) still shows X: X may have been moved on meanwhile and
//    another file put under the free old name, which an unlink would remove. The count is taken
//    from step 3, not from this lstat: a lookup of from that finds X can report the count after a
//    concurrent unlink has already removed from.
// 5. When from is not unlinked, or its unlink fails, the new link is taken back (failed), but only
//    while lstat(to) still shows the file it was made for (else it is no link of ours, and
//    nothing is done) and that file has another name: a count of two or more, or from still
//    naming it (some file systems report one name however many a file has, so while from names
//    the file the count is not believed). A file whose old name was removed by someone else after
//    the link keeps the new name: for X that counts as renamed, and another file's last name is
//    never taken away (failed). When the link cannot be taken back, the outcome is stranded and
//    the search stops, so the file does not collect one more name for every candidate.
//
// The reservation (FAT and exFAT through FUSE, some network shares; rename_by_reservation runs it
// alone under the same lock) moves only a file that its descriptor recorded, locked or not (where
// the file system has no locks). A file that could not be opened (a symbolic link) is refused
// (failed) before any placeholder is made. Such a file has no lock, and EPERM from link may also
// mean that the system refuses this user a link (fs.protected_hardlinks) while another user's
// link of the same file succeeds: a reserving mover could then move it between the other mover's
// lstat(from) and its unlink of from, and that unlink would remove the file put under the old
// name meanwhile. Two unlocked reserving movers of one file are refused by the same rule. For a
// file it may move: open(to, O_CREAT | O_EXCL) refuses an existing name, a dangling symbolic link
// included, as atomically as link (EEXIST: taken, the search goes on); then, while to still names
// that empty file of ours (below) and from still names X, rename(from, to) replaces the
// placeholder; otherwise, or when the rename fails, the placeholder is removed while it is still
// ours, and the request is refused (failed). A placeholder that cannot be looked at after its
// creation, or not removed, stays as an empty file (stranded), and no further one is made.
//
// The placeholder is known by a mark: right after its creation, through its own descriptor, it is
// given a modification time drawn at random among the even seconds from 1985 to 1999, which FAT
// (two-second steps, 1980 to 2107) and exFAT keep as they are. Only a regular file of size 0 with
// the placeholder's device, mode, owner and that mark counts as ours. Its inode number must be the
// placeholder's too, except under the folder's lock: some FUSE daemons (exfat-fuse, measured) give
// a file a new inode number when another process looks its name up right after its creation, and
// under that lock no mover of ours makes a file there. A foreign file cannot pass: a file that
// another program makes or saves bears the time of its making, or of its source (an archive, a
// copy), never that second of years ago unless it was copied from the placeholder itself with its
// times; and one that it makes before the mark is given (between our create and our futimens) keeps
// its own time while the mark goes to our file. A timestamp alone could not tell files apart: it
// has the steps of the clock (a jiffy on ext4 and tmpfs, two seconds on FAT), and through FUSE
// every file of a FAT or exFAT folder has the same mode and owner. An inode number alone can be
// given again to a file made after ours was removed. Where the file system does not keep the mark,
// only the device and inode are believed.
//
// From the link (or the reservation) to the unlink (or the taking back) every signal that can be
// held is, but those of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), so no signal
// whose default is to end the program, but SIGKILL (also one that follows SIGSTOP) and those, can
// leave a file with two names, or an empty placeholder under the new name beside the photograph
// under its old one; none can lose a file.
//
// While every process that changes these names uses these functions on one view of the folder, no
// file is removed, every file keeps a name and no placeholder is left. The locks are those of the
// folder as the kernel sees it: a FUSE view of a folder (bindfs) and the folder under it are two
// folders with two locks, and a mover whose rename refuses a target by itself takes no lock at
// all, so a mover on one view can act in the gap between another's look at from and its unlink.
// What stays open against programs that rename by other means (a plain rename, a user's mv), or
// that bypass the locks:
// - Between the lstat(from) of step 4 and the unlink of from, X could be moved away from the old
//   name and another file put under it: that file would be removed.
// - Between the lstat(to) of step 5 and the unlink that takes the link back, another program could
//   move the new name away and put a file under it: that file would lose the name to, and no name
//   would be left to it if its own rename gave up its old name at the same moment. And if X's
//   other names are removed by someone else in that same window, X loses its last name.
// - Between the lstat(from) of the reservation and its rename, X could be moved away from the old
//   name and another file put under it: that file, not X, would be given the new name.
// - Between the check of the placeholder and the rename over it, another program could put a file
//   under to, which the rename would replace. An empty copy of the placeholder with its times that
//   it put under to would pass for ours.
// - Every call here finds from, to and the folder by path again: a symbolic link on the way to the
//   folder that is pointed elsewhere between two calls leads the later calls into another folder,
//   whose lock is not held.
// - The folder is opened for reading in order to lock it: in a folder that the user may write and
//   search but not read (mode 0333), every rename by these functions fails.
// - On a network file system such as NFS, lstat can answer from the client's attribute cache, so
//   that changes made by other clients may not be seen in time for any of these checks.
#include "stampix/link_fallback.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace stampix {
namespace {

// How long the fallback waits for another program to let go of the file's lock or the folder's, in
// steps short beside the moves of other runs in that folder, which hold its lock a moment each.
constexpr long lock_retry_nanoseconds = 1'000'000;
constexpr int lock_retries = 1000;
// Room for the name of the folder that holds from, and "/." after it.
constexpr std::size_t folder_name_size = PATH_MAX + 2;

// The placeholder's marks: even seconds from 1985-01-01 00:00 UTC on, up to 1999-12-31, far from
// any clock's present and inside the range of FAT's local timestamps in every time zone.
constexpr time_t first_mark = 473'385'600;
constexpr time_t mark_count = (946'684'800 - first_mark) / 2;

// The signals of a fault of the program itself, which stay free while the others are held back.
constexpr std::array<int, 6> fault_signals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

int is_same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

int is_file_read(const struct stat& status, const file_identity& read) {
    return status.st_dev == read.device && status.st_ino == read.inode ? 1 : 0;
}

// The errors by which link says that the file system has no hard links at all.
int is_without_hard_links(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS ? 1 : 0; }

// The file to move as the fallbacks recorded it before their steps.
struct recorded_file {
    struct stat status;
    int opened;         // 1 when a descriptor of from recorded it, else lstat(from) did
    int locked;         // 1 when that descriptor holds the file's lock
    int folder_locked;  // 1 when the steps hold the lock of the folder that holds from
};

// A modification time for a new placeholder, drawn from the clock, the process and the inode, so
// that two placeholders (of two runs, of two names) hardly ever share one.
time_t placeholder_mark(const struct stat& created) {
    timespec clock{};
    clock_gettime(CLOCK_REALTIME, &clock);
    unsigned long long mixed =
        static_cast<unsigned long long>(clock.tv_nsec) ^ (static_cast<unsigned long long>(clock.tv_sec) << 30) ^
        (static_cast<unsigned long long>(getpid()) << 40) ^ static_cast<unsigned long long>(created.st_ino);
    // The finishing steps of splitmix64, so that every input bit moves about half of the output.
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    mixed ^= mixed >> 31;
    return first_mark + 2 * static_cast<time_t>(mixed % static_cast<unsigned long long>(mark_count));
}

// The placeholder as it was made: its status, read after the mark was given, and whether the file
// system kept that mark.
struct placeholder_made {
    struct stat status;
    int marked;
};

// Gives the placeholder that descriptor holds its mark and records it in made. Returns 1, or 0 when
// the placeholder cannot even be looked at.
int record_placeholder(int descriptor, placeholder_made& made) {
    struct stat created {};
    if (fstat(descriptor, &created) != 0) return 0;
    const time_t mark = placeholder_mark(created);
    const timespec times[2] = {{mark, 0}, {mark, 0}};
    const int given = futimens(descriptor, times) == 0;
    if (fstat(descriptor, &made.status) != 0) return 0;
    made.marked = given && made.status.st_mtime == mark ? 1 : 0;
    return 1;
}

// Whether now, a look at the new name, shows the placeholder made: an empty regular file that bears
// its mark, under the inode it was made with or, under the folder's lock, another (a FUSE daemon
// may number it anew when another process looks its name up). Without the mark, only the same
// device and inode count.
int is_placeholder(const struct stat& now, const placeholder_made& made, int folder_locked) {
    if (!S_ISREG(now.st_mode) || now.st_size != 0) return 0;
    if (!made.marked) return is_same_file(now, made.status);
    const struct stat& mark = made.status;
    const int is_marked = now.st_dev == mark.st_dev && now.st_mode == mark.st_mode && now.st_uid == mark.st_uid &&
                          now.st_mtime == mark.st_mtime;
    return is_marked && (folder_locked || now.st_ino == mark.st_ino) ? 1 : 0;
}

// Holds back every signal that can be held but those of a fault, for the steps that give a file
// its new name and take away its old one, so that no signal whose default is to end the program
// (SIGINT, SIGTERM, SIGUSR1, SIGALRM, ...) can end the run between the two. SIGKILL cannot be held
// back, nor can SIGSTOP: a kill in that window, also one of a stopped run, can still leave a file
// with both names, or an empty placeholder under the new name.
class stop_signals_held {
public:
    stop_signals_held() {
        sigset_t held;
        sigfillset(&held);
        // A fault held back while it happens ends the program all the same, or leaves it looping
        // on the faulting step, and a held SIGTRAP keeps a debugger out.
        for (const int fault : fault_signals) sigdelset(&held, fault);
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
    placeholder_made made{};
    const int known = record_placeholder(placeholder, made);
    close(placeholder);
    if (!known) return rename_outcome::stranded;
    if (after_reservation != nullptr) after_reservation(from, to);
    // The placeholder is ours while to names that empty file; only then is it replaced or removed.
    const auto is_placeholder_ours = [&] {
        struct stat now {};
        return lstat(to, &now) == 0 && is_placeholder(now, made, file.folder_locked);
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

// Opens the folder that holds name: the part of name before its last "/", "/" for a name right
// below the root, "." for a name without a "/". The folder is opened read-only without following
// a symbolic link by its own name; where its name is one, the folder that the link leads to is
// opened instead, since that is the folder where every later call finds from and to. Returns the
// descriptor, or -1.
int folder_opened(const char* name) {
    std::array<char, folder_name_size> folder{};
    const char* const slash = std::strrchr(name, '/');
    const std::size_t length = slash == nullptr ? 1 : slash == name ? 1 : static_cast<std::size_t>(slash - name);
    if (length + 3 > folder.size()) return -1;
    if (slash == nullptr) {
        folder[0] = '.';
    } else {
        std::memcpy(folder.data(), name, length);
    }
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int descriptor = open(folder.data(), flags);
    // Linux says ENOTDIR, not ELOOP, for a symbolic link opened with O_DIRECTORY and O_NOFOLLOW.
    if (descriptor < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        std::memcpy(folder.data() + length, "/.", 3);
        descriptor = open(folder.data(), flags);
    }
    return descriptor;
}

// Whether from, by which file was recorded, still names the file whose date was read: the file
// that the descriptor recorded is that one and from names it now; a symbolic link, which cannot
// be opened, leads to it.
int is_still_the_file_read(const char* from, const recorded_file& file, const file_identity& read) {
    struct stat now {};
    if (!file.opened) return stat(from, &now) == 0 && is_file_read(now, read);
    return lstat(from, &now) == 0 && is_same_file(now, file.status) && is_file_read(file.status, read);
}

// Records the file that from names, checks that it is the file read, and runs steps for it, given
// that record, all under the lock of the folder. descriptor is from opened, or -1 with open_error
// the cause; locked says whether it holds the file's lock.
template <typename Steps>
rename_outcome run_in_locked_folder(const char* from, const file_identity& read, int descriptor, int open_error,
                                    int locked, Steps steps) {
    // Movers in one folder take turns on its lock for their whole sequence, so that no other run
    // of ours can move a file between the check of what from names and the rename or unlink that
    // relies on it, as two runs of a chain of re-datings (each new name the old name of the next
    // file) otherwise could. The file's lock is taken first: a wait for another program's lock of
    // one file holds up no mover of the others.
    const int folder = folder_opened(from);
    if (folder < 0) return rename_outcome::failed;
    rename_outcome outcome = rename_outcome::busy;
    const int folder_locked = take_lock(folder);
    if (folder_locked != 0) {
        recorded_file file{};
        file.opened = descriptor >= 0 ? 1 : 0;
        file.locked = locked > 0 ? 1 : 0;
        file.folder_locked = folder_locked > 0 ? 1 : 0;
        if ((file.opened ? fstat(descriptor, &file.status) : lstat(from, &file.status)) != 0) {
            outcome = rename_outcome::failed;
        } else if (!file.opened &&
                   (open_error == ENOENT || (open_error == ELOOP && !S_ISLNK(file.status.st_mode)))) {
            // The name was free, or a symbolic link, at the open and names something else now. A
            // file put there meanwhile is left alone: its other movers hold its lock, and moving
            // it without the lock beside them could remove what comes under the old name next.
            outcome = rename_outcome::failed;
        } else if (struct stat now{}; lstat(from, &now) != 0) {
            // The name is free now: nothing is there to move, as for the system's own rename.
            outcome = rename_outcome::failed;
        } else if (!is_still_the_file_read(from, file, read)) {
            // Another file has the old name now: its date was not read, and it is left alone.
            outcome = rename_outcome::swapped;
        } else {
            outcome = steps(file);
        }
    }
    close(folder);
    return outcome;
}

// Runs steps for the file that from names while holding the file's lock and its folder's.
template <typename Steps>
rename_outcome run_under_lock(const char* from, const file_identity& read, Steps steps) {
    // Calls that move the same file take turns on a lock of that file, so that no two of them can
    // pass the checks together: a name count and a lookup are not one step in the kernel, and two
    // movers of one file (in two folders, by two hard links) could otherwise both unlink from, the
    // second removing whatever another program had put there meanwhile. Where the file cannot be
    // opened or locked (a symbolic link, a file system without locks) the steps run without the
    // lock; where another program holds it for longer than the wait, the file is left alone.
    const int descriptor = open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int open_error = descriptor < 0 ? errno : 0;
    const int locked = descriptor >= 0 ? take_lock(descriptor) : -1;
    const rename_outcome outcome = locked == 0
                                       ? rename_outcome::busy
                                       : run_in_locked_folder(from, read, descriptor, open_error, locked, steps);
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
// open to other programs are told at the top of this file.
rename_outcome rename_by_link(const char* from, const char* to, const file_identity& read) {
    return run_under_lock(from, read, [&](const recorded_file& file) { return link_then_unlink(from, to, file); });
}

// The placeholder is made with O_EXCL, which refuses an existing name, a dangling symbolic link
// included, in one step; processes that all rename through these functions replace nothing.
rename_outcome rename_by_reservation(const char* from, const char* to, const file_identity& read) {
    return rename_by_reservation_with(from, to, read, nullptr);
}

rename_outcome rename_by_reservation_with(const char* from, const char* to, const file_identity& read,
                                          void (*after_reservation)(const char* from, const char* to)) {
    return run_under_lock(from, read, [&](const recorded_file& file) {
        return reserve_then_rename(from, to, file, after_reservation);
    });
}

}  // namespace stampix
