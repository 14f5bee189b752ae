// The JPEG frame size scan.
#include "dimpix/jpeg_size.hpp"

namespace dimpix {

void process(const char*, std::FILE*) {}

}  // namespace dimpix
