#include "dimpix/jpeg_size.hpp"

#include <gtest/gtest.h>
