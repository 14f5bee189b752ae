#include "stampix/no_replace_rename.hpp"

#include <gtest/gtest.h>
