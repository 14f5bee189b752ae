// name_reduction
#include "stampix/name_reduction.hpp"
