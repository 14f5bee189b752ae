// The input of one operand: a descriptor read by the system calls themselves, with no stream.
#pragma once

#include <cstddef>

namespace frame {

// Reads at most count bytes from descriptor into bytes in one call. Returns the count, 0 at the
// end of the input, or -1 on an error with errno set. It is the platform's read; a test may put
// a stand-in in a reader.
using read_call = long (*)(int descriptor, void* bytes, std::size_t count);
long platform_read(int descriptor, void* bytes, std::size_t count);

struct file_ahead;

// One open input. The handler reads it with read_bytes, or at offsets with read_bytes_at.
struct reader {
    int descriptor = -1;
    // Standard input is shared with whatever started the program: its flags are never changed.
    bool is_standard_input = false;
    // Set for an operand that was opened without waiting for a writer (O_NONBLOCK): the first read
    // that would have to wait for data clears the flag, so that the reads wait again.
    bool opened_without_waiting = false;
    read_call read = platform_read;
    // The operand's file as the handler read it ahead of its turn, kept open: the descriptor is
    // its own. nullptr for an input opened at its turn.
    file_ahead* ahead = nullptr;
};

// Standard input as a reader; its descriptor is 0 on every platform.
inline reader standard_input{0, true, false, platform_read};

// Set by a read that found the bytes it was to read not in memory yet, so that they had to come
// from the disk: the operand stage then asks for the next operands ahead of time, until it clears
// the flag after 16 of them in a row were in memory, and stampix's scan tells the system of each
// file that it is read as asked before its first read.
inline bool reading_from_disk = false;

// Reads up to count bytes from where input stands into bytes, as one fread would: it goes on after
// a short count and stops only at the end of the input or at a read error. Returns how many came.
std::size_t read_bytes(reader& input, void* bytes, std::size_t count);

// Reads as read_bytes does; where the bytes are not in memory yet (an operand on Linux), it sets
// reading_from_disk and, unless the flag was set already (the caller has told it then), tells the
// system that input is read as asked (expect_reads_as_asked). The first read of a file, which a
// file in memory costs no more than read_bytes does. The first file of a run, or after a stop of
// the reading ahead, that this read finds not in memory is read ahead by the kernel as far as it
// reads a file it knows nothing of (16 KiB measured): the read itself starts that.
std::size_t read_first_bytes(reader& input, void* bytes, std::size_t count);

// Where the first byte of the regular file name is not in memory, asks the system to bring its
// first count bytes into memory, without waiting for them; opens nothing else (a FIFO, a device).
// Returns false when the first byte has to come from the disk, else true (in memory already, or no
// file to ask for; the bytes are asked for before the look, so a disk that brings them in at once
// counts as memory). Does nothing, and returns true, where the system cannot tell whether bytes are
// in memory (Windows, and POSIX systems other than Linux).
bool read_ahead(const char* name, std::size_t count);

// Reads up to count bytes at offset of descriptor into bytes only where memory holds them.
// Returns the count (short only at the end of the file, or where memory holds only the first part
// of the range), or -1 with errno EAGAIN, having read nothing, where the first of them has to come
// from the disk: the call then asks the disk for them itself, without waiting (measured on Linux
// 7.3; a system that does not still answers right, only later), or -1 with another errno where the
// system cannot read so (EOPNOTSUPP) or the read fails. Returns -1 with EOPNOTSUPP where the
// system cannot tell what memory holds (Windows, and POSIX systems other than Linux).
using read_in_memory_call = long long (*)(int descriptor, std::size_t offset, void* bytes, std::size_t count);
long long platform_read_in_memory(int descriptor, std::size_t offset, void* bytes, std::size_t count);

// How many pairs of numbers a handler keeps of what it found in a file it read ahead of its turn.
constexpr std::size_t ahead_found_kept = 4;

// A regular file that the handler reads ahead of its turn in steps, as what has come of it so far
// tells what it reads next, each step taking only what memory holds: the descriptor, kept open
// for the operand's turn (-1: none), the read that a test may stand in for, and the handler's own
// notes: where its reading goes on (0 at first), whether it waits for bytes on their way from the
// disk (only then is there a next step), whether it has read all it needs (nothing is left for
// its turn), and the pairs of numbers it found, found_count counting them all, also those beyond
// the ahead_found_kept kept.
struct file_ahead {
    int descriptor = -1;
    read_in_memory_call read_in_memory = platform_read_in_memory;
    std::size_t going_on_at = 0;
    bool waiting = false;
    bool all_read = false;
    std::size_t found_count = 0;
    unsigned found[ahead_found_kept][2] = {};
};

// Opens the regular file name to be read ahead of its turn, into kept, and tells the system that
// it is read as asked, as expect_reads_as_asked does; opens nothing else (a FIFO, a device), and
// keeps nothing that would take the last descriptor below the process's limit. Returns whether
// kept holds the file. Opens nothing, and returns false, where the system cannot tell what memory
// holds (Windows, and POSIX systems other than Linux).
bool open_ahead(const char* name, file_ahead& kept);

// Closes the file kept open in kept, if any, and clears kept.
void close_ahead(file_ahead& kept);

// Reads up to count bytes from byte offset of input into bytes without moving input, going on
// after a short count as read_bytes does. Returns how many came, or -1 when nothing came because
// input cannot be read at an offset at all (a pipe, a FIFO, a terminal; on Windows every input).
long long read_bytes_at(reader& input, std::size_t offset, void* bytes, std::size_t count);

// Tells the system that input is read from its start in reads of their own size and no further,
// so that a file not yet in memory is read from the disk no further than asked, in one request
// a read. Changes nothing where the system has no such advice, or for standard input.
void expect_reads_as_asked(reader& input);

// Reads as read_bytes_at does, but first, when the bytes are not in memory yet, sets
// reading_from_disk and asks the system to bring in the first range bytes of the file at once: reads scattered
// over them are to follow, and one request for them all costs less than one for each. Where the system cannot tell
// whether the bytes are in memory, it is read_bytes_at.
long long read_bytes_at_bringing_in(reader& input, std::size_t offset, void* bytes, std::size_t count,
                                    std::size_t range);

// Closes the descriptor of input and marks input closed.
void close_reader(reader& input);

}  // namespace frame
