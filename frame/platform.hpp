// What the frame does differently on each platform: the start and end of a process, consoles,
// opening operands and the names that files have on disk, one branch per platform.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "frame/reader.hpp"

namespace frame {

// Readies the process for a run. On Windows it splits the command line anew, expands wildcards in
// the arguments that held no double quote (argc and argv may then change), notes whether standard
// input is a console and puts standard input into binary mode. Elsewhere it puts /dev/null on each
// standard descriptor that is closed, opened the other way (standard input for writing only, the
// others for reading only), so that no file the program opens takes its number and the program's
// own use of it fails as before.
void prepare_process(int& argc, char**& argv);

// Ends what prepare_process began, just before the process exits. On Windows, when the program
// wrote to a console that it has to itself (Explorer started it for files dropped onto it) and
// neither standard input nor standard output is redirected, it asks for Enter and waits for it, so
// that the window stays open to be read. Elsewhere it does nothing.
void finish_process();

// Returns true when stream writes to a Windows console, which takes text through its
// wide-character interface; always false on other platforms.
bool is_console(std::FILE* stream);

// Writes the text made from format and values to the Windows console behind stream, as UTF-16
// converted from the process's code page, and returns the count of bytes of the text, or a
// negative value on a write error. On other platforms it is vfprintf.
int console_print(std::FILE* stream, const char* format, std::va_list values);

// Opens the operand name for reading raw bytes without waiting for another program (a FIFO
// without a writer reads as empty). On Windows the file stays open to other programs for reading,
// writing, renaming and removing while it is read. Returns a reader whose descriptor is below 0
// when it cannot be opened, errno then telling why.
reader operand_opened(const char* name);

// Returns true, after reporting it on standard error, when operand is an argument that the process's
// code page could not hold (on Windows before version 1903, where the manifest's UTF-8 is not
// taken), so that it names no file; otherwise, and always on other platforms, returns false.
bool is_reported_as_unnamable(const char* operand);

// Returns 2 when path begins with a drive "X:" that a Windows path can name relative to that
// drive's current folder ("Z:IMG.JPG"), else 0; always 0 on other platforms.
std::size_t drive_length(const char* path);

// Returns true for the argument by which a user asks a Windows program for its help ("/?");
// always false on other platforms, where "/?" is a path like any other.
bool is_help_request(const char* argument);

// Room for the name of a file in its folder: 255 UTF-16 units, at most 3 bytes of UTF-8 each.
constexpr std::size_t name_on_disk_size = 255 * 3 + 1;

// Returns the name that the file at path has in its folder, when that differs from name_part (the
// name part of path as written): on Windows the long name in its own letter case, as the folder
// holds it, written into buffer; otherwise name_part itself, also when the name cannot be looked
// up or held in the process's code page. Elsewhere it always returns name_part.
const char* name_on_disk(const char* path, const char* name_part, char (&buffer)[name_on_disk_size]);

// Runs body(context) on a thread of its own beside the frame's, with every signal blocked in it, so
// that a signal sent to the process reaches the frame's thread; one such thread at a time. Returns
// false where none could be started, and always on Windows, where no file is read ahead in steps.
bool start_helper(void (*body)(void*), void* context);

// What the operand stage starts its thread beside the turns by: start_helper, or a test's stand-in
// that starts none.
inline bool (*helper_starter)(void (*body)(void*), void* context) = start_helper;

// Waits for the thread that start_helper started to end.
void join_helper();

// Waits while word holds expected, for at most microseconds (below a million) or until
// wake_waiter(word); it may also return earlier. On other POSIX systems it only sleeps, and on
// Windows, where no thread is started, it returns at once.
void wait_on(std::atomic<unsigned>& word, unsigned expected, unsigned microseconds);

// Wakes a thread that waits on word.
void wake_waiter(std::atomic<unsigned>& word);

// Lets the other threads run before the caller goes on.
void let_others_run();

}  // namespace frame
