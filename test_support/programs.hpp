// The programs under test, which the build gives each whole-program test executable: their paths,
// and the platform they are built for, with what differs there.
#pragma once

#include <cstddef>
#include <string>

namespace tests {

inline constexpr char stampix_path[] = STAMPIX_PATH;
inline constexpr char dimpix_path[] = DIMPIX_PATH;
// On Windows only, else empty: stampix built with a manifest that leaves out the UTF-8 code page,
// as Windows before version 1903 runs every program, and a Windows program that does for the
// tests what only a Windows program can (tests/windows_probe.cpp).
inline constexpr char stampix_ansi_path[] = STAMPIX_ANSI_PATH;
inline constexpr char windows_probe_path[] = WINDOWS_PROBE_PATH;
// The project's version, which the Windows programs carry in their version information.
inline constexpr char program_version[] = PROGRAM_VERSION;

// True when the programs under test are Windows programs, run under the launcher, whatever the
// platform of the test program that starts them. The tables state what differs there.
inline constexpr bool is_testing_windows_programs = PROGRAMS_FOR_WINDOWS;

// True when the programs under test rename through the link fallback alone, as the POSIX systems
// without a rename that refuses a target do (the build option GENERIC_POSIX_RENAME).
inline constexpr bool renames_by_link_alone = RENAME_BY_LINK_ALONE;

// Returns text with each line end written as the programs under test end their lines: "\r\n" on
// Windows, where standard output and error are in text mode, else "\n".
inline std::string lines(const std::string& text) {
    if (!is_testing_windows_programs) return text;
    std::string result;
    for (const char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

// Returns text with each "\r\n" read as "\n" on Windows, for tests that take output apart line
// by line.
inline std::string lines_read(const std::string& text) {
    if (!is_testing_windows_programs) return text;
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    }
    return result;
}

// Returns the program name that a program under test shows in its messages when its path has the
// name part name: name itself, or on Windows, where the path must name a program, name + ".exe".
inline std::string shown_program_name(const std::string& name) {
    return is_testing_windows_programs ? name + ".exe" : name;
}

// The option help of stampix, which its usage error shows after "Call is: stampix ".
inline constexpr char stampix_option_help[] =
    "\n\t-zN[h[M[m[S[s]]]]] ([+-]N hours M minutes S seconds time zone correction)\n"
    "\t-m info (insert info between date and file name)\n"
    "\t-M      (remove old info before renaming)\n"
    "\t-r      (redate)\n"
    "\t-s      (include seconds)\n"
    "\t-cC     (C = command)\n";
static_assert(sizeof stampix_option_help - 1 == 237);

// The usage error of stampix for a bad option argument shown as shown.
inline std::string stampix_usage_error(const std::string& shown) {
    const std::string name = shown_program_name("stampix");
    return name + ": error in option parameter " + shown + "\nCall is: " + name + " " + stampix_option_help +
           " file ...\n";
}

// Returns the path below a test directory of the file that the programs under test find under
// the name name: on Windows a backslash divides a path like a slash, and a leading "Z:" names the
// working directory's drive (the launcher's drive of the whole file system), so "Z:x" is "x" in
// the working directory; elsewhere both are characters of the name.
inline std::string path_on_disk(const std::string& name) {
    std::string path = name;
    if (is_testing_windows_programs) {
        if (path.rfind("Z:", 0) == 0) path.erase(0, 2);
        for (char& c : path) c = c == '\\' ? '/' : c;
    }
    return path;
}

}  // namespace tests
