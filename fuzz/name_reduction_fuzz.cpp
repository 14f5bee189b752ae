// Fuzz target of the old-name reductions, checked against a model of its own making: the prefix
// rules written as a table of states and character classes read in one pass, which marks where
// each removed prefix ends; the camera prefix and the info are plain searches.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "stampix/name_reduction.hpp"

namespace {

// What a byte is to the prefix rules; the end of the text is "other" too.
enum character_class { digit, run_letter, separator, full_stop, other, class_count };

character_class class_of(char c) {
    if (fuzz::is_digit(c)) return digit;
    if (c == 'h' || c == 'm' || c == 's') return run_letter;
    if (c == ',' || c == '-' || c == '_' || c == ' ') return separator;
    if (c == '.') return full_stop;
    return other;
}

// Before a prefix (where the reduced name may begin), or inside the run of a prefix.
enum state { before_prefix, in_run, state_count };

// What a byte does: the run goes on; a prefix ends and the reduced name begins after this byte (a
// separator, removed with the run); a prefix ends and the reduced name begins at this byte (a full
// stop, which stays and is no digit, so no prefix follows); or the reading stops, and the reduced
// name begins where the last prefix ended.
enum action { go_on, ends_after, ends_at, stop };

struct step {
    state next;
    action does;
};

constexpr step stop_step = {before_prefix, stop};

// The rules, one row a state, one column a character class:
//           digit             h, m, s        separator              full stop          other
constexpr std::array<std::array<step, class_count>, state_count> rules = {{
    {{{in_run, go_on}, stop_step, stop_step, stop_step, stop_step}},
    {{{in_run, go_on}, {in_run, go_on}, {before_prefix, ends_after}, {before_prefix, ends_at}, stop_step}},
}};

// The position after at most the given number of leading prefixes of text.
const char* after_prefixes(const char* text, std::size_t most) {
    const char* reduced = text;
    state now = before_prefix;
    std::size_t removed = 0;
    for (const char* c = text; removed < most; ++c) {
        const step taken = rules[now][class_of(*c)];
        if (taken.does == stop) break;
        if (taken.does == ends_at) return c;
        if (taken.does == ends_after) {
            reduced = c + 1;
            ++removed;
        }
        now = taken.next;
    }
    return reduced;
}

// A leading "IMG_" goes when something follows it; only at the very start of the name.
const char* after_camera_prefix(const char* text) {
    const std::string_view name(text);
    return name.size() > 4 && name.starts_with("IMG_") ? text + 4 : text;
}

const char* after_info(const char* text) {
    const std::string_view name(text);
    const std::size_t comma = name.find(',');
    return comma == std::string_view::npos ? text : text + comma + 1;
}

bool is_tail(const char* result, const char* text, std::size_t length) {
    return result != nullptr && result >= text && result <= text + length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::exact_text name(data, size);
    const char* text = name.c_str();
    const std::size_t length = std::strlen(text);
    constexpr std::size_t every = static_cast<std::size_t>(-1);

    const char* one = stampix::one_date_and_time_prefix_removed(text);
    fuzz::require(is_tail(one, text, length), "one removal gives a tail of its argument");
    fuzz::require(one == after_prefixes(text, 1), "one removal takes one run and its separator");

    const char* all = stampix::all_date_and_time_prefixes_removed(text);
    fuzz::require(is_tail(all, text, length), "all removals give a tail of their argument");
    fuzz::require(all == after_prefixes(after_camera_prefix(text), every),
                  "all removals take the camera prefix and every run");
    fuzz::require(stampix::one_date_and_time_prefix_removed(all) == all,
                  "nothing more is removed after all removals");

    const char* info = stampix::info_reduced(text);
    fuzz::require(is_tail(info, text, length), "the info reduction gives a tail of its argument");
    fuzz::require(info == after_info(text), "the info reduction ends after the first comma");
    // Applied in the order of the renamer: prefixes first, then the info.
    fuzz::require(is_tail(stampix::info_reduced(all), text, length), "both reductions give a tail");
    return 0;
}
