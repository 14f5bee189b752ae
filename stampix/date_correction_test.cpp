#include "stampix/date_correction.hpp"

#include <gtest/gtest.h>
