// The per-file handler of stampix: from an open photograph to its new name, listed or applied.
#include "stampix/renaming.hpp"

#include <cstring>

#include "stampix/capture_date.hpp"
#include "stampix/date_correction.hpp"
#include "stampix/name_reduction.hpp"
#include "stampix/no_replace_rename.hpp"
#include "stampix/settings.hpp"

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

constexpr char listing_line_format[] = "%s %s%s%s %s%s%s%s\n";
constexpr char changed_arrow[] = "=> ";
constexpr char unchanged_arrow[] = "= ";
constexpr char shell_quote[] = "\"";
// Inside double quotes a shell still gives these four their meaning; a backslash takes it away.
constexpr char shell_special_characters[] = "\"\\$`";
// Written before such a backslash when it follows a byte of 128 or more: it closes the quotes and
// opens them again, so that the backslash cannot be read as the last byte of that character.
constexpr char quotes_closed_and_reopened[] = "\"\"";
constexpr char shell_escape = '\\';
// Written before a text that begins with "-", so that the command takes it as a name, not an option.
constexpr char option_guard[] = "./";

// The room that a text of length bytes takes once escaped for the shell, terminator included. A
// special character costs one byte more for its backslash, and two more for the quotes when it
// follows a byte of 128 or more. That byte is no special character and costs nothing, so such a
// pair of bytes becomes at most 5 bytes, and every other byte at most 2: 5 bytes for every 2 of
// the text, rounded up. The option guard comes on top (the text then begins with its "-", which
// costs nothing, so the bound is a little generous): 2563 bytes for an operand text of 1024,
// 2686 for a new name of 1073.
constexpr std::size_t shell_text_size(std::size_t length) {
    return sizeof option_guard - 1 + (5 * length + 1) / 2 + 1;
}
constexpr std::size_t shell_operand_size = shell_text_size(operand_max);
constexpr std::size_t shell_new_name_size = shell_text_size(new_name_size - 1);
static_assert(shell_operand_size == 2563 && shell_new_name_size == 2686);

constexpr char rename_failed_format[] = "renaming \"%s\" to \"%s\" failed\n";
constexpr char suffix_characters[] = "123456789abcdefghijklmnopqrstuvwxyz";
constexpr char suffix_mark = '_';
constexpr std::size_t suffix_width = 2;

constexpr std::int32_t last_passed_over_year = 1959;

// The new name is put together piece by piece with the two appenders below rather than by
// formatted printing: composing it is a large part of what a listed file costs beside its read.

// Appends text at position length of new_name and moves length on. Returns 0, and leaves length
// as it was, when the text with its terminator does not fit.
int text_appended(new_name_buffer& new_name, std::size_t& length, const char* text) {
    const std::size_t text_length = std::strlen(text);
    if (text_length >= new_name.size() - length) return 0;
    std::memcpy(new_name.data() + length, text, text_length + 1);
    length += text_length;
    return 1;
}

// Appends value in decimal, filled with zeros on the left to at least digits characters, a minus
// sign counted among them: the text that "%04d" or "%02d" makes of it.
int number_appended(new_name_buffer& new_name, std::size_t& length, std::int32_t value,
                    std::size_t digits) {
    // Room for the 10 digits and the sign of any 32-bit value, and the terminator; the fill to
    // digits (4 for a year, 2 otherwise) always fits in it.
    char text[12];
    if (digits > sizeof text - 1) return 0;
    char* const end = text + sizeof text - 1;
    char* first = end;
    *end = '\0';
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
    return text_appended(new_name, length, first);
}

int date_appended(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    return number_appended(new_name, length, date.year, year_digits) &&
           text_appended(new_name, length, between_date_items) &&
           number_appended(new_name, length, date.month, field_digits) &&
           text_appended(new_name, length, between_date_items) &&
           number_appended(new_name, length, date.day, field_digits);
}

int time_appended(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    if (!number_appended(new_name, length, date.hour, field_digits) ||
        !text_appended(new_name, length, after_hour) ||
        !number_appended(new_name, length, date.minute, field_digits)) {
        return 0;
    }
    return include_seconds == 0 || (text_appended(new_name, length, before_second) &&
                                    number_appended(new_name, length, date.second, field_digits) &&
                                    text_appended(new_name, length, after_second));
}

int comma_appended(new_name_buffer& new_name, std::size_t& length) {
    return text_appended(new_name, length, between_date_and_time);
}

int date_and_time_appended(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    switch (Format) {
    case 1:
        return time_appended(new_name, length, date) && comma_appended(new_name, length) &&
               date_appended(new_name, length, date);
    case 2:
        return date_appended(new_name, length, date);
    default:
        return date_appended(new_name, length, date) && comma_appended(new_name, length) &&
               time_appended(new_name, length, date);
    }
}

const char* name_part_of(const char* operand) {
    const char* name_part = operand + std::strlen(operand);
    while (name_part != operand && !is_fname_separator(name_part[-1])) --name_part;
    return name_part;
}

// Appends count bytes to the text of length bytes in out, which holds size bytes. Returns 0, and
// leaves length as it was, when they and the terminator do not fit.
int bytes_appended(char* out, std::size_t size, std::size_t& length, const char* bytes, std::size_t count) {
    if (count >= size - length) return 0;
    std::memcpy(out + length, bytes, count);
    length += count;
    return 1;
}

#if defined(_WIN32)

// Writes text into out, of size bytes, as it goes inside the double quotes of a line of a batch
// file that cmd runs: there only "%" keeps a meaning, and "%%" stands for it. A backslash is the
// path separator, and a name cannot hold '"'; cmd's commands take their options after "/", so a
// leading "-" needs nothing. Returns 0 when the result does not fit.
int escaped_for_shell(const char* text, char* out, std::size_t size) {
    std::size_t length = 0;
    if (size == 0) return 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '%' && !bytes_appended(out, size, length, c, 1)) return 0;
        if (!bytes_appended(out, size, length, c, 1)) return 0;
    }
    out[length] = '\0';
    return 1;
}

#else

// Writes text into out, of size bytes, as it goes inside the double quotes of a line that a shell
// runs: "./" in front of a leading "-", and a backslash before each special character. Returns 0
// when the result does not fit.
//
// Where the locale's charset has characters of several bytes, a shell reads the bytes as
// characters. Among the charsets that glibc makes locales of, BIG5, BIG5-HKSCS, GBK, GB18030,
// SHIFT_JIS, SHIFT_JISX0213, WINDOWS-31J and JOHAB have characters whose second byte is "\" or
// "`"; after a first byte of 128 or more, the backslash written here would be read as the end of
// that character, and the special character after it would keep its meaning. In every one of
// those charsets a byte below 128 continues a character only directly after a byte of 128 or
// more, and '"' never continues one. So before a backslash that would follow such a byte, the
// quotes are closed and opened again: each backslash written then follows a '"' or a byte below
// 128 that ends a character or stands alone, begins a character of its own, and takes the meaning
// of the special character after it, in any of those locales. The bytes that the command gets are
// the bytes of the text, also when a character of the text is cut in two by the quotes. A text
// without special characters, as every UTF-8 name without them, is written as it is.
int escaped_for_shell(const char* text, char* out, std::size_t size) {
    std::size_t length = 0;
    if (size == 0) return 0;
    if (text[0] == '-' && !bytes_appended(out, size, length, option_guard, sizeof option_guard - 1)) {
        return 0;
    }
    unsigned char previous = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (std::strchr(shell_special_characters, *c) != nullptr) {
            if (previous >= 0x80 && !bytes_appended(out, size, length, quotes_closed_and_reopened,
                                                    sizeof quotes_closed_and_reopened - 1)) {
                return 0;
            }
            if (!bytes_appended(out, size, length, &shell_escape, 1)) return 0;
        }
        if (!bytes_appended(out, size, length, c, 1)) return 0;
        previous = static_cast<unsigned char>(*c);
    }
    out[length] = '\0';
    return 1;
}

#endif

// The last "." of the name part of name, or nullptr. The search stops at the directory part, so
// that a suffix never moves the file into another directory.
char* last_dot_of_name_part(char* name) {
    for (char* c = name + std::strlen(name); c != name; --c) {
        if (is_fname_separator(c[-1])) return nullptr;
        if (c[-1] == '.') return c - 1;
    }
    return nullptr;
}

// Whether the search of do_rename is over: 1 after a rename, or when the candidate is the old name
// itself (the file already bears a name of its series, and renaming it on would only move it
// between suffixes on every run), -1 when no candidate may be tried any more, 0 when the next one
// may. Every candidate keeps the old name's directory part as written, so comparing the texts
// byte for byte is exact.
int search_ended(const char* old_name, const char* new_name) {
    if (std::strcmp(old_name, new_name) == 0) return 1;
    switch (rename_without_replacing(old_name, new_name)) {
    case rename_outcome::renamed:
        return 1;
    case rename_outcome::stranded:
        return -1;
    default:
        return 0;
    }
}

}  // namespace

int is_fname_separator(char c) { return c == '/' || c == '\\'; }

void insert_char_before(char* position, char c) {
    std::memmove(position + 1, position, std::strlen(position) + 1);
    *position = c;
}

int compose_new_name(const char* operand, const date_fields& date, new_name_buffer& new_name) {
    const char* name_part = name_part_of(operand);
    std::size_t length = static_cast<std::size_t>(name_part - operand);
    if (length >= new_name.size()) return 0;
    std::memcpy(new_name.data(), operand, length);
    new_name[length] = '\0';

    if (!date_and_time_appended(new_name, length, date)) return 0;
    if (info != nullptr &&
        !(text_appended(new_name, length, before_info) && text_appended(new_name, length, info))) {
        return 0;
    }

    // Earlier dates go first, so that -M then drops the free text that followed them.
    const char* reduced = name_part;
    if (remove_date != 0) reduced = all_date_and_time_prefixes_removed(reduced);
    if (remove_info != 0) reduced = info_reduced(reduced);
    // A name part that begins with "." follows the date directly.
    if (!is_date_and_time_prefix_terminator(reduced[0]) &&
        !text_appended(new_name, length, before_name_part)) {
        return 0;
    }
    return text_appended(new_name, length, reduced);
}

void write_listing_line(std::FILE* out, const char* operand, const char* new_name, int changed) {
    if (command[0] == '\0') {
        std::fprintf(out, listing_line_format, command, "", operand, "",
                     changed ? changed_arrow : unchanged_arrow, "", new_name, "");
        return;
    }
    if (!changed) return;
    char shell_operand[shell_operand_size];
    char shell_new_name[shell_new_name_size];
    if (!escaped_for_shell(operand, shell_operand, sizeof shell_operand) ||
        !escaped_for_shell(new_name, shell_new_name, sizeof shell_new_name)) {
        return;
    }
    std::fprintf(out, listing_line_format, command, shell_quote, shell_operand, shell_quote, "",
                 shell_quote, shell_new_name, shell_quote);
}

int do_rename(const char* old_name, new_name_buffer& new_name) {
    const int first = search_ended(old_name, new_name.data());
    if (first != 0) return first > 0 ? 1 : 0;
    // A name of 1072 or 1073 bytes has no room left for the two suffix characters.
    if (std::strlen(new_name.data()) + suffix_width >= new_name.size()) return 0;
    char* dot = last_dot_of_name_part(new_name.data());
    if (dot == nullptr) return 0;
    insert_char_before(dot, suffix_mark);
    insert_char_before(dot, suffix_mark);
    char* suffix = dot + 1;
    for (std::size_t i = 0; i + 1 < sizeof suffix_characters; ++i) {
        *suffix = suffix_characters[i];
        // A file left with an extra name ends the search, and the message names that candidate.
        const int ended = search_ended(old_name, new_name.data());
        if (ended != 0) return ended > 0 ? 1 : 0;
    }
    return 0;
}

void process(const char* name, std::FILE* stream) {
    // Standard input has no file name; "standard input" may well name some other file.
    const bool from_standard_input = stream == stdin;
    const char* text = date_string(stream);
    std::fclose(stream);
    if (text == nullptr) return;
    if (std::strlen(name) > operand_max) return;

    date_fields date{};
    get_zone_corrected_date(text, date.year, date.month, date.day, date.hour, date.minute,
                            date.second);
    if (date.year <= last_passed_over_year) return;

    new_name_buffer new_name;
    // A new name too long for the buffer can come only from a long info text; such a file is
    // passed over like one with too long an operand text.
    if (!compose_new_name(name, date, new_name)) return;
    const int changed = std::strcmp(new_name.data(), name) != 0;

    if (command != nullptr) {
        write_listing_line(stdout, name, new_name.data(), changed);
        return;
    }
    if (!changed) return;
    if (from_standard_input || !do_rename(name, new_name)) {
        std::fprintf(stderr, rename_failed_format, name, new_name.data());
    }
}

}  // namespace stampix
