// The per-file handler of dimpix: the JPEG frame size scan.
#pragma once

#include <cstdio>

#include "frame/frame.hpp"

namespace dimpix {

// Reads the start of one JPEG stream and prints a size line for each baseline frame the walk meets.
void process(const char* name, std::FILE* stream);

// dimpix as the frame runs it: no options, no option help, the frame closes the streams.
inline const frame::program program = {"dimpix", nullptr, nullptr, process, false};

}  // namespace dimpix
