// Tests of the date correction: the calendar rules, the shift and rounding, and the carries.
#include "stampix/date_correction.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include "stampix/settings_fixture.hpp"

namespace stampix {
namespace {

// Year, month, day, hour, minute, second.
using fields = std::array<std::int32_t, 6>;

// Fixture of the tests that run the whole correction. The code under test takes the shift and the
// rounding choice from globals, not arguments, so corrected sets both before each call and no case
// depends on what an earlier one left.
class DateCorrection : public settings_fixture {
protected:
    // Runs get_zone_corrected_date with the given shift in seconds and include_seconds on or off,
    // and returns the six results as one array, so that a test compares them all at once.
    static fields corrected(const char* text, std::int32_t correction, bool seconds) {
        zone_correction_in_seconds = correction;
        include_seconds = seconds ? 1 : 0;
        // Filled with values no result has, so that a field left unwritten shows.
        fields f = {-77777, -77, -77, -77, -77, -77};
        get_zone_corrected_date(text, f[0], f[1], f[2], f[3], f[4], f[5]);
        return f;
    }
};

// The calendar by other means: the month counted on from January of year, the day from the first
// of that month, and the time and shift in seconds from midnight of that day.
fields calendar_reckoning(int year, int month, int day, long long seconds) {
    using namespace std::chrono;
    // Adding months to a year_month_day changes only year and month, and the day stays 1, so the
    // date exists whatever month the text holds: month 14 of 2020 gives 2021-02-01, month 0 gives
    // 2019-12-01.
    const year_month_day first = year_month_day{std::chrono::year{year} / January / 1} + months{month - 1};
    // Counting from the first of the month makes day 0 the last day of the month before and lets
    // large days run on: for 2020:14:29, 28 days after 2021-02-01 is 2021-03-01.
    const sys_seconds moment = sys_days{first} + days{day - 1} + std::chrono::seconds{seconds};
    // floor rounds towards the past, where a truncating cast would round towards 1970. One second
    // before 1970-01-01 thus belongs to 1969-12-31 and leaves 23:59:59, so the remainder below is
    // never negative.
    const sys_days date = floor<days>(moment);
    const year_month_day ymd{date};
    const hh_mm_ss<std::chrono::seconds> time{moment - date};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

// Negative years work because the rule only compares remainders with 0, and the sign of a
// remainder does not matter there: -100 % 400 is -100, so the rule goes on to -100 % 100, which is
// 0, and the answer is 0.
TEST_F(DateCorrection, LeapYearsFollowTheGregorianRuleForEveryYear) {
    struct row {
        std::int32_t year;
        int expected;
    };
    constexpr row rows[] = {{2020, 1}, {2021, 0}, {2023, 0}, {1900, 0}, {2000, 1}, {2100, 0},
                            {2400, 1}, {0, 1},    {-1, 0},   {-4, 1},   {-100, 0}, {-400, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.year);
        EXPECT_EQ(is_leap_year(r.year), r.expected);
    }
}

TEST_F(DateCorrection, MonthLengthAddsTheLeapDayToFebruaryOnly) {
    constexpr int common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        EXPECT_EQ(month_length(month, 2021), common[month - 1]);
        EXPECT_EQ(month_length(month, 2020), common[month - 1] + (month == 2 ? 1 : 0));
    }
    struct row {
        std::int32_t year;
        int february;
    };
    // Century years take the two branches that a plain division by four would miss: 1900 stays at
    // 28 days, while 2000, divisible by 400, has 29.
    constexpr row rows[] = {{1900, 28}, {2000, 29}, {2100, 28}, {0, 29}, {-4, 29}, {-100, 28}, {-400, 29}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.year);
        EXPECT_EQ(month_length(2, r.year), r.february);
    }
}

// One case: the text, the shift in seconds, whether include_seconds is on, and the six fields
// expected in the order of the fields type.
struct correction_row {
    const char* text;
    std::int32_t correction;
    bool seconds;
    fields expected;
};

TEST_F(DateCorrection, ShiftsRoundsAndCarriesIntoTheCalendar) {
    // In the first row the seconds become 57 - 3600 + 30 = -3513. Adding 60 fifty-nine times
    // leaves 27 and takes the minute from 21 to -38, which becomes 22 with the hour at 14. The
    // second is kept as the carries leave it, not set to 0, which is why rows without seconds
    // still expect values such as 27 or 59.
    const correction_row rows[] = {
        {"2023:06:10 15:21:57", -3600, false, {2023, 6, 10, 14, 22, 27}},
        {"2023:06:10 15:21:29", 0, false, {2023, 6, 10, 15, 21, 59}},
        {"2023:06:10 15:21:30", 0, false, {2023, 6, 10, 15, 22, 0}},
        {"2023:06:10 15:21:57", 0, true, {2023, 6, 10, 15, 21, 57}},
        {"1999:12:31 23:59:45", 0, false, {2000, 1, 1, 0, 0, 15}},
        {"1999:12:31 23:59:45", 0, true, {1999, 12, 31, 23, 59, 45}},
        {"2000:01:01 00:10:00", -3600, false, {1999, 12, 31, 23, 10, 30}},
        {"2000:01:01 00:00:00", -1, true, {1999, 12, 31, 23, 59, 59}},
        {"2000:01:01 00:00:00", -31, false, {1999, 12, 31, 23, 59, 59}},
        {"2020:02:28 23:59:30", 0, false, {2020, 2, 29, 0, 0, 0}},
        {"2021:02:28 23:59:30", 0, false, {2021, 3, 1, 0, 0, 0}},
        {"2100:02:28 23:59:30", 0, false, {2100, 3, 1, 0, 0, 0}},
        {"2000:02:28 23:59:30", 0, false, {2000, 2, 29, 0, 0, 0}},
        {"2020:03:01 00:00:00", -1, true, {2020, 2, 29, 23, 59, 59}},
        {"2021:03:01 00:00:00", -1, true, {2021, 2, 28, 23, 59, 59}},
        {"2020:02:30 12:00:00", 0, false, {2020, 3, 1, 12, 0, 30}},
        {"2019:02:30 12:00:00", 0, false, {2019, 3, 2, 12, 0, 30}},
        {"2020:12:99 12:00:00", 0, false, {2021, 3, 9, 12, 0, 30}},
        {"2020:03:00 12:00:00", 0, true, {2020, 2, 29, 12, 0, 0}},
        {"2021:03:00 12:00:00", 0, true, {2021, 2, 28, 12, 0, 0}},
        {"2020:01:00 12:00:00", 0, true, {2019, 12, 31, 12, 0, 0}},
        {"2020:01:01 99:99:99", 0, false, {2020, 1, 5, 4, 41, 9}},
        {"2020:01:01 00:00:00", 2678459, true, {2020, 2, 1, 0, 0, 59}},
        {"2020:01:01 00:00:00", -2764800, true, {2019, 11, 30, 0, 0, 0}},
        {"0000:01:01 00:00:00", -1, true, {-1, 12, 31, 23, 59, 59}},
        {"2020-01:02 10-11:12", 0, true, {2020, 1, 2, 10, 11, 12}},
        {"0008:08:09 08:09:08", 0, true, {8, 8, 9, 8, 9, 8}},  // leading zeros are not octal
    };
    for (const correction_row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.text << ", correction " << r.correction
                                        << (r.seconds ? ", seconds on" : ", seconds off"));
        EXPECT_EQ(corrected(r.text, r.correction, r.seconds), r.expected);
    }
}

// Runs the same two corrections under three values of Format and expects the same fields, since
// the half minute is added on the strength of include_seconds alone.
TEST_F(DateCorrection, RoundingDependsOnIncludeSecondsOnly) {
    for (int format = 0; format <= 2; ++format) {
        SCOPED_TRACE(format);
        Format = format;
        EXPECT_EQ(corrected("1999:12:31 23:59:45", 0, false), (fields{2000, 1, 1, 0, 0, 15}));
        EXPECT_EQ(corrected("1999:12:31 23:59:45", 0, true), (fields{1999, 12, 31, 23, 59, 45}));
    }
}

// month_length indexes a table of twelve entries by month - 1, so the month has to be in range
// before the day carry asks for a length. Month 99 loses 12 eight times, giving month 3 of 2028;
// month 96 stops at 12 after seven, so December is not carried further.
TEST_F(DateCorrection, MonthOutsideTheYearMovesByWholeYears) {
    const correction_row rows[] = {
        {"2020:13:15 12:00:00", 0, true, {2021, 1, 15, 12, 0, 0}},
        {"2020:00:15 12:00:00", 0, true, {2019, 12, 15, 12, 0, 0}},
        {"2020:99:15 12:00:00", 0, true, {2028, 3, 15, 12, 0, 0}},
        {"2023:96:29 12:00:00", 0, true, {2030, 12, 29, 12, 0, 0}},
        // Then the day is carried in the month the rule gave.
        {"2020:00:00 12:00:00", 0, true, {2019, 11, 30, 12, 0, 0}},
        {"2020:13:00 12:00:00", 0, true, {2020, 12, 31, 12, 0, 0}},
        {"2020:14:29 12:00:00", 0, true, {2021, 3, 1, 12, 0, 0}},
        {"2019:98:29 12:00:00", 0, true, {2027, 3, 1, 12, 0, 0}},
        {"2020:00:99 12:00:00", 0, true, {2020, 3, 8, 12, 0, 0}},
        // The time is carried first, so a day it leaves at 0 is carried from the new month.
        {"2020:13:01 00:00:00", -1, true, {2020, 12, 31, 23, 59, 59}},
        {"2020:00:31 23:59:45", 0, false, {2020, 1, 1, 0, 0, 15}},
        {"0000:00:01 00:00:00", 0, true, {-1, 12, 1, 0, 0, 0}},
    };
    for (const correction_row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.text << ", correction " << r.correction);
        EXPECT_EQ(corrected(r.text, r.correction, r.seconds), r.expected);
    }
}

TEST_F(DateCorrection, EveryMonthAndDayOfTheTextEndsInTheCalendar) {
    char text[20];
    for (int month = 0; month <= 99; ++month) {
        for (int day = 0; day <= 99; ++day) {
            // The time 99:99:99 with the rounding is four days and 04:41:09, so these shifts move
            // the day on by two, four or six days before it is carried into the months.
            for (const std::int32_t correction : {-86400 * 2 - 1, -1, 0, 86400 * 2 + 1}) {
                // The text is 19 characters, so with its NUL it fills the 20 bytes exactly; month
                // and day must stay below 100.
                std::snprintf(text, sizeof text, "2000:%02d:%02d 99:99:99", month, day);
                SCOPED_TRACE(testing::Message() << text << ", correction " << correction);
                const fields f = corrected(text, correction, false);
                ASSERT_GE(f[1], 1);
                ASSERT_LE(f[1], 12);
                ASSERT_GE(f[2], 1);
                // The limit comes from the month and year of the result itself. The month has to
                // be checked first, because month_length accepts only 1 to 12 and a failed ASSERT
                // leaves the test before this call.
                ASSERT_LE(f[2], month_length(f[1], f[0]));
                ASSERT_GE(f[3], 0);
                ASSERT_LE(f[3], 23);
                ASSERT_GE(f[4], 0);
                ASSERT_LE(f[4], 59);
                ASSERT_GE(f[5], 0);
                ASSERT_LE(f[5], 59);
            }
        }
    }
}

TEST_F(DateCorrection, AgreesWithCalendarReckoningOnRandomTexts) {
    std::mt19937 random(19991231);
    std::uniform_int_distribution<int> year(0, 9999);
    std::uniform_int_distribution<int> two_digits(0, 99);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::int32_t> small(-86400 * 45, 86400 * 45);
    std::uniform_int_distribution<std::int32_t> large(-86400 * 800, 86400 * 800);
    char text[20];
    for (int round = 0; round < 5000; ++round) {
        const int y = year(random), mo = two_digits(random), d = two_digits(random);
        const int h = two_digits(random), mi = two_digits(random), s = two_digits(random);
        // About one case in ten takes a shift of up to 800 days either way, which carries over
        // several years; the others stay within 45 days.
        const std::int32_t correction = kind(random) == 0 ? large(random) : small(random);
        const bool seconds = kind(random) < 5;
        std::snprintf(text, sizeof text, "%04d:%02d-%02d %02d-%02d:%02d", y, mo, d, h, mi, s);
        SCOPED_TRACE(testing::Message()
                     << text << ", correction " << correction << (seconds ? ", seconds on" : ", seconds off"));
        // The clock of the text is not carried here but summed as seconds from midnight, so
        // 99:99:99 is simply 362439. The sum is the whole shift that calendar_reckoning expects,
        // with the 30 seconds added under the same condition as in the code under test.
        const long long shift = 3600LL * h + 60LL * mi + s + correction + (seconds ? 0 : 30);
        ASSERT_EQ(corrected(text, correction, seconds), calendar_reckoning(y, mo, d, shift));
    }
}

TEST_F(DateCorrection, LargestCorrectionsCarryExactly) {
    // With the 99 seconds of the first text and the 30 of the rounding, this comes to 2147483647,
    // the largest value 32 bits can hold.
    constexpr std::int32_t largest = 2147483518;
    struct row {
        const char* text;
        std::int32_t correction;
        bool seconds;
        // The clock part of text in seconds from midnight, written out by hand because only the
        // date is parsed from the text below.
        long long time_of_text;
    };
    constexpr row rows[] = {
        {"2020:01:01 99:99:99", largest, false, 99 * 3600 + 99 * 60 + 99},
        {"2020:01:01 00:00:00", -largest, true, 0},
        {"9999:12:31 23:59:59", largest, false, 23 * 3600 + 59 * 60 + 59},
        // Beyond what the option parser lets through, the sum still does not overflow.
        {"2020:01:01 99:99:99", std::numeric_limits<std::int32_t>::max(), false, 99 * 3600 + 99 * 60 + 99},
        {"2020:01:01 00:00:00", std::numeric_limits<std::int32_t>::min(), true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.text << ", correction " << r.correction);
        std::int32_t y = 0, mo = 0, d = 0;
        // %d reads decimal even after a leading zero, and the reading stops after the day. The
        // literal colons fit because the dates in these rows use no dash.
        std::sscanf(r.text, "%d:%d:%d", &y, &mo, &d);
        // time_of_text is 64 bits wide, so the sum is too, and adding the 32-bit limits to it
        // cannot overflow.
        const long long shift = r.time_of_text + r.correction + (r.seconds ? 0 : 30);
        EXPECT_EQ(corrected(r.text, r.correction, r.seconds), calendar_reckoning(y, mo, d, shift));
    }
}

}  // namespace
}  // namespace stampix

namespace stampix {
namespace {

// The numbers that a formatted scan of text by the template of the date-time pattern gives.
std::array<std::int32_t, 6> scanned_numbers(const char* text) {
    // Digits alone cannot give -1, so a number the scan did not reach shows in the comparison.
    int n[6] = {-1, -1, -1, -1, -1, -1};
    char separator = 0;
    // The ten conversions are six numbers and four separators. The widths make each number stop
    // after its four or two digits, and all separators go into one variable because their values
    // are not compared.
    EXPECT_EQ(std::sscanf(text, "%04d%c%02d%c%02d %02d%c%02d%c%02d", &n[0], &separator, &n[1], &separator, &n[2],
                          &n[3], &separator, &n[4], &separator, &n[5]),
              10);
    return {n[0], n[1], n[2], n[3], n[4], n[5]};
}

TEST(DateTextNumbers, AreWhatTheFormattedScanGives) {
    constexpr const char* edges[] = {"0000:00:00 00:00:00", "9999:99:99 99:99:99", "2023-06-10 14-21-57",
                                     "2023:06-10 14-21:57", "0001:01:01 00:00:09", "1960:01:01 00:00:10"};
    for (const char* text : edges) {
        SCOPED_TRACE(text);
        EXPECT_EQ(date_text_numbers(text), scanned_numbers(text));
    }
    // The raw output of mt19937 is fixed by the standard and is used here without a distribution,
    // so a given seed yields the same texts with every library.
    std::mt19937 random(20231);
    for (int i = 0; i < 100000; ++i) {
        char text[20] = "0000:00:00 00:00:00";
        // The loop also visits the space and the closing NUL, which match neither branch and stay,
        // so the layout of the text is kept while digits and separators vary.
        for (char& c : text) {
            if (c == '0') c = static_cast<char>('0' + random() % 10);
            else if (c == ':') c = random() % 2 ? ':' : '-';
        }
        SCOPED_TRACE(text);
        ASSERT_EQ(date_text_numbers(text), scanned_numbers(text));
    }
}

}  // namespace
}  // namespace stampix
