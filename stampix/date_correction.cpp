// The date correction: splits a date-time text into fields, shifts, rounds and carries them.
#include "stampix/date_correction.hpp"

#include <cstddef>

#include "stampix/settings.hpp"

namespace stampix {

namespace {

// Where each number of a date-time text stands, and how many digits it has: YYYY:MM:DD HH:MM:SS,
// each ":" possibly a "-".
struct number_place {
    std::size_t start, digits;
};
constexpr number_place number_places[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};

// Half a minute added before the carries rounds the time to the nearest minute.
constexpr int rounding_seconds = 30;

// The six numbers of a date-time text on their way to the date fields. The seconds are held in
// 64 bits, so that no correction a 32-bit setting can hold overflows when it is added.
struct date_numbers {
    int year, month, day, hour, minute;
    long long second;
};

// Returns the number of the given digits at start of text.
std::int32_t read_digits(const char* text, number_place place) {
    std::int32_t value = 0;
    for (std::size_t i = 0; i < place.digits; ++i) value = value * 10 + (text[place.start + i] - '0');
    return value;
}

// Splits the date-time text into its six numbers.
date_numbers parse_date_text(const char* text) {
    const std::array<std::int32_t, 6> n = date_text_numbers(text);
    return {n[0], n[1], n[2], n[3], n[4], n[5]};
}

// Carries the seconds into the minutes, the minutes into the hours and the hours into the days,
// leaving a second and a minute of 0 to 59 and an hour of 0 to 23.
void carry_clock(date_numbers& n) {
    while (n.second > 59) {
        n.second -= 60;
        ++n.minute;
    }
    while (n.second < 0) {
        n.second += 60;
        --n.minute;
    }
    while (n.minute > 59) {
        n.minute -= 60;
        ++n.hour;
    }
    while (n.minute < 0) {
        n.minute += 60;
        --n.hour;
    }
    while (n.hour > 23) {
        n.hour -= 24;
        ++n.day;
    }
    while (n.hour < 0) {
        n.hour += 24;
        --n.day;
    }
}

// Moves a month outside the year (the scan takes any two digits) into it by whole years, before
// any month length is asked for: 13 is January of the next year, 00 December of the year before.
void move_month_into_year(date_numbers& n) {
    while (n.month > 12) {
        n.month -= 12;
        ++n.year;
    }
    while (n.month < 1) {
        n.month += 12;
        --n.year;
    }
}

// Carries the days into the months, leaving a day within its month. The length taken off is that
// of the month being left; the one added back is that of the month entered.
void carry_days(date_numbers& n) {
    while (n.day > month_length(n.month, n.year)) {
        n.day -= month_length(n.month, n.year);
        ++n.month;
        if (n.month > 12) {
            n.month -= 12;
            ++n.year;
        }
    }
    while (n.day <= 0) {
        --n.month;
        if (n.month <= 0) {
            n.month += 12;
            --n.year;
        }
        n.day += month_length(n.month, n.year);
    }
}

}  // namespace

// The digits stand in fixed places in a text that the scan found, so reading each place gives
// exactly the numbers that a formatted scan by the template "%04d%c%02d%c%02d %02d%c%02d%c%02d"
// gives (a test compares the two), at a fraction of its cost.
std::array<std::int32_t, 6> date_text_numbers(const char* text) {
    std::array<std::int32_t, 6> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = read_digits(text, number_places[i]);
    return numbers;
}

int is_leap_year(std::int32_t year) {
    if (year % 400 == 0) return 1;
    if (year % 100 == 0) return 0;
    if (year % 4 == 0) return 1;
    return 0;
}

int month_length(std::int32_t month, std::int32_t year) {
    static constexpr int table[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return table[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

void get_zone_corrected_date(const char* text, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                             std::int32_t& hour, std::int32_t& minute, std::int32_t& second) {
    date_numbers n = parse_date_text(text);
    n.second += static_cast<long long>(zone_correction_in_seconds) + (include_seconds ? 0 : rounding_seconds);
    carry_clock(n);
    move_month_into_year(n);
    carry_days(n);
    year = n.year;
    month = n.month;
    day = n.day;
    hour = n.hour;
    minute = n.minute;
    second = static_cast<std::int32_t>(n.second);
}

}  // namespace stampix
