// The option parser of stampix.
#include "stampix/options.hpp"

namespace stampix {

int options(int, char**) { return 0; }

}  // namespace stampix
