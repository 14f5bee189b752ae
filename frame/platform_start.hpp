// What a platform needs done to the process before the option stage, in one place.
#pragma once

#include <cstdio>

namespace frame {

// Readies the process for a run. On Windows it expands wildcards in the arguments (argc and argv
// may then change) and puts standard input into binary mode. Elsewhere it changes nothing.
void prepare_process(int& argc, char**& argv);

// Returns true when stream writes to a Windows console, which takes text through its
// wide-character interface; always false on other platforms.
bool is_console(std::FILE* stream);

}  // namespace frame
