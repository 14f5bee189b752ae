// Wildcard expansion of operands at start-up, for Windows, whose shells leave it to the program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace frame {

// Returns 1 when name matches pattern, else 0: "*" stands for any run of characters, "?" for
// exactly one, everything else for itself without regard to letter case. Both are UTF-16 texts
// of the given lengths; a surrogate pair counts as one character.
int is_wildcard_match(const wchar_t* pattern, std::size_t pattern_length, const wchar_t* name,
                      std::size_t name_length);

// One argument of a Windows command line: its text, and whether it held a double quote.
struct command_line_argument {
    std::wstring text;
    bool quoted;
};

// Splits a Windows command line into its arguments by the rules of CommandLineToArgvW: the program
// path first, up to a blank or inside quotes; then arguments divided by blanks and tabs outside
// quotes, where 2n backslashes before a quote give n and the quote opens or closes a quoted part,
// 2n + 1 give n and a quote, and other backslashes stand for themselves.
std::vector<command_line_argument> split_command_line(const wchar_t* line);

// Replaces argc and argv by the list of arguments in the process's code page (UTF-8 by the
// manifest), in which each argument after the program path that held no double quote and holds
// "*" or "?" in its name part (after its last "/" or "\", or a leading drive "X:") is replaced by
// the names in that directory that match it, in the order the directory gives them, each behind
// the directory part as typed. A name that the code page cannot hold is reported on standard
// error instead. An argument that matches nothing that can be handed on, or is no pattern, stays
// as it is. The new list
// lives until the next call or the end of the process.
void expand_arguments(const std::vector<command_line_argument>& arguments, int& argc, char**& argv);

// Returns true when argument is one of the list that expand_arguments made last and was no pattern
// (or one whose matches were none) that the code page could not hold: "?" stands in it for each
// character lost, and as an operand it names no file.
bool is_lossy_argument(const char* argument);

// Reports on standard error, by the program name program, that the code page cannot hold name.
void report_lossy_name(const char* program, const char* name);

// Replaces argc and argv by the list that expand_arguments makes of the process's command line,
// when argv holds the texts that the C runtime made of it; another list, made by the caller, is
// expanded as if none of its arguments had held a quote.
void expand_wildcards(int& argc, char**& argv);

}  // namespace frame
