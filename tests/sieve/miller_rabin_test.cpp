// The Miller-Rabin test of the sample and of tested ranges: exact on the
// composites that fool fewer bases (strong pseudoprimes, Carmichael
// numbers, squares and products of primes near 2^32), on the largest
// primes, on every number below 10^5 and on random 64-bit numbers against
// the independent check of factor verification.
#include "sieve/miller_rabin.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "arith/factor_verification.hpp"

namespace {

TEST(miller_rabin, known_primes_and_composites) {
  const struct {
    uint64_t n;
    bool prime;
  } cases[] = {
      {0, false}, {1, false}, {2, true}, {3, true}, {47, true}, {49, false}, {53, true}, {2809, false},  // 53^2
      {2047, false},                  // strong pseudoprime to base 2
      {561, false},                   // Carmichael
      {3215031751ull, false},         // strong pseudoprime to 2, 3, 5, 7
      {3825123056546413051ull, false},  // strong pseudoprime to every prime base to 23
      {4294967291ull * 4294967279ull, false},  // two primes below 2^32
      {4294967291ull * 4294967291ull, false},  // (2^32 - 5)^2
      {2305843009213693951ull, true},          // 2^61 - 1
      {18446744073709551557ull, true},         // 2^64 - 59
      {18446744073709551533ull, true},         // 2^64 - 83
      {UINT64_MAX, false},
  };
  for (const auto& c : cases) EXPECT_EQ(miller_rabin_prime(c.n), c.prime) << c.n;
}

TEST(miller_rabin, agrees_with_factor_verification) {
  for (uint64_t n = 0; n < 100000; ++n) ASSERT_EQ(miller_rabin_prime(n), factor_verification::is_prime(n)) << n;
  const uint64_t seed = 20270105;
  std::mt19937_64 random(seed);
  for (int i = 0; i < 200000; ++i) {
    // Odd numbers of every size, most of them far up.
    const uint64_t n = (random() >> (random() % 8 == 0 ? random() % 60 : 0)) | 1;
    ASSERT_EQ(miller_rabin_prime(n), factor_verification::is_prime(n)) << n << " (seed " << seed << ")";
  }
}

}  // namespace
