#include "frame/frame.hpp"

#include <gtest/gtest.h>
