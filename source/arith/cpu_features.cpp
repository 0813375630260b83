// The processor's extensions, asked of the processor once per process.
#include "arith/cpu_features.hpp"

cpu_features processor_features() {
  static const cpu_features detected = [] {
    cpu_features f;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    f.avx2_fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    f.popcnt_bmi = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
#endif
    return f;
  }();
  return detected;
}

cpu_features kernel_features(bool scalar_only) { return scalar_only ? cpu_features{} : processor_features(); }
