// The odd primes of a range in increasing order: a small-prime table built
// once per run and a segmented odd-only sieve of Eratosthenes. Each accepted
// prime goes to the loop's step; the loop's event hook runs before a prime
// whenever its pending flag is set, and its batch hook after each batch.
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

#include "sequences/bit_array.hpp"
#include "sieve/sieve_state.hpp"

// floor(x * 1.088375 / ln x + 168): at least the number of odd primes below x.
uint32_t prime_count_bound(uint32_t x);

// What the prime source hands its primes to, given by whoever runs it.
struct prime_loop {
  void (*step)(sieve_state& state, uint64_t p) = nullptr;
  sieve_state* state = nullptr;
  // Both read before every prime; while either is set, on_events runs
  // before the prime (it may clear the flags, or leave them for someone else
  // to act on): the run's own events, and the stop signals of the process.
  const volatile std::sig_atomic_t* events_pending = nullptr;
  const volatile std::sig_atomic_t* signals_pending = nullptr;
  void (*on_events)(void* context, uint64_t p) = nullptr;
  // After each batch of primes (6666 table primes or 20000 bit positions).
  void (*after_batch)(void* context) = nullptr;
  void* context = nullptr;
};

// The prime table of one sieve and where the segments have reached in it.
struct prime_source {
  std::vector<uint32_t> prime_table;    // odd primes 3, 5, 7, ... up to sqrt(max(pmax, 10))
  std::vector<uint64_t> next_multiple;  // per table prime: next odd multiple to cross out
  uint64_t table_coverage = 0;          // the max(pmax, 10) the table was built for

  // Builds the table of the odd primes up to sqrt(max(pmax, 10)); pmax < 2^51.
  void init(uint64_t pmax);
  // Calls loop.step(*loop.state, q) for every odd prime low <= q <= high
  // accepted by the filter pair. high should not exceed the pmax given to
  // init; a run beyond it rebuilds the table for high so no composite can
  // slip through. Whatever a hook throws unwinds through here.
  void run(uint64_t low, uint64_t high, const prime_loop& loop, uint32_t filter_modulus,
           const bit_array& filter_residues);
  void release();
};
