#include "stampix/options.hpp"

#include <gtest/gtest.h>
