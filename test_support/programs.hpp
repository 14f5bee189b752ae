// The paths of the programs under test, which the build gives each whole-program test executable.
#pragma once

namespace tests {

inline constexpr char stampix_path[] = STAMPIX_PATH;
inline constexpr char dimpix_path[] = DIMPIX_PATH;

}  // namespace tests
