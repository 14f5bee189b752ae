// For the unit tests: every test starts and ends with the settings as a run starts with them.
#pragma once

#include <gtest/gtest.h>

#include "stampix/settings.hpp"

namespace stampix {

// Puts all seven settings back to their start values.
inline void reset_settings() {
    zone_correction_in_seconds = 0;
    Format = 0;
    info = nullptr;
    remove_info = 0;
    remove_date = 0;
    include_seconds = 0;
    command = nullptr;
}

// A fixture whose tests may change the settings freely.
class settings_fixture : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

}  // namespace stampix
