// The date correction: splits a date-time text into fields, shifts, rounds and carries them.
#include "stampix/date_correction.hpp"

#include <cstdio>

#include "stampix/settings.hpp"

namespace stampix {

namespace {

constexpr char date_scan_template[] = "%04d%c%02d%c%02d %02d%c%02d%c%02d";

// Half a minute added before the carries rounds the time to the nearest minute.
constexpr int rounding_seconds = 30;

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
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char separator = 0;
    // The separators land in one place that nothing reads; a text from the scan always yields all
    // six numbers, so the count of converted items is not looked at.
    (void)std::sscanf(text, date_scan_template, &y, &separator, &mo, &separator, &d, &h, &separator,
                      &mi, &separator, &s);

    // Summed in 64 bits, so that no correction a 32-bit setting can hold overflows here; the first
    // two carries then leave a seconds value of 0 to 59.
    long long seconds = s + static_cast<long long>(zone_correction_in_seconds) +
                        (include_seconds ? 0 : rounding_seconds);
    while (seconds > 59) {
        seconds -= 60;
        ++mi;
    }
    while (seconds < 0) {
        seconds += 60;
        --mi;
    }
    while (mi > 59) {
        mi -= 60;
        ++h;
    }
    while (mi < 0) {
        mi += 60;
        --h;
    }
    while (h > 23) {
        h -= 24;
        ++d;
    }
    while (h < 0) {
        h += 24;
        --d;
    }

    // A month outside the year (the scan takes any two digits) is moved into it by whole years
    // before any month length is asked for: 13 is January of the next year, 00 December of the
    // year before.
    while (mo > 12) {
        mo -= 12;
        ++y;
    }
    while (mo < 1) {
        mo += 12;
        --y;
    }

    // The length taken off is that of the month being left; the one added back is that of the
    // month entered.
    while (d > month_length(mo, y)) {
        d -= month_length(mo, y);
        ++mo;
        if (mo > 12) {
            mo -= 12;
            ++y;
        }
    }
    while (d <= 0) {
        --mo;
        if (mo <= 0) {
            mo += 12;
            --y;
        }
        d += month_length(mo, y);
    }

    year = y;
    month = mo;
    day = d;
    hour = h;
    minute = mi;
    second = static_cast<int>(seconds);
}

}  // namespace stampix
