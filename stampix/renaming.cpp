// The per-file handler of stampix: from an open photograph to its new name, listed or applied.
#include "stampix/renaming.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "frame/frame.hpp"
#include "frame/output.hpp"
#include "frame/platform.hpp"
#include "stampix/capture_date.hpp"
#include "stampix/date_correction.hpp"
#include "stampix/listing_record.hpp"
#include "stampix/name_reduction.hpp"
#include "stampix/no_replace_rename.hpp"
#include "stampix/settings.hpp"
#include "stampix/shell_text.hpp"
#include "stampix/summary.hpp"

namespace stampix {
namespace {

// The pieces of a new name: year-month-day, hour "h" minute, and "m" second "s" when seconds are
// shown; the year has at least 4 digits, the other fields at least 2.
constexpr std::size_t year_digits = 4;
constexpr std::size_t field_digits = 2;
constexpr char between_date_items[] = "-";
constexpr char after_hour[] = "h";
constexpr char before_second[] = "m";
constexpr char after_second[] = "s";
constexpr char between_date_and_time[] = ",";
constexpr char before_info[] = ",";
constexpr char before_name_part[] = ",";

constexpr char changed_arrow[] = "=> ";
constexpr char unchanged_arrow[] = "= ";
constexpr char shell_quote[] = "\"";
// The escaped texts of a listing line for a shell, for the longest operand text and new name.
constexpr std::size_t shell_operand_size = shell_text_size(operand_max);
constexpr std::size_t shell_new_name_size = shell_text_size(new_name_size - 1);
static_assert(shell_operand_size == 2563 && shell_new_name_size == 2686);

constexpr char rename_failed_format[] = "renaming \"%s\" to \"%s\" failed\n";
constexpr char suffix_characters[] = "123456789abcdefghijklmnopqrstuvwxyz";
constexpr char suffix_mark = '_';
constexpr std::size_t suffix_width = 2;

constexpr std::int32_t last_passed_over_year = 1959;

// The new name is put together piece by piece with append_bytes and append_number rather than
// by formatted printing: composing it is a large part of what a listed file costs beside its read.

// Appends value in decimal, filled with zeros on the left to at least digits characters, a minus
// sign counted among them: the text that "%04d" or "%02d" makes of it.
int append_number(new_name_buffer& new_name, std::size_t& length, std::int32_t value, std::size_t digits) {
    // The usual field: two digits from 00 to 99.
    if (digits == field_digits && value >= 0 && value < 100) {
        const char two[] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
        return append_bytes(new_name, length, {two, sizeof two});
    }
    // Room for the 10 digits and the sign of any 32-bit value; the fill to digits (4 for a year, 2
    // otherwise) always fits in it.
    char text[11];
    if (digits > sizeof text) return 0;
    char* const end = text + sizeof text;
    char* first = end;
    // Taken as unsigned, so that the lowest value has a magnitude too.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t sign = value < 0 ? 1 : 0;
    while (static_cast<std::size_t>(end - first) + sign < digits) *--first = '0';
    if (sign != 0) *--first = '-';
    return append_bytes(new_name, length, {first, static_cast<std::size_t>(end - first)});
}

int append_date(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    return append_number(new_name, length, date.year, year_digits) &&
           append_bytes(new_name, length, between_date_items) &&
           append_number(new_name, length, date.month, field_digits) &&
           append_bytes(new_name, length, between_date_items) &&
           append_number(new_name, length, date.day, field_digits);
}

int append_time(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    if (!append_number(new_name, length, date.hour, field_digits) || !append_bytes(new_name, length, after_hour) ||
        !append_number(new_name, length, date.minute, field_digits)) {
        return 0;
    }
    return include_seconds == 0 || (append_bytes(new_name, length, before_second) &&
                                    append_number(new_name, length, date.second, field_digits) &&
                                    append_bytes(new_name, length, after_second));
}

int append_comma(new_name_buffer& new_name, std::size_t& length) {
    return append_bytes(new_name, length, between_date_and_time);
}

int append_date_and_time(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    switch (Format) {
    case 1:
        return append_time(new_name, length, date) && append_comma(new_name, length) &&
               append_date(new_name, length, date);
    case 2:
        return append_date(new_name, length, date);
    default:
        return append_date(new_name, length, date) && append_comma(new_name, length) &&
               append_time(new_name, length, date);
    }
}

// The last "." of the name part of name, or nullptr. The search stops at the directory part, so
// that a suffix never moves the file into another directory.
char* last_dot_of_name_part(char* name) {
    for (char* c = name + std::strlen(name); c != name; --c) {
        if (is_fname_separator(c[-1])) return nullptr;
        if (c[-1] == '.') return c - 1;
    }
    return nullptr;
}

// The rename of one candidate, or in a listing its look-up: the outcome that decides whether the
// walk goes on.
using candidate_attempt = rename_outcome (*)(const char* old_name, const char* candidate,
                                             const file_identity& read);

// Steps new_name through the candidates for the file old_name: the plain new name, then the 35
// suffixes before the last "." of its name part, asking attempt for each. The old name itself
// counts as renamed without asking: the file already bears a name of its series, and renaming it
// on would only move it between suffixes on every run. Every candidate keeps the old name's
// directory part as written, so comparing the texts byte for byte is exact. read is the file whose
// date was read. Returns 1 when a candidate was renamed, new_name then holding it; 0 when none was,
// new_name then holding the last one asked for.
int walk_candidates(const char* old_name, new_name_buffer& new_name, const file_identity& read,
                    candidate_attempt attempt) {
    // A name of 1072 or 1073 bytes has no room left for the two suffix characters.
    char* const dot = std::strlen(new_name.data()) + suffix_width < new_name.size()
                          ? last_dot_of_name_part(new_name.data())
                          : nullptr;
    const char* next_suffix = suffix_characters;
    for (;;) {
        switch (std::strcmp(old_name, new_name.data()) == 0 ? rename_outcome::renamed
                                                            : attempt(old_name, new_name.data(), read)) {
        case rename_outcome::renamed:
            return 1;
        case rename_outcome::stranded:
        case rename_outcome::busy:
        case rename_outcome::swapped:
            // A file left with an extra name, held by another program or no longer under the old
            // name ends the search, and the message names that candidate.
            return 0;
        case rename_outcome::taken:
        case rename_outcome::failed:
            break;
        }
        if (dot == nullptr || *next_suffix == '\0') return 0;
        if (next_suffix == suffix_characters) {
            insert_char_before(dot, suffix_mark);
            insert_char_before(dot, suffix_mark);
        }
        dot[1] = *next_suffix++;
    }
}

// In a listing a candidate is taken as the run would find it after the lines written so far; a
// free one counts as renamed, since the run would give it.
rename_outcome listed_attempt(const char* /*old_name*/, const char* candidate, const file_identity& /*read*/) {
    return is_taken_in_listing(candidate) ? rename_outcome::taken : rename_outcome::renamed;
}

// Lists a file under the name that the run would give it, and records what that line does: the
// same walk of candidates as the rename, over the folder as the lines before left it. own_name is
// the file's path under its name on disk, which the walk compares with the candidates, as the
// rename does. When no candidate is free the line is left out, and the message of the failed
// rename is written. Returns what became of the file, for the summary.
file_outcome list_file(const char* name, const char* own_name, new_name_buffer& new_name, int changed) {
    if (changed) {
        learn_letter_case(own_name);
        if (!walk_candidates(own_name, new_name, file_identity{}, listed_attempt)) {
            frame::report_error(rename_failed_format, name, new_name.data());
            return file_outcome::failed;
        }
        changed = std::strcmp(new_name.data(), own_name) != 0;
    }
    if (changed) {
        record_name(own_name, name_state::moved_away);
        // An operand typed under another name of the file (a short name on Windows) is gone too.
        if (std::strcmp(own_name, name) != 0) record_name(name, name_state::moved_away);
        record_name(new_name.data(), name_state::given);
    }
    write_listing_line(name, new_name.data(), changed);
    return changed ? file_outcome::listed : file_outcome::already_named;
}

}  // namespace

void insert_char_before(char* position, char c) {
    std::memmove(position + 1, position, std::strlen(position) + 1);
    *position = c;
}

int compose_new_name(const char* operand, const date_fields& date, new_name_buffer& new_name,
                     const char* old_name_part) {
    const char* name_part = frame::operand_name_part(operand);
    std::size_t length = static_cast<std::size_t>(name_part - operand);
    if (old_name_part != nullptr) name_part = old_name_part;
    if (length >= new_name.size()) return 0;
    std::memcpy(new_name.data(), operand, length);
    new_name[length] = '\0';

    if (!append_date_and_time(new_name, length, date)) return 0;
    if (info != nullptr &&
        !(append_bytes(new_name, length, before_info) && append_bytes(new_name, length, info))) {
        return 0;
    }

    // Earlier dates go first, so that -M then drops the free text that followed them.
    const char* reduced = name_part;
    if (remove_date != 0) reduced = all_date_and_time_prefixes_removed(reduced);
    if (remove_info != 0) reduced = info_reduced(reduced);
    // A name part that begins with "." follows the date directly.
    if (!is_date_and_time_prefix_terminator(reduced[0]) && !append_bytes(new_name, length, before_name_part)) {
        return 0;
    }
    return append_bytes(new_name, length, reduced);
}

void write_listing_line(const char* operand, const char* new_name, int changed) {
    const char* quote = "";
    const char* arrow = "";
    char shell_operand[shell_operand_size];
    char shell_new_name[shell_new_name_size];
    // On a terminal the names are shown with "?" for control bytes; the buffers hold any name that
    // process lets through.
    char safe_operand[operand_max + 1];
    new_name_buffer safe_new_name;
    if (command[0] == '\0') {
        arrow = changed ? changed_arrow : unchanged_arrow;
        operand = frame::shown_name(stdout, operand, safe_operand, sizeof safe_operand);
        new_name = frame::shown_name(stdout, new_name, safe_new_name.data(), safe_new_name.size());
    } else {
        if (!changed) return;
        if (!escaped_for_shell(operand, shell_operand) || !escaped_for_shell(new_name, shell_new_name)) return;
        // The escaping leaves control bytes as they are, so on a terminal they are replaced in place.
        quote = shell_quote;
        operand = frame::shown_name(stdout, shell_operand, shell_operand, sizeof shell_operand);
        new_name = frame::shown_name(stdout, shell_new_name, shell_new_name, sizeof shell_new_name);
    }
    // The pieces of listing_line_format in its order, copied rather than formatted: formatting was
    // a large part of what a listed file cost beside its read.
    frame::put_output(command);
    frame::put_output(" ");
    frame::put_output(quote);
    frame::put_output(operand);
    frame::put_output(quote);
    frame::put_output(" ");
    frame::put_output(arrow);
    frame::put_output(quote);
    frame::put_output(new_name);
    frame::put_output(quote);
    frame::end_output_line();
}

int do_rename(const char* old_name, new_name_buffer& new_name, const file_identity& read) {
    return walk_candidates(old_name, new_name, read, rename_without_replacing);
}

namespace {

// The whole of process but for the count of what became of the file, which it returns.
file_outcome outcome_of_process(const char* name, frame::reader& input) {
    // Standard input has no file name; "standard input" may well name some other file.
    const bool from_standard_input = input.is_standard_input;
    // Where the file system gives the file another name than the one typed (on Windows: letter
    // case, or a short 8.3 name), the new name keeps the file's own name, and the file's path
    // under that name is the one compared with the candidates.
    const char* own_name = name;
    const char* old_name_part = frame::operand_name_part(name);
    char disk_name[frame::name_on_disk_size];
    new_name_buffer own_path;
    if (!from_standard_input) {
        const char* found = frame::name_on_disk(name, old_name_part, disk_name);
        std::size_t length = static_cast<std::size_t>(old_name_part - name);
        if (found != old_name_part && length < own_path.size()) {
            std::memcpy(own_path.data(), name, length);
            own_path[length] = '\0';
            if (append_bytes(own_path, length, found)) {
                own_name = own_path.data();
                old_name_part = found;
            }
        }
    }
    // In a listing, an earlier line moved this file away, or gave its name to another file: the
    // listing passes it over. Both names are asked, so that a file typed once by its long name and
    // once by its short one is met again.
    if (command != nullptr && !from_standard_input &&
        (recorded_state(name) != name_state::untouched ||
         (own_name != name && recorded_state(own_name) != name_state::untouched))) {
        frame::close_reader(input);
        return file_outcome::moved_by_an_earlier_line;
    }
    // The file whose date is read, so that the rename moves no other that takes its name meanwhile.
    file_identity read{};
    struct stat status {};
    const bool identified = command != nullptr || (!from_standard_input && fstat(input.descriptor, &status) == 0);
    read.device = static_cast<unsigned long long>(status.st_dev);
    read.inode = static_cast<unsigned long long>(status.st_ino);
    const char* text = date_string(input);
    frame::close_reader(input);
    if (text == nullptr) return file_outcome::no_capture_date;
    if (std::strlen(name) > operand_max) return file_outcome::operand_too_long;

    date_fields date{};
    get_zone_corrected_date(text, date.year, date.month, date.day, date.hour, date.minute, date.second);
    if (date.year <= last_passed_over_year) return file_outcome::dated_before_1960;

    new_name_buffer new_name;
    // A new name too long for the buffer can come only from a long info text; such a file is
    // passed over like one with too long an operand text.
    if (!compose_new_name(name, date, new_name, old_name_part)) return file_outcome::new_name_too_long;
    const int changed = std::strcmp(new_name.data(), own_name) != 0;

    if (command != nullptr) {
        // Standard input is never renamed, so its line shows the plain new name.
        if (from_standard_input) {
            write_listing_line(name, new_name.data(), changed);
            return changed ? file_outcome::listed : file_outcome::already_named;
        }
        return list_file(name, own_name, new_name, changed);
    }
    if (!changed) return file_outcome::already_named;
    if (!from_standard_input && identified && do_rename(own_name, new_name, read)) {
        // A candidate that is the file's own name leaves it as it was.
        return std::strcmp(new_name.data(), own_name) == 0 ? file_outcome::already_named : file_outcome::renamed;
    }
    frame::report_error(rename_failed_format, name, new_name.data());
    return file_outcome::failed;
}

}  // namespace

void process(const char* name, frame::reader& input) { count(outcome_of_process(name, input)); }

}  // namespace stampix
