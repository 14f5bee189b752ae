// The settings of stampix: written by the option stage only, read-only from the first operand on.
#pragma once

#include <cstdint>

namespace stampix {

// Seconds added to every capture time; the sum of all -z corrections.
inline std::int32_t zone_correction_in_seconds = 0;
// Layout of date and time in a new name: 0 date then time, 1 time then date (-t), 2 date only (-d).
inline int Format = 0;
// The free text put after the date and time (-m), or nullptr for none; the empty text is a set value.
inline const char* info = nullptr;
// Counters of -M, -r and -s; a flag is on when its counter is not zero.
inline unsigned char remove_info = 0;
inline unsigned char remove_date = 0;
inline unsigned char include_seconds = 0;
// The listing command (-c), or nullptr for none (rename mode); the empty text is a set value.
inline const char* command = nullptr;

}  // namespace stampix
