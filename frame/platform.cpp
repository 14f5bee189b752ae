// The frame's per-platform calls: start and end of a process, consoles, opening, names on disk.
#include "frame/platform.hpp"

#include "frame/frame.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "frame/wildcard_expansion.hpp"
#else
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#endif

namespace frame {

#if defined(_WIN32)

namespace {

constexpr char close_prompt[] = "Press Enter to close this window.";

// Whether standard input was a console at start-up, before any handler could close it.
bool input_from_console = false;
// Whether any line went to a console.
bool console_written = false;

// Room for the longest line: a listing line holds the command, one whole argument of at most 32767
// UTF-16 units (3 bytes of UTF-8 each at most), and two escaped names of bounded size. A line that
// does not fit is written as bytes, as into a file.
constexpr std::size_t console_line_size = 2 * 128 * 1024 + 1024;
char console_line[console_line_size];
// A text of n bytes takes at most n UTF-16 units.
wchar_t console_wide_line[console_line_size];
// WriteConsoleW is handed at most this many units at a time.
constexpr DWORD console_chunk = 16 * 1024;

// The longest path that the wide-character calls take, with its terminator.
constexpr std::size_t wide_path_size = 32768;
wchar_t wide_path[wide_path_size];

bool is_console_handle(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Writes length units of text to the console behind stream, in chunks that never split a
// surrogate pair. Returns false when the console did not take them all.
bool written_to_console(std::FILE* stream, const wchar_t* text, std::size_t length) {
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    while (length > 0) {
        DWORD count = length < console_chunk ? static_cast<DWORD>(length) : console_chunk;
        if (count < length && IS_HIGH_SURROGATE(text[count - 1])) --count;
        DWORD written = 0;
        if (!WriteConsoleW(console, text, count, &written, nullptr) || written == 0) return false;
        text += written;
        length -= written;
    }
    return true;
}

// Converts path from the process's code page into wide_path. Returns false when it does not
// convert or does not fit.
bool is_wide_path(const char* path) {
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide_path,
                               static_cast<int>(wide_path_size)) > 0;
}

// Waits until the user presses Enter on the console, or its input ends.
void wait_for_enter() {
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    wchar_t typed[64];
    DWORD count = 0;
    while (ReadConsoleW(input, typed, sizeof typed / sizeof typed[0], &count, nullptr) && count > 0) {
        if (std::wmemchr(typed, L'\n', count) != nullptr || std::wmemchr(typed, L'\r', count) != nullptr) break;
    }
    CloseHandle(input);
}

}  // namespace

void prepare_process(int& argc, char**& argv) {
    input_from_console = is_console_handle(GetStdHandle(STD_INPUT_HANDLE));
    expand_wildcards(argc, argv);
    // The C runtime hands standard input over in text mode, which turns CR LF into LF and ends the
    // input at the first byte 0x1A: a photograph read from it would arrive corrupted and cut short.
    // Standard output and error keep their text mode, so that lines end in CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
}

void finish_process() {
    if (!console_written || !input_from_console || !output_to_console) return;
    // A console that cmd or PowerShell opened lists them too; one that Explorer opened for a
    // program started by a drop lists that program alone, and closes as soon as it ends.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return;
    print(stdout, "%s", close_prompt);
    wait_for_enter();
}

bool is_console(std::FILE* stream) {
    return is_console_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

int console_print(std::FILE* stream, const char* format, std::va_list values) {
    std::va_list copy;
    va_copy(copy, values);
    const int formatted = std::vsnprintf(console_line, sizeof console_line, format, copy);
    va_end(copy);
    if (formatted < 0 || static_cast<std::size_t>(formatted) >= sizeof console_line) {
        return std::vfprintf(stream, format, values);
    }
    console_written = console_written || formatted > 0;
    // What stdio still holds for the stream goes first, so that the lines keep their order.
    if (std::fflush(stream) != 0) return -1;
    // The texts are in the process's code page, the one the names came in: UTF-8 by the manifest,
    // where a byte that is not UTF-8 shows as the replacement character.
    const int wide = formatted == 0 ? 0
                                    : MultiByteToWideChar(CP_ACP, 0, console_line, formatted, console_wide_line,
                                                          static_cast<int>(console_line_size));
    if ((formatted > 0 && wide == 0) ||
        !written_to_console(stream, console_wide_line, static_cast<std::size_t>(wide))) {
        errno = EIO;
        return -1;
    }
    return formatted;
}

namespace {

// The errno that stands for the error of a failed CreateFileW, for the reason a person is shown.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EINVAL;
    }
}

}  // namespace

reader operand_opened(const char* name) {
    if (!is_wide_path(name)) {
        errno = EINVAL;
        return {};
    }
    // Shared for reading, writing and deleting: while stampix reads a file, another program (or
    // another stampix) may still rename it. No open on Windows waits for a writer: a pipe name
    // without a server fails at once, and a folder cannot be opened so.
    const HANDLE file =
        CreateFileW(wide_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return {};
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) CloseHandle(file);
    return {descriptor, false, false, platform_read};
}

bool is_reported_as_unnamable(const char* operand) {
    if (!is_lossy_argument(operand)) return false;
    report_lossy_name(progname, operand);
    return true;
}

std::size_t drive_length(const char* path) {
    const char letter = static_cast<char>(path[0] | 0x20);
    return letter >= 'a' && letter <= 'z' && path[1] == ':' ? 2 : 0;
}

bool is_help_request(const char* argument) { return std::strcmp(argument, "/?") == 0; }

const char* name_on_disk(const char* path, const char* name_part, char (&buffer)[name_on_disk_size]) {
    // The search would take these as patterns; no file's name holds one. The "?" of a leading
    // "\\?\" is no pattern: that prefix hands the path on to the file system as it is.
    const char* const searched = std::strncmp(path, "\\\\?\\", 4) == 0 ? path + 4 : path;
    if (std::strpbrk(searched, "*?<>\"") != nullptr || !is_wide_path(path)) return name_part;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(wide_path, &entry);
    if (search == INVALID_HANDLE_VALUE) return name_part;
    FindClose(search);
    BOOL lossy = FALSE;
    // Only a code page other than UTF-8 can lose a character, and only for it may the flag be asked.
    const bool utf8 = GetACP() == CP_UTF8;
    const int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, entry.cFileName, -1, buffer,
                                           static_cast<int>(sizeof buffer), nullptr, utf8 ? nullptr : &lossy);
    if (length <= 1 || lossy || std::strcmp(buffer, name_part) == 0) return name_part;
    return buffer;
}

// No file is read ahead in steps on Windows: there is nothing for a thread of its own to do.
bool start_helper(void (*)(void*), void*) { return false; }

void join_helper() {}

void wait_on(std::atomic<unsigned>&, unsigned, unsigned) {}

void wake_waiter(std::atomic<unsigned>&) {}

void let_others_run() { SwitchToThread(); }

#else

void prepare_process(int&, char**&) {
    // A standard descriptor closed at the start would be the first that an open takes: an operand,
    // or a file opened ahead of its turn, would then be read as standard input or written to as
    // output. /dev/null holds its place, open so that the program's reads of standard input and
    // writes of output fail as they would on the closed descriptor (EBADF).
    for (int standard = 0; standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", standard == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != standard) close(held);
    }
}

void finish_process() {}

bool is_console(std::FILE*) { return false; }

int console_print(std::FILE* stream, const char* format, std::va_list values) {
    return std::vfprintf(stream, format, values);
}

reader operand_opened(const char* name) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, and the run would never go on. The
    // flag stays set: a regular file ignores it, and the first read that would wait clears it.
    return {open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY), false, true, platform_read};
}

bool is_reported_as_unnamable(const char*) { return false; }

std::size_t drive_length(const char*) { return 0; }

bool is_help_request(const char*) { return false; }

const char* name_on_disk(const char*, const char* name_part, char (&)[name_on_disk_size]) { return name_part; }

namespace {

pthread_t helper;
void (*helper_body)(void*) = nullptr;
void* helper_context = nullptr;

void* run_helper(void*) {
    helper_body(helper_context);
    return nullptr;
}

}  // namespace

bool start_helper(void (*body)(void*), void* context) {
    helper_body = body;
    helper_context = context;
    // The thread starts with the mask of its creator: every signal blocked, and the creator's own
    // mask back at once.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool started = pthread_create(&helper, nullptr, run_helper, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void join_helper() { pthread_join(helper, nullptr); }

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned), "a futex word is a bare unsigned");

void wait_on(std::atomic<unsigned>& word, unsigned expected, unsigned microseconds) {
    timespec limit{0, static_cast<long>(microseconds) * 1000};
#if defined(__linux__)
    // The futex word is the atomic's own: std::atomic<unsigned> holds a bare unsigned.
    syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAIT_PRIVATE, expected, &limit, nullptr, 0);
#else
    if (word.load() == expected) nanosleep(&limit, nullptr);
#endif
}

void wake_waiter(std::atomic<unsigned>& word) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#else
    (void)word;
#endif
}

void let_others_run() { sched_yield(); }

#endif

}  // namespace frame
