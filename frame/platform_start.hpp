// What a platform needs done to the process before the option stage, in one place.
#pragma once

namespace frame {

// Readies the process for a run. On Windows it expands wildcards in the arguments (argc and argv
// may then change), puts standard input into binary mode and, while standard output or standard
// error is a console, switches the console's output to UTF-8 until the process exits. Elsewhere
// it changes nothing.
void prepare_process(int& argc, char**& argv);

}  // namespace frame
