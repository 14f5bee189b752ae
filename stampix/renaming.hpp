// The per-file handler of stampix: scan, correct, compose the new name, list or rename.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/frame.hpp"
#include "stampix/no_replace_rename.hpp"

namespace stampix {

// Room for a new name and its terminator, so a new name has at most 1073 bytes.
constexpr std::size_t new_name_size = 1074;
using new_name_buffer = std::array<char, new_name_size>;

// The longest operand text that is processed; longer ones are passed over.
constexpr std::size_t operand_max = 1024;

// The six date fields of one capture, as the date correction leaves them.
struct date_fields {
    std::int32_t year, month, day, hour, minute, second;
};

// The separator rule of the frame, under the name that the renamer's rules use.
using frame::is_fname_separator;

// Puts c at position in a terminated text and moves the rest, terminator included, one place on.
// The buffer must have room for one more character.
void insert_char_before(char* position, char c);

// Composes into new_name the new name of operand for the capture date under the settings: the
// directory part, date and time in the layout of Format, the info text, the reduced name part.
// The name part reduced is old_name_part when given (the name the file has on disk), else the
// operand's own. Returns 1, or 0 when the new name would not fit the buffer (what it then holds is
// of no use).
int compose_new_name(const char* operand, const date_fields& date, new_name_buffer& new_name,
                     const char* old_name_part = nullptr);

// Writes the listing line of one file to out under the setting command: for a non-empty command a
// line for a shell (cmd on Windows), written only when changed, with both texts escaped for it; for an empty
// command a line for reading, always, with both texts as they are. A line for a shell is left out
// when an escaped text would not fit its buffer, which only a text longer than process lets
// through (operand text 1024 bytes, new name 1073) can make happen.
void write_listing_line(std::FILE* out, const char* operand, const char* new_name, int changed);

// Renames old_name to the name in new_name, stepping through the collision suffixes before the
// last "." of its name part. Returns 1 when a rename succeeded, or when a candidate is old_name
// itself (the file keeps that name, and nothing is renamed), new_name then holding the name the
// file has; 0 when none did, new_name then holding the last name tried. read is the file whose date
// was read: where old_name names another file by the time a fallback of the rename looks, that
// file is left alone and the search ends there.
int do_rename(const char* old_name, new_name_buffer& new_name, const file_identity& read);

// Takes one operand through the whole renamer: scans its stream and closes it, then lists or
// renames the file. A failed rename is reported on standard error.
void process(const char* name, std::FILE* stream);

}  // namespace stampix
