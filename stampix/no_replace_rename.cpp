// A rename that never replaces an existing file, with one branch per platform.
#include "stampix/no_replace_rename.hpp"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace stampix {

#if defined(__linux__)

namespace {

// The errors by which a file system says that its rename cannot refuse an existing target; nothing
// has changed then, and the link fallback is tried.
int is_no_replace_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ? 1 : 0;
}

}  // namespace

rename_outcome rename_by_link(const char* from, const char* to) {
    if (link(from, to) != 0) {
        // link never replaces a name, so EEXIST is the same refusal the rename gives, and it covers
        // the file's own name under any spelling. Any other error, the lack of hard links (EPERM,
        // EOPNOTSUPP, ENOSYS) included, leaves no safe way to rename here: the request is refused
        // rather than replaced by a test for the name followed by a plain rename.
        return errno == EEXIST ? rename_outcome::taken : rename_outcome::failed;
    }
    if (unlink(from) == 0) return rename_outcome::renamed;
    // The file must not keep two names: the link just made is taken away again, so that only the
    // old name is left. Should that fail too there is nothing more to try; the request still
    // counts as failed, since the old name was not given up.
    (void)unlink(to);
    return rename_outcome::failed;
}

rename_outcome rename_without_replacing(const char* from, const char* to) {
    // The refusal of an existing target happens inside the one call, so no other process can
    // create the name between a test and the rename. The target is refused even when it is the
    // file's own name, however spelled, or another hard link of it.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return rename_outcome::renamed;
    }
    const int error = errno;
    if (error == EEXIST) return rename_outcome::taken;
    if (is_no_replace_unsupported(error)) return rename_by_link(from, to);
    return rename_outcome::failed;
}

#else
// A port adds its own branch above, built on a rename call that fails when the target exists
// (such as MoveFileExW without MOVEFILE_REPLACE_EXISTING, or renamex_np with RENAME_EXCL). A plain
// rename would replace files, so no branch falls back to one.
#error "no rename that refuses to replace an existing file is written for this platform"
#endif

}  // namespace stampix
