// The kernels a benchmark times: the processor's forms, or every portable
// twin with TOLVANE_FORCE_SCALAR set to other than empty or 0 (as the
// program reads it).
#pragma once

#include <cstdlib>
#include <string_view>

#include "arith/arith64_vector.hpp"
#include "arith/cpu_features.hpp"

inline bool bench_scalar_forced() {
  const char* forced = std::getenv("TOLVANE_FORCE_SCALAR");
  return forced != nullptr && std::string_view(forced) != "" && std::string_view(forced) != "0";
}

inline cpu_features bench_kernel_features() { return kernel_features(bench_scalar_forced()); }

inline arith64_path bench_kernel_path() { return arith64_path_for(bench_kernel_features()); }
