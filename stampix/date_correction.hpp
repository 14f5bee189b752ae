// The date correction: turns a date-time text into calendar fields, shifted and rounded.
#pragma once

#include <array>
#include <cstdint>

namespace stampix {

// Returns 1 for a leap year of the Gregorian rule, for every integer year, else 0.
int is_leap_year(std::int32_t year);

// Returns the number of days of month (1 to 12) in year.
int month_length(std::int32_t month, std::int32_t year);

// Returns the six numbers of a date-time text of the scan's pattern (YYYY:MM:DD HH:MM:SS, each ":"
// possibly a "-"), in the order year, month, day, hour, minute, second, as they stand.
std::array<std::int32_t, 6> date_text_numbers(const char* text);

// Parses the 19-character date-time text, adds zone_correction_in_seconds and, unless
// include_seconds is on, 30 seconds, and carries the result into the six fields; after the clock
// carries and before the day carries, a month outside 1 to 12 is moved into the year by whole
// years. Overwrites all six fields.
void get_zone_corrected_date(const char* text, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                             std::int32_t& hour, std::int32_t& minute, std::int32_t& second);

}  // namespace stampix
