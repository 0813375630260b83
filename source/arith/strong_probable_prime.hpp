// The strong-probable-prime test of Miller and Rabin, written once for the
// arithmetics that run it: the exact 128-bit products of the factor
// checks, which share nothing with the sieve, and the Montgomery products
// of the sieve's own tests. n is odd and above every base's prime factors.
#pragma once

#include <cstdint>
#include <initializer_list>

// Arithmetic modulo n gives the forms of 1 and n - 1 (one, minus_one), the
// form of a residue (from), powers and squares of forms.
template <typename Arithmetic>
bool strong_probable_prime(uint64_t n, std::initializer_list<uint64_t> bases, const Arithmetic& arith,
                           uint32_t& rounds) {
  // n - 1 = odd * 2^twos. A base is no witness when base^odd is 1 or n - 1,
  // or one of its twos - 1 squares is n - 1; a prime has no witness.
  uint64_t odd = n - 1;
  uint32_t twos = 0;
  while (odd % 2 == 0) odd /= 2, ++twos;
  rounds = 0;
  for (const uint64_t a : bases) {
    const uint64_t base = a % n;
    if (base == 0) continue;  // a multiple of n says nothing
    ++rounds;
    uint64_t x = arith.pow(arith.from(base), odd);
    if (x == arith.one() || x == arith.minus_one()) continue;
    bool witness = true;
    for (uint32_t i = 1; i < twos && witness; ++i) {
      x = arith.square(x);
      witness = x != arith.minus_one();
    }
    if (witness) return false;
  }
  return true;
}
