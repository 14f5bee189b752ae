// Fuzz target of the correction-text parser, checked against a model of its own making: the
// grammar [+-]hours[h[minutes[m[seconds, an "s" allowed after each digit]]]] written as a table of
// states and character classes, which sorts each digit into its field; the fields are then valued
// from their digit texts and judged in the order of the rules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "stampix/options.hpp"

namespace {

using stampix::correction_status;

// What a byte of the text is to the grammar.
enum character_class { sign, digit, letter_h, letter_m, letter_s, other, class_count };

character_class class_of(char c) {
    if (c == '+' || c == '-') return sign;
    if (fuzz::is_digit(c)) return digit;
    if (c == 'h') return letter_h;
    if (c == 'm') return letter_m;
    if (c == 's') return letter_s;
    return other;
}

// Where the reading stands: before anything, among the hours (a sign read counts as such), among
// the minutes, waiting for a seconds digit, just after a seconds digit (where one "s" may stand),
// or lost (the text is not understood).
enum state { at_start, in_hours, in_minutes, before_second, after_second, lost, state_count };

// Which field a digit read in a state goes into.
enum field { hours, minutes, seconds, field_count, no_field };

struct step {
    state next;
    field digit_into;
};

constexpr step lost_step = {lost, no_field};

// The grammar, one row a state, one column a character class:
//    sign                  digit              h                       m          s          other
constexpr std::array<std::array<step, class_count>, state_count> grammar = {{
    {{{in_hours, no_field}, {in_hours, hours}, {in_minutes, no_field}, lost_step, lost_step, lost_step}},
    {{lost_step, {in_hours, hours}, {in_minutes, no_field}, lost_step, lost_step, lost_step}},
    {{lost_step, {in_minutes, minutes}, lost_step, {before_second, no_field}, lost_step, lost_step}},
    {{lost_step, {after_second, seconds}, lost_step, lost_step, lost_step, lost_step}},
    {{lost_step, {after_second, seconds}, lost_step, lost_step, {before_second, no_field}, lost_step}},
    {{lost_step, lost_step, lost_step, lost_step, lost_step, lost_step}},
}};

// A field's value from its digits. One with more than 13 digits after its leading zeros counts as
// 10^13: far beyond every limit tested on it, and small enough that such hours still fit 64 bits
// in seconds.
constexpr std::size_t most_digits = 13;
constexpr std::int64_t huge = 10'000'000'000'000;

std::int64_t value_of(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    if (digits.size() - first > most_digits) return huge;
    return std::stoll(digits.substr(first));
}

struct verdict {
    correction_status status;
    std::int64_t seconds;
};

verdict expected_verdict(const char* text) {
    state now = at_start;
    bool negative = false;
    std::array<std::string, field_count> digits;
    for (const char* c = text; *c != '\0' && now != lost; ++c) {
        const step taken = grammar[now][class_of(*c)];
        if (now == at_start && class_of(*c) == sign) negative = *c == '-';
        if (taken.digit_into != no_field) digits[taken.digit_into] += *c;
        now = taken.next;
    }
    // Judged in this order: the text first, then the minutes, then the seconds, then the bound.
    if (now == lost) return {correction_status::not_understood, 0};
    const std::int64_t h = value_of(digits[hours]);
    const std::int64_t m = value_of(digits[minutes]);
    const std::int64_t s = value_of(digits[seconds]);
    if (m > 59) return {correction_status::minutes_over_59, 0};
    if (s > 59) return {correction_status::seconds_over_59, 0};
    const std::int64_t size = h * 3600 + m * 60 + s;
    if (size > stampix::correction_bound) return {correction_status::out_of_range, 0};
    return {correction_status::fine, negative ? -size : size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::exact_text text(data, size);
    constexpr std::int32_t untouched = 12345;
    std::int32_t seconds = untouched;
    const correction_status status = stampix::parse_correction(text.c_str(), seconds);

    const verdict expected = expected_verdict(text.c_str());
    fuzz::require(status == expected.status, "the verdict of the grammar");
    if (status == correction_status::fine) {
        fuzz::require(seconds == expected.seconds, "the value of the grammar");
    } else {
        fuzz::require(seconds == untouched, "a refused text leaves the value alone");
    }
    return 0;
}
