// Fuzz target of the correction-text parser: any text gives the verdict and value of the grammar
// [+-]hours[h[minutes[m[seconds, an "s" allowed after each digit]]]], and a value in range.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.hpp"
#include "stampix/options.hpp"

namespace {

using stampix::correction_status;

// Far beyond every limit tested, and small enough that hours of this size still fit 64 bits in
// seconds: a number stops growing here.
constexpr std::int64_t saturation = 10'000'000'000'000;

using fuzz::is_digit;

void take_digit(std::int64_t& number, char digit) {
    number = number * 10 + (digit - '0');
    if (number > saturation) number = saturation;
}

struct verdict {
    correction_status status;
    std::int64_t seconds;
};

verdict expected_verdict(const char* text) {
    const char* c = text;
    std::int64_t sign = 1;
    if (*c == '+' || *c == '-') sign = *c++ == '-' ? -1 : 1;
    std::int64_t hours = 0, minutes = 0, seconds = 0;
    while (is_digit(*c)) take_digit(hours, *c++);
    if (*c == 'h') {
        ++c;
        while (is_digit(*c)) take_digit(minutes, *c++);
        if (*c == 'm') {
            ++c;
            while (is_digit(*c)) {
                take_digit(seconds, *c++);
                if (*c == 's') ++c;
            }
        }
    }
    if (*c != '\0') return {correction_status::not_understood, 0};
    if (minutes > 59) return {correction_status::minutes_over_59, 0};
    if (seconds > 59) return {correction_status::seconds_over_59, 0};
    const std::int64_t value = sign * ((hours * 60 + minutes) * 60 + seconds);
    if (value < -stampix::correction_bound || value > stampix::correction_bound) {
        return {correction_status::out_of_range, 0};
    }
    return {correction_status::fine, value};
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
