// The settings of the frame that make it dimpix.
#pragma once

#include "frame/frame.hpp"

namespace dimpix {

// The text of dimpix --help.
extern const char help[];

// dimpix as the frame runs it: no options, no option help, a handler that leaves closing the
// streams to the frame, its help text and its summary.
extern const frame::program program;

}  // namespace dimpix
