// The option parser of stampix: option letters, the -m text check and the -z correction texts.
#include "stampix/options.hpp"

#include <cstring>
#include <limits>

#include "frame/frame.hpp"
#include "stampix/settings.hpp"

namespace stampix {
namespace {

constexpr char not_understood_format[] = "%s: do not understand TZ correction %s\n";
constexpr char minutes_over_59_format[] = "%s: minutes > 59 in TZ correction %s\n";
constexpr char seconds_over_59_format[] = "%s: seconds > 59 in TZ correction %s\n";
constexpr char out_of_range_format[] = "%s: TZ correction out of range %s\n";
constexpr char forbidden_character_format[] = "file name cannot contain %c\n";

constexpr char file_name_forbidden_characters[] = "\\/:*?\"<>|";

// A number past this is beyond every limit tested on it, so further digits are not taken in; that
// keeps the whole evaluation of a correction inside 64 bits, however many digits it has.
constexpr std::int64_t number_cap = 1'000'000'000'000;

constexpr int seconds_per_minute = 60;
constexpr int minutes_per_hour = 60;
constexpr std::int64_t largest_minutes = 59;
constexpr std::int64_t largest_seconds = 59;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void take_digit(std::int64_t& number, char digit) {
    if (number <= number_cap) number = number * 10 + (digit - '0');
}

// Reads the digits at c into number and returns the position after them.
const char* read_number(const char* c, std::int64_t& number) {
    while (is_digit(*c)) take_digit(number, *c++);
    return c;
}

bool is_within_correction_bound(std::int64_t seconds) {
    return seconds >= -correction_bound && seconds <= correction_bound;
}

[[noreturn]] void exit_with_correction_message(const char* format, const char* correction) {
    frame::exit_with_error(format, frame::progname, correction);
}

const char* correction_message_format(correction_status status) {
    switch (status) {
    case correction_status::not_understood:
        return not_understood_format;
    case correction_status::minutes_over_59:
        return minutes_over_59_format;
    case correction_status::seconds_over_59:
        return seconds_over_59_format;
    default:
        return out_of_range_format;
    }
}

// Adds the value of a -z correction text to the sum of all corrections. A sum beyond the bound
// ends the run like a bad correction, so the date correction always gets one it can add safely.
void add_zone_correction(const char* correction) {
    const std::int64_t sum = static_cast<std::int64_t>(zone_correction_in_seconds) + TZ_in_seconds(correction);
    if (!is_within_correction_bound(sum)) exit_with_correction_message(out_of_range_format, correction);
    zone_correction_in_seconds = static_cast<std::int32_t>(sum);
}

}  // namespace

correction_status parse_correction(const char* text, std::int32_t& seconds) {
    const char* c = text;
    std::int64_t sign = 1;
    if (*c == '+') {
        ++c;
    } else if (*c == '-') {
        sign = -1;
        ++c;
    }
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t secs = 0;
    c = read_number(c, hours);
    if (*c == 'h') {
        c = read_number(c + 1, minutes);
        if (*c == 'm') {
            ++c;
            // One "s" may follow each digit of the seconds, so "1s2s" reads as 12.
            while (is_digit(*c)) {
                take_digit(secs, *c++);
                if (*c == 's') ++c;
            }
        }
    }

    // Leftover text is reported before the minutes, and the minutes before the seconds. The bound
    // is tested last, so that a text with huge numbers still gets the message of the first three
    // tests that it fails.
    if (*c != '\0') return correction_status::not_understood;
    if (minutes > largest_minutes) return correction_status::minutes_over_59;
    if (secs > largest_seconds) return correction_status::seconds_over_59;
    const std::int64_t value = sign * ((hours * minutes_per_hour + minutes) * seconds_per_minute + secs);
    if (!is_within_correction_bound(value)) return correction_status::out_of_range;
    seconds = static_cast<std::int32_t>(value);
    return correction_status::fine;
}

char first_forbidden_file_name_character(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (std::strchr(file_name_forbidden_characters, *c) != nullptr) return *c;
    }
    return '\0';
}

const char* option_flag(const char* letter, unsigned char& counter) {
    // A counter that wrapped round to 0 would turn the flag off again after 256 letters.
    if (counter != std::numeric_limits<unsigned char>::max()) ++counter;
    return letter + 1;
}

const char* option_string(const char* letter, const char*& value) {
    value = letter + 1;
    return value + std::strlen(value);
}

void check_info() {
    const char forbidden = first_forbidden_file_name_character(info);
    if (forbidden != '\0') frame::exit_with_error(forbidden_character_format, forbidden);
}

std::int32_t TZ_in_seconds(const char* text) {
    std::int32_t seconds = 0;
    const correction_status status = parse_correction(text, seconds);
    if (status != correction_status::fine) {
        exit_with_correction_message(correction_message_format(status), text);
    }
    return seconds;
}

int options(int count, char** arguments) {
    const char* c = arguments[0] + 1;
    while (*c != '\0') {
        switch (*c) {
        case 'M':
            c = option_flag(c, remove_info);
            break;
        case 'r':
            c = option_flag(c, remove_date);
            break;
        case 's':
            c = option_flag(c, include_seconds);
            break;
        case 't':
            Format = 1;
            ++c;
            break;
        case 'd':
            Format = 2;
            ++c;
            break;
        case 'c':
            c = option_string(c, command);
            break;
        case 'z': {
            const char* correction = nullptr;
            c = option_string(c, correction);
            add_zone_correction(correction);
            break;
        }
        case 'm':
            if (c[1] != '\0') {
                c = option_string(c, info);
                check_info();
                break;
            }
            // A lone m takes the next argument whole, whatever it looks like.
            if (count < 2) return 0;
            info = arguments[1];
            check_info();
            return 2;
        default:
            return 0;
        }
    }
    return 1;
}

}  // namespace stampix
