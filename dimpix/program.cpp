// dimpix's settings of the frame.
#include "dimpix/program.hpp"

#include "dimpix/jpeg_size.hpp"

namespace dimpix {

const frame::program program = {"dimpix", nullptr, nullptr, process, false};

}  // namespace dimpix
