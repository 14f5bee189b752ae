// The date correction: splits a date-time text into fields, shifts, rounds and carries them.
#include "stampix/date_correction.hpp"

#include <cstdio>

#include "stampix/settings.hpp"

namespace stampix {

namespace {

constexpr char date_scan_template[] = "%04d%c%02d%c%02d %02d%c%02d%c%02d";

// Half a minute added before the carries rounds the time to the nearest minute.
constexpr int rounding_seconds = 30;

// The six numbers of a date-time text on their way to the date fields. The seconds are held in
// 64 bits, so that no correction a 32-bit setting can hold overflows when it is added.
struct date_numbers {
    int year, month, day, hour, minute;
    long long second;
};

// Splits the date-time text into its six numbers.
date_numbers parse_date_text(const char* text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char separator = 0;
    // The separators land in one place that nothing reads; a text from the scan always yields all
    // six numbers, so the count of converted items is not looked at.
    (void)std::sscanf(text, date_scan_template, &y, &separator, &mo, &separator, &d, &h, &separator,
                      &mi, &separator, &s);
    return {y, mo, d, h, mi, s};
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

void get_zone_corrected_date(const char* text, std::int32_t& year, std::int32_t& month,
                             std::int32_t& day, std::int32_t& hour, std::int32_t& minute,
                             std::int32_t& second) {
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
