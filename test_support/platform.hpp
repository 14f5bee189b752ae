// The platform that a test program is itself built for, where its expected values differ.
#pragma once

namespace tests {

// True when this test program is a Windows program (a unit test of the Windows build, run under
// the launcher). The whole-program tests always run on the build machine and ask instead about the
// programs they start (is_testing_windows_programs in programs.hpp).
#if defined(_WIN32)
inline constexpr bool is_test_on_windows = true;
#else
inline constexpr bool is_test_on_windows = false;
#endif

}  // namespace tests
