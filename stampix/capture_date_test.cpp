#include "stampix/capture_date.hpp"

#include <gtest/gtest.h>
