// What a platform needs done to the process before the option stage, one branch per platform.
#include "frame/platform_start.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "frame/wildcard_expansion.hpp"
#endif

namespace frame {

#if defined(_WIN32)

namespace {

UINT console_code_page_received = 0;

void restore_console_code_page() { SetConsoleOutputCP(console_code_page_received); }

int is_console(std::FILE* stream) {
    DWORD mode = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? 1 : 0;
}

}  // namespace

void prepare_process(int& argc, char**& argv) {
    expand_wildcards(argc, argv);
    // The C runtime hands standard input over in text mode, which turns CR LF into LF and ends the
    // input at the first byte 0x1A: a photograph read from it would arrive corrupted and cut short.
    // Standard output and error keep their text mode, so that lines end in CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
    // The names are written as the UTF-8 bytes they are, the same bytes as into a file or a pipe;
    // a console shows them as characters only while its output code page is UTF-8.
    if (is_console(stdout) || is_console(stderr)) {
        console_code_page_received = GetConsoleOutputCP();
        if (console_code_page_received != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            std::atexit(restore_console_code_page);
        }
    }
}

#else

void prepare_process(int&, char**&) {}

#endif

}  // namespace frame
