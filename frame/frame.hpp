// The command-line frame that both programs share: program name, usage errors, option and operand stages.
#pragma once

#include <cstddef>
#include <cstdio>

#include "frame/reader.hpp"

namespace frame {

// What differs between the programs; each main.cpp hands one of these to run().
struct program {
    // The program's own name, used when the argument list has no first entry at all.
    const char* own_name;
    // The option help text written after "Call is: <name>" in a usage error, or nullptr for none.
    const char* option_help;
    // Reads the option argument at arguments[0] (count arguments are left, that one included) and
    // returns how many arguments it used (1 or 2), or 0 when that argument is in error.
    // nullptr means that the program takes no options: an option argument in first place is refused.
    int (*options)(int count, char** arguments);
    // Handles one operand: its name (the operand text, or "standard input") and its open input.
    void (*process)(const char* name, reader& input);
    // True when the handler closes every input it is given, standard input included; otherwise
    // the frame closes each input after the handler returns, except standard input.
    bool handler_closes_stream;
    // The text of --help, from the synopsis to the examples; the frame adds where the manual is.
    const char* help;
    // Writes the program's summary of the run to standard error, given the count of operands that
    // could not be opened; called after the operand stage only when a person reads standard error.
    void (*summary)(std::size_t not_opened);
    // Asks, without waiting, for what the handler will read of the file name, ahead of its turn:
    // the operand stage calls it for the next operands while the files come from the disk. Returns
    // whether the start of that file was in memory already. It may keep the file open in kept, to
    // read on in steps: the stage then hands that file to the handler at its turn, with kept as
    // the input's ahead, and closes it after the turn as it closes any input (or the handler does,
    // where it closes every input). nullptr reads nothing ahead.
    bool (*read_ahead)(const char* name, file_ahead& kept);
    // Takes the next step in a file kept open by read_ahead while it waits for bytes from the
    // disk (kept.waiting): the stage calls it for each such file after each operand that it
    // opened and handed on. nullptr: no file is ever kept.
    void (*read_further_ahead)(file_ahead& kept);
    // True where the reading ahead may run on a thread of its own, beside the handler's turns:
    // read_further_ahead, which then touches nothing but kept and what is its own alone (each file
    // kept takes its steps there, one at a time, while it waits, until its turn; the stage still
    // calls read_ahead), or, for a program that keeps no file (read_further_ahead nullptr),
    // read_ahead itself, which then touches nothing that the handler touches. Where that thread
    // cannot be started, the stage calls them as above.
    bool reads_ahead_beside_turns = false;
};

// The path by which the program was started, and its name part, which begins every usage error.
inline const char* Progname = "";
inline const char* progname = "";

// Whether standard output and standard error are terminals, found once at the start of run():
// names written to a terminal show each control byte as "?".
inline bool output_to_terminal = false;
inline bool errors_to_terminal = false;

// Whether standard output and standard error are Windows consoles, found with the terminal checks;
// always false on other platforms.
inline bool output_to_console = false;
inline bool errors_to_console = false;

// Whether anything went to standard output through stdio (print), whose stream then has to be
// flushed and checked; the per-file lines go by the system call and leave it untouched.
inline bool stdio_output_used = false;

// Whether a person reads standard error, on a terminal or a Windows console, found with the
// checks above: only then does a run report the operands it cannot open and end with a summary.
inline bool errors_to_person = false;

// How many operands the operand stage has yet to hand to the handler, the one it hands now
// included; 0 before the stage and after it. A handler may size what it keeps for them by it.
inline std::size_t operands_left = 0;

// Length of the longest bad-option message, without its terminator.
constexpr std::size_t bad_option_message_max = 63;

// Returns 1 for "/" and "\", the separators of a path on every platform, else 0.
inline int is_fname_separator(char c) { return c == '/' || c == '\\'; }

// Returns the tail of path after its last "/" or "\", or the whole path when it holds neither.
const char* name_part(const char* path);

// Returns the name part of an operand: the tail after its last "/" or "\", or on Windows, where
// "Z:IMG.JPG" names a file in drive Z's current folder, after a leading drive "X:" too.
const char* operand_name_part(const char* operand);

// Returns 1 for an argument that begins with "-" and has at least one more character, else 0.
int is_option_argument(const char* argument);

// Builds into message the text "error in option parameter " followed by argument, cut after the
// 60th character of the message with "..." appended.
void make_bad_option_message(const char* argument, char (&message)[bad_option_message_max + 1]);

// Writes the text made from format and its values to stream and returns what vfprintf returns:
// the count of bytes written, or a negative value on a write error. It is vfprintf itself, except
// on a stream that is a Windows console: there the UTF-8 text goes through the console's
// wide-character interface, so that names beyond ASCII show as the characters they are. What the
// output buffer of standard output holds is written first, so that the lines on standard output
// and the messages on standard error keep their order where both go to one place.
[[gnu::format(printf, 2, 3)]] int print(std::FILE* stream, const char* format, ...);

// Writes the message made from format and its values to standard error, flushes it and ends the
// process with exit status 1: the one way a run stops, on a command-line error or a write error.
// When standard error is a terminal, the message is shown as terminal_safe shows a name, all but
// the line end it ends with. The compiler checks the values against format as it checks
// those of printf.
[[noreturn, gnu::format(printf, 1, 2)]] void exit_with_error(const char* format, ...);

// Writes the message made from format and its values to standard error, as exit_with_error does,
// and returns: the way a problem with one file is reported while the run goes on.
[[gnu::format(printf, 1, 2)]] void report_error(const char* format, ...);

// Writes the program's help text and where its manual is to standard output: what --help shows.
void write_help(const program& settings);

// Writes the usage error for message to standard error, with the running program's usage text,
// and ends the process with exit status 1. On a terminal, the program name and message are shown
// as exit_with_error shows its messages.
[[noreturn]] void _exit_bad_call(const char* message);

// Copies text into buffer, of size bytes, as a name is shown on a terminal, and returns buffer:
// "?" for each byte below 0x20, for 0x7F, for each byte from 0x80 to 0x9F that is no part of a
// UTF-8 character, and for each of U+0080 to U+009F written in UTF-8 (C2 80 to C2 9F); every other
// byte as it is. buffer may be text itself. A text that does not fit is cut at the end.
const char* terminal_safe(const char* text, char* buffer, std::size_t size);

// Returns name as it is to be shown on stream: where stream is standard output or standard error
// and run() found that stream to be a terminal, the copy that terminal_safe makes of it in buffer,
// of size bytes (buffer may be name itself); otherwise name itself, and buffer is left alone.
const char* shown_name(std::FILE* stream, const char* name, char* buffer, std::size_t size);

// Writes "<progname>: write error on standard output: <the text of error>" to standard error and
// ends the process with exit status 1.
[[noreturn]] void exit_with_write_error(int error);

// Ends the process as exit_with_write_error does when what was written to standard output could not
// all be written; first writes the output buffer and flushes the stream.
void check_standard_output();

// Around what a handler opens in its turn beside its input (a rename's fallback opens the file,
// its folder and a placeholder): while held, no ask ahead of the turns holds a descriptor, so that
// every descriptor the stage leaves free is the handler's. hold_reading_ahead waits for an ask in
// hand to end, and no new one starts until let_reading_ahead_go_on. Outside a run, or where no
// ask runs beside the turns, they do nothing.
void hold_reading_ahead();
void let_reading_ahead_go_on();

// Runs the whole command line: program name, option stage, operand stage. Returns exit status 0;
// every command-line error ends the process with status 1 before any operand is opened, and
// output that could not be written whole ends it with status 1 too. "--help" (and on Windows
// "/?") or "--version" as the only argument writes the help text or the version to standard
// output instead, opens nothing and ends the process with status 0. When a person reads standard
// error, each operand that cannot be opened is reported there, and the program's summary ends the
// run.
int run(const program& settings, int argc, char** argv);

}  // namespace frame
