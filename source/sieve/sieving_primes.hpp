// The sieving primes of the segment sieves: every prime 7 <= p <= limit
// (limit below 2^32), kept as a mod-30 bitmap (wheel30.hpp), 30 numbers a
// byte (the 203 million primes below 2^32 would take 143 MB; a run's table
// stops at tuning::sieving_primes_stored, and its sieves find larger ones
// themselves). The table is built once and never changes, so any number of
// sieves, on any threads, may read it at the same time. Read it in
// increasing order with a reader.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sieve/wheel30.hpp"

class sieving_primes {
 public:
  // The primes up to limit (at most 2^32 - 1), sieved block by block with
  // the primes up to sqrt(limit) from a plain sieve.
  explicit sieving_primes(uint32_t limit);

  // floor(sqrt(x)): the limit a table needs for the primes up to x.
  static uint32_t limit_for(uint64_t x);

  uint32_t limit() const { return limit_; }

  // The primes of the table from some start on, in increasing order.
  class reader {
   public:
    // From the first prime >= from.
    reader(const sieving_primes& table, uint32_t from);
    // The next prime, or 0 when the table is exhausted.
    uint32_t next() {
      while (bits_ == 0) {
        if (++word_ >= words_->size()) return 0;
        bits_ = (*words_)[word_];
      }
      const uint32_t t = static_cast<uint32_t>(std::countr_zero(bits_));
      bits_ &= bits_ - 1;
      return 240 * static_cast<uint32_t>(word_) + wheel30::value_of_bit[t];
    }

   private:
    const std::vector<uint64_t>* words_;
    std::size_t word_;
    uint64_t bits_;
  };

 private:
  uint32_t limit_;
  std::vector<uint64_t> words_;  // bit t of word w: 240w + value_of_bit[t] is prime
};
