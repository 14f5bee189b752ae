// The platform that a unit test is built for, where its expected values differ.
#pragma once

namespace tests {

#if defined(_WIN32)
inline constexpr bool is_windows = true;
#else
inline constexpr bool is_windows = false;
#endif

}  // namespace tests
