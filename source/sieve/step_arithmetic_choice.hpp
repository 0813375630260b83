// Which arithmetic the 64-bit step runs below 2^51, per set-up.
//
// Both steps report the same factors in the same order, so the choice is
// free to follow the processor. The floating-point step pays for entering
// and leaving rounding toward zero on every prime and waits longer on each
// dependent product; it gains where its batched vector kernels (AVX2 + FMA)
// carry many independent products: long baby-step chains and giant steps
// over many targets. Without the vector kernels the exact step is not
// slower anywhere, and it is chosen.
//
// The estimate weighs the plan's counts with unit costs from tuning.hpp;
// options.step_arithmetic forces either arithmetic.
#pragma once

#include <cstdint>

#include "settings/sieve_options.hpp"

struct step_arithmetic_plan {
  uint32_t baby_count = 0;
  uint32_t giant_count = 0;
  double pairs_per_prime = 0.0;  // (prime, subsequence) pairs searched, on average
  bool vector_kernels = false;   // the vector path of arith64_vector is in use
};

// Estimated ns per prime the floating-point step costs more than the exact
// one (negative where it is faster).
double floating_step_excess_ns(const step_arithmetic_plan& plan);

// Whether the primes below 2^51 run the exact step: the forced choice, or
// the estimate's.
bool exact_step_below_2_51(const sieve_options& options, const step_arithmetic_plan& plan);
