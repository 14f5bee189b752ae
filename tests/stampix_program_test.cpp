#include "tests/program_runner.hpp"

#include <gtest/gtest.h>
