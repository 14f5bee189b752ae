// The per-file handler of dimpix: the JPEG frame size scan.
#pragma once

#include <array>
#include <cstddef>

#include "frame/reader.hpp"

namespace dimpix {

// How much of a file the scan may read.
constexpr std::size_t read_size = 100000;

// The unit in which a regular file is read: each block that holds a byte the walk looks at is
// read once, whole, into buff at its own offset.
constexpr std::size_t block_size = 4096;

// The read buffer, reused by every file; only its first b_size bytes belong to the current file.
inline std::array<unsigned char, read_size> buff{};
inline std::size_t b_size = 0;

// Called by walk_markers for each baseline start-of-frame code position c; bytes c + 4 to c + 7
// lie within the bytes walked. context is what the caller handed to walk_markers.
using frame_found = void (*)(void* context, std::size_t c);

// Walks the marker segments of bytes[0, size) from position 2, by their length fields, and calls
// on_frame for every code 0xC0 that is followed by its height and width. Reads no byte at or
// beyond size; it does not look at the start-of-image marker.
void walk_markers(const unsigned char* bytes, std::size_t size, frame_found on_frame, void* context);

// The one full read: reads up to read_size bytes of input, from where it stands, into buff, sets
// b_size to the count, and walks them as walk_markers does when they begin with the start-of-image
// marker.
void scan_read(frame::reader& input, frame_found on_frame, void* context);

// The same result for a file of at most length bytes open as input, reading at offsets only the
// blocks that hold a byte the walk looks at, never at or beyond length or read_size. The blocks
// are read from the start of the file, wherever input stands, and input is not moved. b_size
// becomes length capped at read_size, or less where a read found the file shorter, and only the
// bytes read are looked at. Returns false, having read and walked nothing, when input cannot be
// read at an offset (a pipe, a FIFO, a terminal; on Windows every input).
bool scan_file(frame::reader& input, std::size_t length, frame_found on_frame, void* context);

// Opens the regular file name ahead of its turn into kept and scans it as far as memory holds it
// (read_further_ahead); returns whether its first block was in memory already, or true where no
// file was kept. The frame calls it for the next operands while files come from the disk.
bool read_ahead(const char* name, frame::file_ahead& kept);

// Scans a file that read_ahead kept on from where its notes say, reading, as scan_file does, only
// the blocks that hold a byte the walk looks at, but each only where memory holds it already: the
// first block that memory lacks has then been asked for, and the scan stops there until the next
// call (kept.waiting). Notes the height and width of each frame found, for the file's turn; where
// a read comes back short or fails, or there are more frames than the notes keep, the rest is left
// to the turn. Every block read so is one that the scan at the turn would read.
void read_further_ahead(frame::file_ahead& kept);

// The scan of a file that read_ahead kept, at its turn (input.ahead), for the frames not found
// ahead: from where the reading ahead stopped, block by block as scan_file reads (with no bytes
// asked for at once), unless the notes say that everything was read. b_size becomes as scan_file
// sets it. Returns false, having read and walked nothing, where nothing was read ahead and input
// cannot be read at an offset (a name that turned into a FIFO before it was opened ahead).
bool go_on_from_ahead(frame::reader& input, frame_found on_frame, void* context);

// The layout of a size line: the name, the height and the width. print_size builds it by copying.
constexpr char size_line_format[] = "%s: height x width = %d x %d\n";

// Prints the size line of the start-of-frame segment whose code byte is buff[c] on standard
// output (into the frame's output buffer), beginning with name.
void print_size(const char* name, std::size_t c);

// Prints the size line of name for a frame of the given height and width.
void print_size_line(const char* name, unsigned height, unsigned width);

// Prints a size line for each baseline frame that the walk meets in the start of one JPEG stream:
// for a file read ahead of its turn, the frames noted then and those of go_on_from_ahead (unless
// there were more than the notes keep), or through scan_read where it cannot be read at an
// offset; else through scan_file for every operand that can be read at an offset, else through
// scan_read, as always for standard input. Leaves the input open.
void process(const char* name, frame::reader& input);

// The count of files that process was given, and of those it printed no size line for.
inline unsigned long files_looked_at = 0;
inline unsigned long files_without_size = 0;

// Writes "dimpix: N of M files without a baseline frame size in their first 100000 bytes" to
// standard error when N, files_without_size, is not 0. not_opened is not counted among them.
void write_summary(std::size_t not_opened);

}  // namespace dimpix
