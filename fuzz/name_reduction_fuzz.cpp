// Fuzz target of the old-name reductions: each result is a tail of its argument, the repeated
// prefix removal ends, and what is removed is what the rules allow.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.hpp"
#include "stampix/name_reduction.hpp"

namespace {

using fuzz::is_digit;
bool is_run_character(char c) { return is_digit(c) || c == 'h' || c == 'm' || c == 's'; }
bool is_separator(char c) { return c == ',' || c == '-' || c == '_' || c == ' '; }

bool is_tail(const char* result, const char* text, std::size_t length) {
    return result != nullptr && result >= text && result <= text + length;
}

// One prefix: a run that begins with a digit, ended by a separator (removed too) or a "." (kept).
const char* expected_one_removed(const char* text) {
    if (!is_digit(*text)) return text;
    const char* end = text + 1;
    while (is_run_character(*end)) ++end;
    if (is_separator(*end)) return end + 1;
    if (*end == '.') return end;
    return text;
}

const char* expected_all_removed(const char* text, std::size_t length) {
    const char* position = text;
    if (length > 4 && std::strncmp(text, "IMG_", 4) == 0) position = text + 4;
    // Every step that removes something moves on, so length + 1 steps always reach the end.
    for (std::size_t step = 0; step <= length; ++step) {
        const char* next = expected_one_removed(position);
        if (next == position) return position;
        position = next;
    }
    fuzz::require(false, "the repeated removal ends");
    return position;
}

const char* expected_info_reduced(const char* text) {
    const char* comma = std::strchr(text, ',');
    return comma == nullptr ? text : comma + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::exact_text name(data, size);
    const char* text = name.c_str();
    const std::size_t length = std::strlen(text);

    const char* one = stampix::one_date_and_time_prefix_removed(text);
    fuzz::require(is_tail(one, text, length), "one removal gives a tail of its argument");
    fuzz::require(one == expected_one_removed(text), "one removal takes one run and its separator");

    const char* all = stampix::all_date_and_time_prefixes_removed(text);
    fuzz::require(is_tail(all, text, length), "all removals give a tail of their argument");
    fuzz::require(all == expected_all_removed(text, length), "all removals take the camera prefix and every run");
    fuzz::require(stampix::one_date_and_time_prefix_removed(all) == all,
                  "nothing more is removed after all removals");

    const char* info = stampix::info_reduced(text);
    fuzz::require(is_tail(info, text, length), "the info reduction gives a tail of its argument");
    fuzz::require(info == expected_info_reduced(text), "the info reduction ends after the first comma");
    // Applied in the order of the renamer: prefixes first, then the info.
    fuzz::require(is_tail(stampix::info_reduced(all), text, length), "both reductions give a tail");
    return 0;
}
