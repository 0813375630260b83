// The plan of one sieve's steps: the baby-step giant-step plan and the
// selected 64-bit step, the prime filter, the filter classes, and the prime
// table the prime source sieves with. Everything in it but the prime table
// depends only on the current subsequences, not on the prime, and is
// read-only between two set-ups, so that the workers of a parallel phase
// share it; the prime table is the main thread's alone.
#pragma once

#include <cstdint>
#include <vector>

#include "sieve/filter_classes.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"

using sieve_step = void (*)(sieve_state& state, uint64_t p);
using prepare_function = uint32_t (*)(sieve_state& state, uint64_t p);

struct bsgs_plan {
  uint32_t baby_count = 0;
  uint32_t giant_count = 0;
  // giant_count * baby_count (>= number of m), cut where m_min + offset
  // would leave 32 bits, and to the unskipped counts' product when that is
  // smaller; every step reports offsets below it only.
  uint32_t bsgs_span = 0;
  // The counts of the unskipped step. They differ from the above only when
  // the power-residue skip is on, whose fewer pairs per prime balance with
  // fewer baby steps and more giant steps (the filtered step's search then
  // balances its own per prime, at most baby_count); every 64-bit step hands the
  // solutions of one prime on in the order the step with these counts
  // reports them (see sieve_step_64.cpp), so that the factors are listed as
  // without the skip.
  uint32_t unskipped_baby_count = 0;
  uint32_t unskipped_giant_count = 0;
  // The 64-bit step and preparation of floating_arithmetic, and the same
  // pair of montgomery_arithmetic; each step calls the preparation of its
  // own arithmetic. The primes above max_sieve_prime run the Montgomery
  // step; those up to it run step_below_2_51, the floating-point step or,
  // where the set-up estimates it faster (exact_below_2_51), the Montgomery
  // one.
  sieve_step selected_step_64 = nullptr;
  prepare_function selected_prepare = nullptr;
  sieve_step selected_step_montgomery = nullptr;
  prepare_function selected_prepare_montgomery = nullptr;
  sieve_step step_below_2_51 = nullptr;
  bool exact_below_2_51 = false;
  // The power-residue skip (sieve/residue_skip): its orders, none when it
  // is off, and the preparations of the two arithmetics it then wraps.
  std::vector<uint32_t> residue_orders;
  prepare_function unskipped_prepare = nullptr;
  prepare_function unskipped_prepare_montgomery = nullptr;
  // The residue of m (with the skip only): the skip's filter then also
  // returns, per prime, a modulus M and each kept entry's residue of m, and
  // the step searches only the m of that residue (see sieve_step_64.cpp),
  // with its own baby count per prime, balanced by babystep as the plan's
  // and at most baby_count.
  bool residue_of_m = false;
  double babystep = 1.0;
};

struct sieve_plan {
  bsgs_plan bsgs;
  prime_filter filter;         // set by -M or by the filter classes
  filter_class_table classes;  // the classes the filtered step consults
  prime_source primes;
};
