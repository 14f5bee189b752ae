// Reads of a regular file at given offsets: the platform calls behind dimpix's block reads.
#pragma once

#include <cstddef>
#include <cstdio>

namespace dimpix {

// Returns the length of the file open as stream when it is a regular file, else -1, and then the
// stream is read from where it stands. On Windows it always returns -1, so that every stream
// keeps the one full read; read_at there reads nothing and returns 0.
long long regular_file_length(std::FILE* stream);

// Reads up to count bytes from byte offset of the file open as stream into bytes, without moving
// the stream; returns how many arrived, fewer only at the end of the file or on a read error.
std::size_t read_at(std::FILE* stream, std::size_t offset, unsigned char* bytes, std::size_t count);

}  // namespace dimpix
