// The settings of the frame that make it dimpix.
#pragma once

#include "frame/frame.hpp"

namespace dimpix {

// dimpix as the frame runs it: no options, no option help, and a handler that leaves closing the
// streams to the frame.
extern const frame::program program;

}  // namespace dimpix
