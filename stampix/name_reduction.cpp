// Old-name reduction: moves the start of a name part past earlier dates, a camera prefix and info.
#include "stampix/name_reduction.hpp"

namespace stampix {

namespace {

constexpr char camera_prefix[] = "IMG_";
constexpr char info_end = ',';

// Compared as plain bytes, so no locale can make a byte of 128 or more a digit.
int is_digit(char c) { return c >= '0' && c <= '9' ? 1 : 0; }

int is_date_and_time_prefix_character(char c) { return is_digit(c) || c == 'h' || c == 'm' || c == 's' ? 1 : 0; }

// The comparison stops at the first byte that differs, so a text shorter than the prefix is never
// read past its terminator.
const char* after_prefix(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (*text != *prefix) return nullptr;
    }
    return text;
}

}  // namespace

int is_date_and_time_prefix_separator(char c) { return c == ',' || c == '-' || c == '_' || c == ' ' ? 1 : 0; }

int is_date_and_time_prefix_terminator(char c) { return c == '.' ? 1 : 0; }

const char* one_date_and_time_prefix_removed(const char* text) {
    if (!is_digit(text[0])) return text;
    const char* end = text + 1;
    while (is_date_and_time_prefix_character(*end)) ++end;
    if (is_date_and_time_prefix_separator(*end)) return end + 1;
    // The "." stays, so that it joins the reduced name to the new date without a comma.
    if (is_date_and_time_prefix_terminator(*end)) return end;
    return text;
}

const char* all_date_and_time_prefixes_removed(const char* text) {
    // Tested once, here: an "IMG_" that comes to the front after a date was removed stays. A bare
    // "IMG_" is kept whole, so that a name part is never reduced to nothing by the prefix alone.
    const char* position = text;
    const char* after_camera_prefix = after_prefix(text, camera_prefix);
    if (after_camera_prefix != nullptr && *after_camera_prefix != '\0') {
        position = after_camera_prefix;
    }

    // Each step that removes something moves on by at least one byte and stops at a "." it kept,
    // so the loop ends within the length of the text.
    for (;;) {
        const char* next = one_date_and_time_prefix_removed(position);
        if (next == position) return position;
        position = next;
    }
}

const char* info_reduced(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == info_end) return c + 1;
    }
    return text;
}

}  // namespace stampix
