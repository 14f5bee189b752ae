// The settings of the frame that make it stampix.
#pragma once

#include "frame/frame.hpp"

namespace stampix {

// The option help text of stampix's usage errors.
extern const char option_help[];

// The text of stampix --help.
extern const char help[];

// stampix as the frame runs it: its option parser, its usage and help texts, a handler that
// closes every stream it is given, and its summary.
extern const frame::program program;

}  // namespace stampix
