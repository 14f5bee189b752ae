// The option parser of stampix: turns the option arguments into the settings.
#pragma once

#include <cstdint>

namespace stampix {

// Reads the option argument arguments[0] (count arguments are left, that one included) into the
// settings. Returns 1 when it used that argument, 2 when it also used the next as the -m text,
// 0 when the argument is in error. Ends the process on a bad -m or -z value.
int options(int count, char** arguments);

}  // namespace stampix
