// The kernels the engine's tests run: the processor's forms, or every
// portable twin when the suite is re-run with TOLVANE_FORCE_SCALAR set to
// other than empty or 0 (tests/CMakeLists.txt), as the program reads it.
#pragma once

#include <cstdlib>
#include <string_view>

#include "arith/cpu_features.hpp"

namespace test_support {

inline bool scalar_forced() {
  const char* forced = std::getenv("TOLVANE_FORCE_SCALAR");
  return forced != nullptr && !std::string_view(forced).empty() && std::string_view(forced) != "0";
}

inline cpu_features test_kernels() { return kernel_features(scalar_forced()); }

}  // namespace test_support
