// The settings of the frame that make it stampix.
#pragma once

#include "frame/frame.hpp"

namespace stampix {

// The option help text of stampix's usage errors.
extern const char option_help[];

// stampix as the frame runs it: its option parser, its usage text, and a handler that closes
// every stream it is given.
extern const frame::program program;

}  // namespace stampix
