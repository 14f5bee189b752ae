// capture_date
#include "stampix/capture_date.hpp"
