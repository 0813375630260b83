// A segmented sieve of Eratosthenes that hands on every prime of a range
// [low, high] (0 <= low, high <= 2^64 - 1), in increasing order, in batches.
// It reads its sieving primes from a shared read-only table, and those
// above the table's limit (up to floor(sqrt(high))) from a sieve of its own
// over the same table, as its segments reach their squares; all of its
// mutable state is its own, so each thread can run a sieve of its own over
// the same table.
//
//   segment_sieve sieve(table, kernel_features(options.scalar_kernels));
//   sieve.start(low, high);
//   for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch())
//     for (uint64_t q : batch) ...;
//
// A batch holds at most batch_capacity primes; it stays valid until the next
// call of next_batch or start. start may be called again at any time and
// begins a new range.
//
// How it sieves (mod-30 bytes, wheel30.hpp; the sizes are in tuning.hpp):
// - the multiples of 7 .. presieve_max are not crossed out one at a time:
//   each chunk of a segment starts as the AND of precomputed patterns
//   (presieve.hpp);
// - the primes below tuning::wheel_small_bound are crossed out chunk by
//   chunk (first-level cache), those below tuning::wheel_medium_bound over
//   the whole segment; both a round of eight multiples at a time (the eight
//   bits of a round are all different, so each clear has a constant mask
//   and only the eight byte offsets need registers). A round always starts
//   at k = 1 (mod 30), so the offsets of a prime never change: a round that
//   runs past the end of the segment clears bits of a carry area behind it,
//   which the next segment takes over, and a round that starts before the
//   segment clears a pad in front of it that is never read;
// - larger primes have few multiples per segment: they wait in buckets, one
//   per window of the coming segments, each entry the position of a prime's
//   next multiple, and skip the multiples of 7 as well (wheel210.hpp);
// - the primes are read out of each 64-bit word of the segment by counting
//   trailing zeros (segment_readout.hpp, in the form the features given to
//   the constructor allow); with a prime filter, the word is first masked
//   with the bits of the numbers the filter admits (a word spans 240
//   numbers, so the mask repeats with the filter's period over 240).
//
// No bound, segment or bucket computation wraps: positions are kept as
// byte numbers (number / 30) and offsets from a segment, and a multiple is
// never formed as a number.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "arith/cpu_features.hpp"
#include "sequences/bit_array.hpp"
#include "sieve/sieving_primes.hpp"

class segment_sieve {
 public:
  // Words of 64 candidates are read until the batch holds 1024 primes or
  // more: 1024 is few enough for the primes and their steps to stay in the
  // first-level cache, and the last word read adds at most 64.
  static constexpr uint32_t batch_capacity = 1024 + 64;

  // features: the instructions its read-out may use (cpu_features.hpp).
  segment_sieve(const sieving_primes& table, const cpu_features& features);
  ~segment_sieve();
  segment_sieve(const segment_sieve&) = delete;
  segment_sieve& operator=(const segment_sieve&) = delete;

  // Begins the primes of [low, high] (none when low > high). The table must
  // hold the sieving primes' own sieving primes, up to
  // floor(sqrt(floor(sqrt(high)))): std::invalid_argument otherwise. Every
  // sieving prime the first segment needs (all of them up to sqrt(high) in
  // a range shorter than a segment above its square) is set up here, one
  // division each, whatever the length of the range: about 0.25 ms at
  // 10^12, and at 10^15 4.3 ms, or 14 ms once the range is long enough that
  // every large prime has a multiple in it to file; near 2^64, with the
  // sieving primes above the table sieved first, 0.75 s.
  //
  // With may_test, a range whose numbers are few against its sieving
  // primes (a short range far up) may be tested instead: only the primes
  // up to tuning::tested_sieving_bound cross out their multiples, and the
  // numbers they leave are handed on where a Miller-Rabin test exact below
  // 2^64 finds them prime, where that is estimated to cost less than the
  // start. The primes handed on are the same either way.
  void start(uint64_t low, uint64_t high, bool may_test = false);
  // Whether the range begun last is tested.
  bool testing() const;

  // The next primes of the range, or an empty span once it is done.
  std::span<const uint64_t> next_batch();

  // From the next batch on, hands on only the primes the prime filter pair
  // accepts (prime_filter.hpp: modulus 0 for none, a bit mask without
  // residues, a modulus with them) when the filter's period (the modulus, or
  // the power of two above the mask) is at most filter_period_max; a longer
  // one, or none, hands on every prime, and the caller filters. The filter
  // is kept across starts. A batch then spans more numbers than it holds
  // primes: the primes that reach it are batch_capacity at most, as before.
  static constexpr uint32_t filter_period_max = 4096;
  void set_prime_filter(uint32_t filter_modulus, const bit_array& filter_residues);

 private:
  struct state;
  std::unique_ptr<state> state_;
};
