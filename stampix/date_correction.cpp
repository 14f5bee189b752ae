// date_correction
#include "stampix/date_correction.hpp"
