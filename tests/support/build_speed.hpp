// Test support: whether this build runs at full speed, for the tests that
// scale their work to it (sanitizer and debug builds are many times slower).
#pragma once

namespace test_support {

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
inline constexpr bool full_speed_build = true;
#else
inline constexpr bool full_speed_build = false;
#endif

}  // namespace test_support
