#include "stampix/renaming.hpp"

#include <gtest/gtest.h>
