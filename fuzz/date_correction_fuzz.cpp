// Fuzz target of the date correction: every text of the pattern, every correction in range, with
// and without seconds, ends with the fields in calendar range and equal to plain calendar sums.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.hpp"
#include "stampix/date_correction.hpp"
#include "stampix/options.hpp"
#include "stampix/settings.hpp"

namespace {

// An input is the 19 bytes of a date-time text, the correction in seconds as four bytes (least
// significant first) and one byte whose lowest bit turns seconds on.
constexpr std::size_t text_length = fuzz::date_text_length;
constexpr std::size_t correction_at = text_length;
constexpr std::size_t flags_at = correction_at + 4;
constexpr std::size_t input_size = flags_at + 1;

constexpr std::int64_t seconds_per_day = 86400;

std::int64_t number_at(const char* text, std::size_t at, std::size_t digits) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[at + i] - '0');
    return value;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

bool is_leap(std::int64_t year) {
    return floor_mod(year, 4) == 0 && (floor_mod(year, 100) != 0 || floor_mod(year, 400) == 0);
}

int days_in_month(std::int64_t month, std::int64_t year) {
    constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return lengths[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// Days from 1 March of year 0 to the first of a month, in the proleptic Gregorian calendar.
std::int64_t days_before(std::int64_t year, std::int64_t month) {
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    return era * 146097 + year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
}

struct fields {
    std::int64_t year, month, day, hour, minute, second;
};

// The corrected moment as one count of seconds, taken apart again into a calendar date: a month
// past 12 or below 1 counts on into the next or back into the earlier years, a day past its
// month or below 1 into the next or earlier months, the time likewise.
fields expected_fields(const char* text, std::int64_t correction, bool seconds_on) {
    const std::int64_t months = number_at(text, 0, 4) * 12 + number_at(text, 5, 2) - 1;
    const std::int64_t first_of_month = days_before(floor_div(months, 12), floor_mod(months, 12) + 1);
    const std::int64_t moment = (first_of_month + number_at(text, 8, 2) - 1) * seconds_per_day +
                                number_at(text, 11, 2) * 3600 + number_at(text, 14, 2) * 60 +
                                number_at(text, 17, 2) + correction + (seconds_on ? 0 : 30);
    const std::int64_t days = floor_div(moment, seconds_per_day);
    const std::int64_t time = floor_mod(moment, seconds_per_day);

    // Back from the day count to year, month and day, counted from 1 March of year 0.
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    return {year, month, day, time / 3600, time / 60 % 60, time % 60};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != input_size) return -1;
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < 4; ++i) raw |= static_cast<std::uint32_t>(data[correction_at + i]) << (8 * i);
    std::int32_t correction = 0;
    std::memcpy(&correction, &raw, sizeof correction);
    if (correction < -stampix::correction_bound || correction > stampix::correction_bound) return -1;
    const bool seconds_on = (data[flags_at] & 1) != 0;

    const fuzz::exact_text text(data, text_length);
    if (!fuzz::is_date_pattern_at(text.c_str())) return -1;

    stampix::zone_correction_in_seconds = correction;
    stampix::include_seconds = seconds_on ? 1 : 0;
    std::int32_t year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    stampix::get_zone_corrected_date(text.c_str(), year, month, day, hour, minute, second);

    fuzz::require(second >= 0 && second <= 59, "second in 0..59");
    fuzz::require(minute >= 0 && minute <= 59, "minute in 0..59");
    fuzz::require(hour >= 0 && hour <= 23, "hour in 0..23");
    fuzz::require(month >= 1 && month <= 12, "month in 1..12");
    fuzz::require(day >= 1 && day <= days_in_month(month, year), "day within its month");

    const fields expected = expected_fields(text.c_str(), correction, seconds_on);
    fuzz::require(year == expected.year && month == expected.month && day == expected.day,
                  "the date is the corrected moment's");
    fuzz::require(hour == expected.hour && minute == expected.minute && second == expected.second,
                  "the time is the corrected moment's");
    return 0;
}
