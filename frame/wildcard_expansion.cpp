// Wildcard expansion of operands at start-up, through the wide-character directory calls.
#include "frame/wildcard_expansion.hpp"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace frame {
namespace {

int is_separator(char c) { return c == '/' || c == '\\'; }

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

// The arguments and the names handed on are in the process's code page, the one that fopen and the
// rename take: UTF-8, which the programs' manifest sets.
std::wstring wide(const char* text, std::size_t length) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), result.data(), size);
    return result;
}

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 1 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

// Appends to matches each name in the directory of argument that matches its last component.
void add_matches(const char* argument, std::vector<std::string>& matches) {
    const std::size_t length = std::strlen(argument);
    std::size_t name_start = length;
    while (name_start > 0 && !is_separator(argument[name_start - 1])) --name_start;
    const std::wstring pattern = wide(argument + name_start, length - name_start);
    // The directory is listed whole and matched here: the pattern search of the system would
    // also match the short 8.3 names, which the user never sees.
    const std::wstring listing = wide(argument, name_start) + L"*";
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(listing.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const wchar_t* name = entry.cFileName;
        if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
        if (is_wildcard_match(pattern.data(), pattern.size(), name, std::wcslen(name))) {
            matches.push_back(std::string(argument, name_start) + utf8(name));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

int is_pattern(const char* argument) {
    const char* name = argument + std::strlen(argument);
    while (name != argument && !is_separator(name[-1])) --name;
    return std::strpbrk(name, "*?") != nullptr ? 1 : 0;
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

void expand_wildcards(int& argc, char**& argv) {
    // Kept for the rest of the run: the programs take their operands as positions in these texts.
    // They are allocated here, once at start-up, because the number of matches has no bound;
    // nothing on the per-file path allocates.
    static std::vector<std::string> texts;
    static std::vector<char*> expanded;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        const std::size_t before = texts.size();
        if (i > 0 && is_pattern(argv[i])) add_matches(argv[i], texts);
        if (texts.size() == before) {
            texts.emplace_back(argv[i]);
        } else {
            any = true;
        }
    }
    if (!any) {
        texts.clear();
        return;
    }
    for (std::string& text : texts) expanded.push_back(text.data());
    expanded.push_back(nullptr);
    argc = static_cast<int>(texts.size());
    argv = expanded.data();
}

}  // namespace frame
