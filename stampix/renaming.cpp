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

constexpr char date_format[] = "%04d-%02d-%02d";
constexpr char time_format[] = "%02dh%02d";
constexpr char seconds_format[] = "m%02ds";
constexpr char between_date_and_time[] = ",";
constexpr char fixed_text_format[] = "%s";
constexpr char info_format[] = ",%s";
constexpr char name_part_after_comma_format[] = ",%s";
constexpr char name_part_after_dot_format[] = "%s";

constexpr char listing_line_format[] = "%s %s%s%s %s%s%s%s\n";
constexpr char changed_arrow[] = "=> ";
constexpr char unchanged_arrow[] = "= ";
constexpr char shell_quote = '"';
// Inside double quotes a shell still gives these four their meaning; a backslash takes it away.
constexpr char shell_special_characters[] = "\"\\$`";
// Written before a text that begins with "-", so that the command takes it as a name, not an option.
constexpr char option_guard[] = "./";

constexpr char rename_failed_format[] = "renaming \"%s\" to \"%s\" failed\n";
constexpr char suffix_characters[] = "123456789abcdefghijklmnopqrstuvwxyz";
constexpr char suffix_mark = '_';
constexpr std::size_t suffix_width = 2;

constexpr std::int32_t last_passed_over_year = 1959;

// Appends the text that format makes of values at position length of new_name and moves length on.
// Returns 0, and leaves length as it was, when the text with its terminator does not fit.
template <typename... value_types>
int appended(new_name_buffer& new_name, std::size_t& length, const char* format,
             value_types... values) {
    const std::size_t room = new_name.size() - length;
    const int written = std::snprintf(new_name.data() + length, room, format, values...);
    if (written < 0 || static_cast<std::size_t>(written) >= room) return 0;
    length += static_cast<std::size_t>(written);
    return 1;
}

int date_appended(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    return appended(new_name, length, date_format, date.year, date.month, date.day);
}

int time_appended(new_name_buffer& new_name, std::size_t& length, const date_fields& date) {
    if (!appended(new_name, length, time_format, date.hour, date.minute)) return 0;
    return include_seconds == 0 || appended(new_name, length, seconds_format, date.second);
}

int comma_appended(new_name_buffer& new_name, std::size_t& length) {
    return appended(new_name, length, fixed_text_format, between_date_and_time);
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

// Writes text for a line that a shell runs, inside the double quotes that the caller writes.
void write_for_shell(std::FILE* out, const char* text) {
    if (text[0] == '-') std::fputs(option_guard, out);
    for (const char* c = text; *c != '\0'; ++c) {
        if (std::strchr(shell_special_characters, *c) != nullptr) std::fputc('\\', out);
        std::fputc(*c, out);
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

int is_renamed(const char* old_name, const char* new_name) {
    return rename_without_replacing(old_name, new_name) == rename_outcome::renamed;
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
    if (info != nullptr && !appended(new_name, length, info_format, info)) return 0;

    // Earlier dates go first, so that -M then drops the free text that followed them.
    const char* reduced = name_part;
    if (remove_date != 0) reduced = all_date_and_time_prefixes_removed(reduced);
    if (remove_info != 0) reduced = info_reduced(reduced);
    const char* format = is_date_and_time_prefix_terminator(reduced[0]) ? name_part_after_dot_format
                                                                         : name_part_after_comma_format;
    return appended(new_name, length, format, reduced);
}

void write_listing_line(std::FILE* out, const char* operand, const char* new_name, int changed) {
    if (command[0] == '\0') {
        std::fprintf(out, listing_line_format, command, "", operand, "",
                     changed ? changed_arrow : unchanged_arrow, "", new_name, "");
        return;
    }
    if (!changed) return;
    // Written piece by piece: the escaped texts are never held anywhere in full.
    std::fputs(command, out);
    std::fputc(' ', out);
    std::fputc(shell_quote, out);
    write_for_shell(out, operand);
    std::fputc(shell_quote, out);
    std::fputc(' ', out);
    std::fputc(shell_quote, out);
    write_for_shell(out, new_name);
    std::fputc(shell_quote, out);
    std::fputc('\n', out);
}

int do_rename(const char* old_name, new_name_buffer& new_name) {
    if (is_renamed(old_name, new_name.data())) return 1;
    // A name of 1072 or 1073 bytes has no room left for the two suffix characters.
    if (std::strlen(new_name.data()) + suffix_width >= new_name.size()) return 0;
    char* dot = last_dot_of_name_part(new_name.data());
    if (dot == nullptr) return 0;
    insert_char_before(dot, suffix_mark);
    insert_char_before(dot, suffix_mark);
    char* suffix = dot + 1;
    for (std::size_t i = 0; i + 1 < sizeof suffix_characters; ++i) {
        *suffix = suffix_characters[i];
        if (is_renamed(old_name, new_name.data())) return 1;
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
