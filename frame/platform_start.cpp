// What a platform needs done to the process before the option stage, one branch per platform.
#include "frame/platform_start.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "frame/wildcard_expansion.hpp"
#endif

namespace frame {

#if defined(_WIN32)

bool is_console(std::FILE* stream) {
    DWORD mode = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void prepare_process(int& argc, char**& argv) {
    expand_wildcards(argc, argv);
    // The C runtime hands standard input over in text mode, which turns CR LF into LF and ends the
    // input at the first byte 0x1A: a photograph read from it would arrive corrupted and cut short.
    // Standard output and error keep their text mode, so that lines end in CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
}

#else

bool is_console(std::FILE*) { return false; }

void prepare_process(int&, char**&) {}

#endif

}  // namespace frame
