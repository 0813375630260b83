// The exact checks of a claimed factor: primality against the oracle's test
// below 10^10 and against numbers known prime or built composite up to
// 2^64 (strong pseudoprimes to the small bases included), divisibility
// against the brute-force oracle, and the term that is the prime itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "arith/factor_verification.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;
namespace fv = factor_verification;

TEST(factor_verification, primality_agrees_with_the_oracle_below_ten_billion) {
  for (uint64_t n = 0; n < 20000; ++n) ASSERT_EQ(fv::is_prime(n), oracle::is_prime(n)) << n;
  std::mt19937_64 random(71);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t n = random() % 10000000000ull;
    ASSERT_EQ(fv::is_prime(n), oracle::is_prime(n)) << n;
  }
}

TEST(factor_verification, primality_is_exact_up_to_two_to_the_64) {
  struct known {
    uint64_t n;
    bool prime;
  };
  const known table[] = {
      {3215031751ull, false},             // 151 * 751 * 28351: strong pseudoprime to 2, 3, 5, 7
      {2152302898747ull, false},          // strong pseudoprime to 2 .. 11
      {3474749660383ull, false},          // strong pseudoprime to 2 .. 13
      {341550071728321ull, false},        // strong pseudoprime to 2 .. 17
      {3825123056546413051ull, false},    // strong pseudoprime to 2 .. 23
      {0, false},
      {1, false},
      {2, true},
      {18446744073709551557ull, true},    // 2^64 - 59, the largest 64-bit prime
      {18446744073709551533ull, true},    // 2^64 - 83
      {18446744073709551615ull, false},   // 2^64 - 1
      {18446744030759878681ull, false},   // (2^32 - 5)^2
      {9223372036854775783ull, true},     // 2^63 - 25
      {2251799813685269ull, true},        // 2^51 + 21
      {4294967291ull * 4294967279ull, false},
  };
  for (const known& k : table) EXPECT_EQ(fv::is_prime(k.n), k.prime) << k.n;

  // Products of two primes of about 32 bits each, found by the oracle.
  std::mt19937_64 random(72);
  const auto random_prime = [&random](uint64_t below) {
    for (;;) {
      const uint64_t n = (random() % below) | 1;
      if (oracle::is_prime(n)) return n;
    }
  };
  for (int i = 0; i < 200; ++i) {
    const uint64_t p = random_prime(1ull << 32);
    const uint64_t q = random_prime(UINT64_MAX / p);
    EXPECT_FALSE(fv::is_prime(p * q)) << p << " * " << q;
    EXPECT_TRUE(fv::is_prime(p));
  }
}

TEST(factor_verification, divisibility_agrees_with_the_oracle_for_any_64_bit_p) {
  std::mt19937_64 random(73);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t p = i % 2 ? random() | 1 : random() % 1000 + 1;
    const uint64_t k = random() >> (random() % 64);
    const uint32_t b = static_cast<uint32_t>(random() % 1000 + 2);
    const uint32_t n = static_cast<uint32_t>(random() % 100000);
    const int64_t c = static_cast<int64_t>(random() >> 1) * (i % 3 ? 1 : -1);
    ASSERT_EQ(fv::divides(k, b, n, c, p), oracle::divides(k, b, n, c, p)) << k << "*" << b << "^" << n << c << " " << p;
  }
  // Terms that p divides by construction: c = -(k*b^n mod p).
  for (int i = 0; i < 5000; ++i) {
    const uint64_t p = random() | 1;
    const uint64_t k = random() % 100000 + 1;
    const uint32_t b = static_cast<uint32_t>(random() % 30 + 2);
    const uint32_t n = static_cast<uint32_t>(random() % 5000);
    u128 t = k % p;
    for (uint32_t j = 0; j < n; ++j) t = t * b % p;
    const uint64_t r = static_cast<uint64_t>(t);
    if (r > static_cast<uint64_t>(INT64_MAX)) continue;
    const int64_t c = -static_cast<int64_t>(r);
    EXPECT_TRUE(fv::divides(k, b, n, c, p));
    EXPECT_FALSE(fv::divides(k, b, n, c + 1, p) && p > 1);
  }
}

// Edges that random cases never reach: residues whose sum is 2^64 or more
// (p above 2^63), c at its extremes, k and b not below p, n = 0, p = 1.
TEST(factor_verification, divisibility_at_the_edges_of_64_bits) {
  constexpr uint64_t top = 18446744073709551557ull;  // 2^64 - 59, the largest 64-bit prime
  struct edge {
    const char* what;
    uint64_t p;
    uint64_t k;
    uint32_t b, n;
    int64_t c;
    bool divides;
  };
  const edge table[] = {
      // 15*4 = 60 and -1 = p - 1: the residues sum to exactly 2^64, which
      // wraps to 0 in 64 bits; the term is 59.
      {"15*2^2-1, residues summing to 2^64", top, 15, 2, 2, -1, false},
      {"the residues summing to p: the term is p", top, top - 1, 2, 0, 1, true},
      {"k = p - 1 and c = -1, residues summing to 2p - 2", top, top - 1, 2, 0, -1, false},
      {"k above p", top, UINT64_MAX, 2, 0, -58, true},
      // |c| = 2^63 leaves p - 2^63; with k = 2^63 + 59 the sum is 2^64 again.
      {"c = INT64_MIN, residues summing to 2^64", top, 9223372036854775867ull, 2, 0, INT64_MIN, false},
      {"c = INT64_MIN, the term 0", top, 9223372036854775808ull, 2, 0, INT64_MIN, true},
      // 2^63 + 2^63 - 1 = 2^64 - 1, of which 641 is a factor.
      {"c = INT64_MAX", 641, 1, 2, 63, INT64_MAX, true},
      {"b a multiple of p", 3, 7, 9, 5, 3, true},
      {"n = 0: k + c", 11, 4, 1000, 0, 7, true},
      {"p = 1 divides every term", 1, 3, 2, 10, 1, true},
  };
  for (const edge& e : table) {
    EXPECT_EQ(fv::divides(e.k, e.b, e.n, e.c, e.p), e.divides) << e.what;
    EXPECT_EQ(oracle::divides(e.k, e.b, e.n, e.c, e.p), e.divides) << e.what << " (oracle)";
  }
}

TEST(factor_verification, a_term_equal_to_p_is_told_apart) {
  EXPECT_TRUE(fv::term_equals(3, 2, 2, -1, 11));
  EXPECT_TRUE(fv::term_equals(1, 2, 63, 25, 9223372036854775833ull));
  EXPECT_TRUE(fv::term_equals(1, 2, 64, -59, 18446744073709551557ull));
  EXPECT_FALSE(fv::term_equals(1, 2, 64, -57, 18446744073709551557ull));
  EXPECT_FALSE(fv::term_equals(1, 2, 65, -59, 18446744073709551557ull));
  EXPECT_FALSE(fv::term_equals(1, 2, 4000000000u, -1, 3));
  EXPECT_TRUE(fv::term_equals(5, 10, 0, 2, 7));
}

}  // namespace
