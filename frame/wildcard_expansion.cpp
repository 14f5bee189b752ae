// Wildcard expansion of operands at start-up, through the wide-character directory calls.
#include "frame/wildcard_expansion.hpp"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>
#include "frame/frame.hpp"
#include "frame/platform.hpp"

namespace frame {
namespace {

int is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF ? 1 : 0; }

// The length of the character that starts at text[0], in UTF-16 units: 2 for a surrogate pair.
std::size_t character_length(const wchar_t* text, std::size_t length) {
    return length >= 2 && is_high_surrogate(text[0]) ? 2 : 1;
}

// Compares one character of each text without regard to letter case, as the file system does.
int is_same_character(const wchar_t* a, std::size_t a_length, const wchar_t* b, std::size_t b_length) {
    return CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) == CSTR_EQUAL
               ? 1
               : 0;
}

constexpr char lossy_name_format[] =
    "%s: \"%s\" cannot be named on this Windows: Windows 10 version 1903 or later is needed\n";

// The arguments of the list last made that the code page could not hold, with "?" for each
// character lost: as operands they would name no file.
std::vector<const char*> lossy_arguments;

// The arguments and the names handed on are in the process's code page, the one that the opening
// and the rename take: UTF-8, which the programs' manifest sets. Before Windows 10 version 1903
// the manifest's code page is not taken, and the process has the ANSI code page instead.
std::string in_code_page(const std::wstring& text, bool& lossy) {
    BOOL defaulted = FALSE;
    // Only a code page other than UTF-8 can lose a character, and only for it may the flag be asked.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* const asked = utf8 ? nullptr : &defaulted;
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, flags, text.data(), length, result.data(), size, nullptr, asked);
    lossy = defaulted != FALSE;
    return result;
}

// Where the name part of a path begins: after its last "/" or "\", or after a leading drive "X:".
std::size_t name_start(const std::wstring& path) {
    const bool drive =
        path.size() >= 2 && path[1] == L':' && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z');
    std::size_t start = path.size();
    while (start > (drive ? 2u : 0u) && path[start - 1] != L'/' && path[start - 1] != L'\\') --start;
    return start;
}

int is_pattern(const std::wstring& argument) {
    return argument.find_first_of(L"*?", name_start(argument)) != std::wstring::npos ? 1 : 0;
}

// Appends to matches each name in the directory of argument that matches its last component,
// behind the directory part as typed. A name that the code page cannot hold is reported, by the
// program name program, instead. Returns the count of names reported.
std::size_t add_matches(const std::wstring& argument, const char* program, std::vector<std::string>& matches) {
    std::size_t reported = 0;
    const std::size_t start = name_start(argument);
    const std::wstring pattern = argument.substr(start);
    // The directory is listed whole and matched here: the pattern search of the system would
    // also match the short 8.3 names, which the user never sees.
    const std::wstring listing = argument.substr(0, start) + L"*";
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(listing.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const wchar_t* name = entry.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
        if (!is_wildcard_match(pattern.data(), pattern.size(), name, std::wcslen(name))) continue;
        bool lossy = false;
        const std::string match = in_code_page(argument.substr(0, start) + name, lossy);
        if (lossy) {
            report_lossy_name(program, match.c_str());
            ++reported;
        } else {
            matches.push_back(match);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return reported;
}

}  // namespace

int is_wildcard_match(const wchar_t* pattern, std::size_t pattern_length, const wchar_t* name,
                      std::size_t name_length) {
    // The usual walk that goes back only to the last "*" met: that "*" then swallows one more
    // character of name, and the rest of the pattern is tried from there.
    std::size_t p = 0;
    std::size_t n = 0;
    bool star_met = false;
    std::size_t after_star = 0;
    std::size_t swallowed_to = 0;
    while (n < name_length) {
        if (p < pattern_length && pattern[p] == L'*') {
            star_met = true;
            after_star = ++p;
            swallowed_to = n;
            continue;
        }
        if (p < pattern_length) {
            const std::size_t pattern_char = character_length(pattern + p, pattern_length - p);
            const std::size_t name_char = character_length(name + n, name_length - n);
            if (pattern[p] == L'?' || is_same_character(pattern + p, pattern_char, name + n, name_char)) {
                p += pattern_char;
                n += name_char;
                continue;
            }
        }
        if (!star_met) return 0;
        swallowed_to += character_length(name + swallowed_to, name_length - swallowed_to);
        n = swallowed_to;
        p = after_star;
    }
    while (p < pattern_length && pattern[p] == L'*') ++p;
    return p == pattern_length ? 1 : 0;
}

std::vector<command_line_argument> split_command_line(const wchar_t* line) {
    std::vector<command_line_argument> arguments;
    const wchar_t* c = line;
    // The program path ends at the next blank, or in quotes at the next quote; a backslash is
    // always a character of it.
    command_line_argument program{L"", *c == L'"'};
    if (program.quoted) {
        for (++c; *c != L'\0' && *c != L'"'; ++c) program.text += *c;
        if (*c == L'"') ++c;
    } else {
        for (; *c != L'\0' && *c != L' ' && *c != L'\t'; ++c) program.text += *c;
    }
    arguments.push_back(program);
    for (;;) {
        while (*c == L' ' || *c == L'\t') ++c;
        if (*c == L'\0') return arguments;
        command_line_argument argument{L"", false};
        // quotes is 1 inside quotes, else 0; backslashes counts those just before the character.
        int quotes = 0;
        std::size_t backslashes = 0;
        while (*c != L'\0' && (quotes != 0 || (*c != L' ' && *c != L'\t'))) {
            if (*c != L'"') {
                backslashes = *c == L'\\' ? backslashes + 1 : 0;
                argument.text += *c++;
                continue;
            }
            argument.quoted = true;
            // Before a quote, each pair of backslashes gives one; one left over makes the quote
            // a character, else the quote opens or closes the quoted part.
            argument.text.resize(argument.text.size() - backslashes / 2 - backslashes % 2);
            if (backslashes % 2 == 1) {
                argument.text += L'"';
            } else {
                ++quotes;
            }
            backslashes = 0;
            // Of more quotes in a row, each third one is a character and ends the quoted part.
            for (++c; *c == L'"'; ++c) {
                if (++quotes == 3) {
                    argument.text += L'"';
                    quotes = 0;
                }
            }
            if (quotes == 2) quotes = 0;
        }
        arguments.push_back(argument);
    }
}

void expand_arguments(const std::vector<command_line_argument>& arguments, int& argc, char**& argv) {
    // Kept for the rest of the run: the programs take their operands as positions in these texts.
    // They are allocated here, once at start-up, because the number of matches has no bound;
    // nothing on the per-file path allocates.
    static std::vector<std::string> texts;
    static std::vector<char*> expanded;
    static std::vector<bool> lossy;
    texts.clear();
    expanded.clear();
    lossy.clear();
    lossy_arguments.clear();
    std::string program;
    // "/?" alone asks for the usage: never a pattern then, whatever the current drive's root holds.
    const bool help_request = arguments.size() == 2 && arguments[1].text == L"/?";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const command_line_argument& argument = arguments[i];
        const std::size_t before = texts.size();
        std::size_t reported = 0;
        if (i > 0 && !argument.quoted && !help_request && is_pattern(argument.text)) {
            reported = add_matches(argument.text, name_part(program.c_str()), texts);
        }
        lossy.resize(texts.size(), false);
        // A pattern whose every match was reported stays too, so that the operands never run out
        // and standard input is not read in their stead.
        if (texts.size() == before) {
            bool lost = false;
            texts.push_back(in_code_page(argument.text, lost));
            // Its matches were reported already.
            lossy.push_back(lost && reported == 0);
            if (i == 0) program = texts.back();
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        expanded.push_back(texts[i].data());
        if (lossy[i]) lossy_arguments.push_back(texts[i].data());
    }
    expanded.push_back(nullptr);
    argc = static_cast<int>(texts.size());
    argv = expanded.data();
}

bool is_lossy_argument(const char* argument) {
    for (const char* lossy : lossy_arguments) {
        if (lossy == argument) return true;
    }
    return false;
}

void report_lossy_name(const char* program, const char* name) { report_error(lossy_name_format, program, name); }

namespace {

// Whether argc and argv hold the texts that the C runtime made of the process's command line
// (main gets a copy of its list, so the texts are compared).
bool is_process_argument_list(int argc, char** argv) {
    if (argc != __argc || __argv == nullptr) return false;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr || __argv[i] == nullptr || std::strcmp(argv[i], __argv[i]) != 0) return false;
    }
    return true;
}

}  // namespace

void expand_wildcards(int& argc, char**& argv) {
    const wchar_t* line = GetCommandLineW();
    if (is_process_argument_list(argc, argv) && line != nullptr && *line != L'\0') {
        expand_arguments(split_command_line(line), argc, argv);
        return;
    }
    // A list that the caller made itself has no command line behind it: it held no quotes.
    std::vector<command_line_argument> arguments;
    for (int i = 0; i < argc; ++i) {
        const int size = MultiByteToWideChar(CP_ACP, 0, argv[i], -1, nullptr, 0);
        std::wstring text(static_cast<std::size_t>(size > 1 ? size - 1 : 0), L'\0');
        if (size > 1) MultiByteToWideChar(CP_ACP, 0, argv[i], -1, text.data(), size);
        arguments.push_back({text, false});
    }
    expand_arguments(arguments, argc, argv);
}

}  // namespace frame
