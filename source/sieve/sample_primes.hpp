// The primes a set-up samples: the first primes of a run's range [start,
// end] that its prime filter passes, in increasing order. The walk visits
// only the numbers the filter admits and never looks past end, and it stops
// when a budget of work runs out, so that neither a sparse filter nor a
// short range makes the set-up outgrow the run. A pure function of its
// arguments: the plan drawn from the sample is too.
#pragma once

#include <cstdint>
#include <vector>

#include "sieve/prime_filter.hpp"

struct sampled_primes {
  std::vector<uint64_t> primes;  // at most the count asked for, all in [start, end]
  // Every number from start to covered was looked at (start - 1: none);
  // the walk looked at no number beyond it.
  uint64_t covered = 0;
  bool range_done = false;  // covered reached end
  // The primes of [start, end] the filter passes: exact when the range is
  // done, else the primes found scaled from the stretch examined to the range.
  double range_primes = 0.0;
};

// The first count odd primes q with start <= q <= end that the filter
// passes, for at most budget_ns of estimated work (the unit costs are in
// tuning.hpp). start >= 3.
sampled_primes sample_primes(const prime_filter& filter, uint64_t start, uint64_t end, uint32_t count,
                             double budget_ns);
