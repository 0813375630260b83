// The baby and giant counts a 64-bit step runs a prime's search with: the
// plan's (the unfiltered step), or those balanced for the entries of that
// prime (the filtered step, and the search under the residue of m over
// span / M values). Shared by the steps (sieve_step_64.cpp) and by the
// benchmarks that count what a step does, so that both follow one rule.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sieve/sieve_plan.hpp"

struct step_counts {
  uint32_t baby, giant;
  uint64_t span;
};

inline step_counts counts_of(const bsgs_plan& bsgs) { return {bsgs.baby_count, bsgs.giant_count, bsgs.bsgs_span}; }

// The counts of one prime's search over `values` powers for its count
// entries: the baby count balanced with the giant steps as the plan
// balances its own (babystep shifting it), at most the plan's (the table's
// capacity) and the values, and the giant count that covers them.
inline step_counts counts_for_prime(const bsgs_plan& bsgs, uint64_t values, uint32_t count, uint64_t span) {
  const double balanced = std::ceil(std::sqrt(static_cast<double>(values) * count * bsgs.babystep));
  const uint32_t baby = static_cast<uint32_t>(
      std::max(1.0, std::min({balanced, static_cast<double>(bsgs.baby_count), static_cast<double>(values)})));
  return {baby, static_cast<uint32_t>((values + baby - 1) / baby), span};
}
