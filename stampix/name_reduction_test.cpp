#include "stampix/name_reduction.hpp"

#include <gtest/gtest.h>
