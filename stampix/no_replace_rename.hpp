// A rename that never replaces an existing file: the one platform call behind the collision search.
#pragma once

namespace stampix {

// What one rename request gave.
enum class rename_outcome {
    renamed,  // the file now has the new name
    taken,    // a file of the new name exists (or it is the file's own name); nothing changed
    failed,   // refused for another cause; nothing changed
};

// Renames from to to unless a file named to exists, in one step that no other process can slip
// between. Never replaces a file.
rename_outcome rename_without_replacing(const char* from, const char* to);

// The fallback of rename_without_replacing for file systems whose rename cannot refuse a target:
// links to to, which never replaces a file, then unlinks from; when that unlink fails, the new
// link is removed again and the result is failed.
rename_outcome rename_by_link(const char* from, const char* to);

}  // namespace stampix
