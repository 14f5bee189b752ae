// The per-file handler of stampix: scan, correct, compose the new name, list or rename.
#pragma once

#include <cstdio>

namespace stampix {

// Takes one operand through the whole renamer and closes its stream.
void process(const char* name, std::FILE* stream);

}  // namespace stampix
