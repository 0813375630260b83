// The odd primes of a range in increasing order: a table of sieving primes
// built once per run and a segment sieve over it (segment_sieve.hpp). Each
// accepted prime goes to the loop's step; the loop's event hook runs before a
// prime whenever its pending flag is set, and its batch hook after each
// batch. Only the steps may see the rounding mode changed (truncating_step).
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>

#include "sequences/bit_array.hpp"
#include "sieve/segment_sieve.hpp"
#include "sieve/sieving_primes.hpp"
#include "sieve/sieve_state.hpp"

// What the prime source hands its primes to, given by whoever runs it.
struct prime_loop {
  void (*step)(sieve_state& state, uint64_t p) = nullptr;
  sieve_state* state = nullptr;
  // Read before every prime; while set, on_events runs before the prime
  // (it may clear the flag, or leave it for someone else to act on).
  const volatile std::sig_atomic_t* events_pending = nullptr;
  void (*on_events)(void* context, uint64_t p) = nullptr;
  // After each batch of primes (at most segment_sieve::batch_capacity).
  void (*after_batch)(void* context) = nullptr;
  void* context = nullptr;
  // The step computes under rounding toward zero (the floating-point 64-bit
  // steps): the mode is then held over each batch's steps, so that the
  // step's own switch finds it in force, and left for the event hook; the
  // sieve and the batch hook run in the caller's mode either way.
  bool truncating_step = false;
};

// The sieving primes of one sieve and the segment sieve of its main thread.
class prime_source {
 public:
  // Builds the table of the primes up to sqrt(max(pmax, 10)), or up to
  // tuning::sieving_primes_stored when that is less; any 64-bit pmax. The
  // segment sieves of the run use features (cpu_features.hpp).
  void init(uint64_t pmax, const cpu_features& features);
  // The features given to init, for the segment sieves of other threads.
  const cpu_features& features() const { return features_; }
  // Calls loop.step(*loop.state, q) for every odd prime low <= q <= high
  // accepted by the filter pair. high should not exceed the pmax given to
  // init; a run beyond it rebuilds the table for high so no composite can
  // slip through. A short range far up may be tested rather than sieved by
  // every sieving prime (segment_sieve::start with may_test), to the same
  // primes. Whatever a hook throws unwinds through here.
  void run(uint64_t low, uint64_t high, const prime_loop& loop, uint32_t filter_modulus,
           const bit_array& filter_residues);
  void release();

  // The table of sieving primes, rebuilt for high first when it does not
  // reach that far (as run would). It stays valid and unchanged until the
  // next init, release or run beyond it, so segment sieves of other threads
  // may read it meanwhile.
  const sieving_primes& table_for(uint64_t high);

 private:
  std::unique_ptr<sieving_primes> table_;  // the sieving primes up to sqrt(table_coverage_)
  std::unique_ptr<segment_sieve> sieve_;
  uint64_t table_coverage_ = 0;            // the max(pmax, 10) the table was built for
  cpu_features features_ = processor_features();  // until init gives the run's
};

// Hands the primes of the range the sieve was started on to the loop, as
// prime_source::run does with its own sieve: the filter, the event hook
// before a prime, the batch hook after each batch. The sieve may be any
// thread's own, over a prime_source's table; whatever a hook throws unwinds
// through here and leaves the sieve to be started again.
void prime_source_hand_on(segment_sieve& sieve, const prime_loop& loop, uint32_t filter_modulus,
                          const bit_array& filter_residues);
