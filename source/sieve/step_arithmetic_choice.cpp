// The arithmetic of the 64-bit step below 2^51: the forced choice or the
// estimate.
#include "sieve/step_arithmetic_choice.hpp"

#include <algorithm>

#include "tuning.hpp"

// Per prime: the mode switch always; the waits, the baby steps and the
// giant steps on the searched primes only. A prime with no pair left is not
// searched, and with fewer than one pair per prime on average about that
// share of the primes is. The skip's own powers are not weighed: the single
// ones favour the exact step, the batched ones the vector kernels.
double floating_step_excess_ns(const step_arithmetic_plan& plan) {
  const double searched = std::min(1.0, plan.pairs_per_prime);
  double excess = tuning::floating_step_mode_ns + searched * tuning::floating_step_search_ns;
  if (!plan.vector_kernels) return excess;
  excess -= searched * plan.baby_count * tuning::floating_step_vector_baby_ns;
  excess -= plan.pairs_per_prime * plan.giant_count * tuning::floating_step_vector_giant_ns;
  return excess;
}

bool exact_step_below_2_51(const sieve_options& options, const step_arithmetic_plan& plan) {
  switch (options.step_arithmetic) {
    case sieve_options::arithmetic_choice::ARITHMETIC_FLOATING: return false;
    case sieve_options::arithmetic_choice::ARITHMETIC_EXACT: return true;
    case sieve_options::arithmetic_choice::ARITHMETIC_AUTOMATIC: break;
  }
  return floating_step_excess_ns(plan) > 0;
}
