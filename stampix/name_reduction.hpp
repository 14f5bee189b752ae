// Old-name reduction: positions inside a name part after earlier dates, camera prefix and info.
#pragma once

namespace stampix {

// Returns 1 for ",", "-", "_" and " ", else 0.
int is_date_and_time_prefix_separator(char c);

// Returns 1 for ".", else 0.
int is_date_and_time_prefix_terminator(char c);

// Returns the position after one leading date-and-time prefix of text, or text when it has none.
const char* one_date_and_time_prefix_removed(const char* text);

// Returns the position after a leading "IMG_" (when something follows it) and after every leading
// date-and-time prefix of text.
const char* all_date_and_time_prefixes_removed(const char* text);

// Returns the position just after the first "," of text, or text when it has none.
const char* info_reduced(const char* text);

}  // namespace stampix
