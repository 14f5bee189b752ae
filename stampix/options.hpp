// The option parser of stampix: turns the option arguments into the settings.
#pragma once

#include <cstdint>

namespace stampix {

// Largest size, in seconds, of one correction and of the sum of all corrections; it leaves room
// within 32 bits for the 99 seconds a date text can hold and 30 seconds of rounding.
constexpr std::int64_t correction_bound = 2147483518;

// What the evaluation of a correction text found, in the order in which it is tested.
enum class correction_status { fine, not_understood, minutes_over_59, seconds_over_59, out_of_range };

// Evaluates a correction text ([+-]hours[h[minutes[m[seconds[s]...]]]]) into seconds. Returns
// fine and sets seconds, or the first fault found; seconds is left alone then. Never ends the process.
correction_status parse_correction(const char* text, std::int32_t& seconds);

// Returns the first character of text that a file name cannot contain, or '\0' when there is none.
char first_forbidden_file_name_character(const char* text);

// Adds one to counter (it stays at its largest value once there) and returns the position just
// after the flag letter at letter.
const char* option_flag(const char* letter, unsigned char& counter);

// Points value at the text after the value letter at letter, up to the end of the argument
// (possibly empty), and returns the position of the end of the argument.
const char* option_string(const char* letter, const char*& value);

// Returns when the info text is acceptable; otherwise writes which character is not and ends the
// process with exit status 1.
void check_info();

// Returns the value of a correction text in seconds; writes what is wrong with it and ends the
// process with exit status 1 when it is not a valid correction.
std::int32_t TZ_in_seconds(const char* text);

// Reads the option argument arguments[0] (count arguments are left, that one included) into the
// settings. Returns 1 when it used that argument, 2 when it also used the next as the -m text,
// 0 when the argument is in error. Ends the process on a bad -m or -z value, or when the sum of
// the -z corrections grows beyond correction_bound either way.
int options(int count, char** arguments);

}  // namespace stampix
