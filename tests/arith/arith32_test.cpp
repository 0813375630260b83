// The 32-bit modular arithmetic and the integer functions that classify
// sequences, against known values and against slow exact references.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arith/arith32.hpp"

namespace {

// Checks 32-bit powers, inverses, symbols and square classification in three ways. A table of
// fixed values covers zeros, caps and wraparound. Small ranges are swept in full, and large moduli
// get seeded random operands. The helpers below compute the same results by slower, plainer
// methods, so a fault in a fast routine does not repeat itself in the expected value. The tests
// share no state: each one that needs random operands builds its own generator from this seed.
constexpr uint64_t random_seed = 20240611;

// Square-and-multiply with a full division at each step. Both factors stay below p, so the
// products fit in 64 bits as long as p is below 2^32, which holds for the callers here. Starting
// from 1 % p makes the result 0 for p = 1.
uint32_t reference_powmod(uint64_t a, uint64_t n, uint64_t p) {
  uint64_t r = 1 % p;
  a %= p;
  while (n) {
    if (n & 1) r = r * a % p;
    a = a * a % p;
    n >>= 1;
  }
  return static_cast<uint32_t>(r);
}

// Sieve of Eratosthenes; limit itself is excluded.
std::vector<uint32_t> primes_below(uint32_t limit) {
  std::vector<bool> composite(limit, false);
  std::vector<uint32_t> primes;
  for (uint32_t i = 2; i < limit; ++i) {
    if (composite[i]) continue;
    primes.push_back(i);
    // Multiples below i * i were already crossed out by a smaller prime. The square is taken in 64
    // bits, because i * i no longer fits in 32 once i reaches 65536.
    for (uint64_t j = static_cast<uint64_t>(i) * i; j < limit; j += i) composite[j] = true;
  }
  return primes;
}

// Squarefree part by full trial division.
uint64_t reference_squarefree(uint64_t n) {
  // f collects the primes of odd exponent. For 18, d = 2 gives e = 1 and f = 2, then d = 3 gives e
  // = 2 and leaves n = 1, so the result is 2.
  uint64_t f = 1;
  // A composite d never divides here, since its prime factors have already been taken out of n.
  for (uint64_t d = 2; d * d <= n; ++d) {
    int e = 0;
    while (n % d == 0) {
      n /= d;
      ++e;
    }
    if (e & 1) f *= d;
  }
  // What is left of n is 1 or a single prime larger than those tried, with exponent one. For 12
  // the loop ends with f = 1 and n = 3.
  return f * n;
}

// One row of the table. The call is evaluated while the table is built, and its text is kept so
// that a failure can name it.
struct known_value {
  const char* expression;
  uint64_t got;
  uint64_t want;
};

TEST(arith32, known_values) {
  const known_value cases[] = {
      {"powmod32(3,0,7)", powmod32(3, 0, 7), 1},
      {"powmod32(3,1,7)", powmod32(3, 1, 7), 3},
      {"powmod32(3,6,7)", powmod32(3, 6, 7), 1},
      {"powmod32(2,31,4294967291)", powmod32(2, 31, 4294967291u), 1ull << 31},
      {"powmod32(4294967290,2,4294967291)", powmod32(4294967290u, 2, 4294967291u), 1},
      {"invmod32(1,7)", invmod32(1, 7), 1},
      {"invmod32(2,7)", invmod32(2, 7), 4},
      {"invmod32(3,7)", invmod32(3, 7), 5},
      {"invmod32(6,7)", invmod32(6, 7), 6},
      {"invmod32(0,7)", invmod32(0, 7), 0},
      {"invmod32(10,23)", invmod32(10, 23), 7},
      {"invmod32(2,4294967291)", invmod32(2, 4294967291u), 2147483646},
      {"gcd_u32(0,5)", gcd_u32(0, 5), 5},
      {"gcd_u32(5,0)", gcd_u32(5, 0), 5},
      {"gcd_u32(12,18)", gcd_u32(12, 18), 6},
      {"gcd_u64(2^40,2^20*3)", gcd_u64(1ull << 40, 3ull << 20), 1ull << 20},
      {"ipow32(2,32)", ipow32(2, 32), 0},
      {"ipow32(3,0)", ipow32(3, 0), 1},
      {"ipow32(10,3)", ipow32(10, 3), 1000},
      {"ipow32(3,21)", ipow32(3, 21), 10460353203ull % (1ull << 32)},
      {"jacobi64(0,1)", static_cast<uint64_t>(jacobi64(0, 1)), 1},
      {"jacobi64(0,3)", static_cast<uint64_t>(jacobi64(0, 3)), 0},
      {"jacobi64(2,7)", static_cast<uint64_t>(jacobi64(2, 7)), 1},
      {"jacobi64(2,5)", static_cast<uint64_t>(jacobi64(2, 5) + 1), 0},
      {"jacobi64(3,9)", static_cast<uint64_t>(jacobi64(3, 9)), 0},
      {"jacobi64(5,21)", static_cast<uint64_t>(jacobi64(5, 21)), 1},
      {"squarefree_part(1)", squarefree_part(1), 1},
      {"squarefree_part(12)", squarefree_part(12), 3},
      {"squarefree_part(18)", squarefree_part(18), 2},
      {"squarefree_part(48)", squarefree_part(48), 3},
      {"squarefree_part(72)", squarefree_part(72), 2},
      {"squarefree_part(175)", squarefree_part(175), 7},
      {"squarefree_part(2^62)", squarefree_part(1ull << 62), 1},
      {"squarefree_part(2*3^3*5^2*7)", squarefree_part(2 * 27 * 25 * 7), 42},
      {"square_depth(0)", square_depth(0), 5},
      {"square_depth(1)", square_depth(1), 5},
      {"square_depth(2)", square_depth(2), 0},
      {"square_depth(3)", square_depth(3), 0},
      {"square_depth(4)", square_depth(4), 1},
      {"square_depth(16)", square_depth(16), 2},
      {"square_depth(81)", square_depth(81), 2},
      {"square_depth(2^16)", square_depth(1ull << 16), 4},
      {"square_depth(2^32)", square_depth(1ull << 32), 5},
      {"square_depth(2^40)", square_depth(1ull << 40), 3},
      {"trailing_zeros5(0)", trailing_zeros5(0), 5},
      {"trailing_zeros5(1)", trailing_zeros5(1), 0},
      {"trailing_zeros5(12)", trailing_zeros5(12), 2},
      {"trailing_zeros5(64)", trailing_zeros5(64), 5},
      {"trailing_zeros5(2^31)", trailing_zeros5(1u << 31), 5},
  };
  for (const known_value& c : cases) EXPECT_EQ(c.got, c.want) << c.expression;
}

TEST(arith32, inverse_of_every_residue_of_every_prime_below_1000) {
  for (uint32_t p : primes_below(1000)) {
    if (p == 2) continue;
    for (uint32_t a = 1; a < p; ++a) {
      const uint32_t inverse = invmod32(a, p);
      ASSERT_GE(inverse, 1u) << a << " mod " << p;
      ASSERT_LT(inverse, p) << a << " mod " << p;
      ASSERT_EQ(a * inverse % p, 1u) << a << " mod " << p;
    }
  }
}

// Near 2^32 the quotients of the Euclid steps and the cofactors are as
// large as they get, and powers run through full 64-bit products.
TEST(arith32, power_and_inverse_against_reference_for_large_primes) {
  std::mt19937_64 random(random_seed);
  SCOPED_TRACE(testing::Message() << "seed " << random_seed);
  for (uint32_t p : {4294967291u, 4294967279u, 2147483647u, 65521u}) {
    for (int i = 0; i < 20000; ++i) {
      const uint32_t a = static_cast<uint32_t>(random() % (p - 1)) + 1;
      const uint32_t n = static_cast<uint32_t>(random());
      ASSERT_EQ(powmod32(a, n, p), reference_powmod(a, n, p)) << a << "^" << n << " mod " << p;
      const uint32_t inverse = invmod32(a, p);
      ASSERT_LT(inverse, p);
      ASSERT_EQ(static_cast<uint64_t>(a) * inverse % p, 1u) << a << " mod " << p;
    }
    // Quotients far above nine: small a, and a just below p.
    for (uint32_t a : {3u, 5u, 7u, 1000u, p - 1, p - 2, p / 2, p / 3 + 1}) {
      ASSERT_EQ(static_cast<uint64_t>(a) * invmod32(a, p) % p, 1u) << a << " mod " << p;
    }
  }
}

TEST(arith32, jacobi_against_euler_criterion_and_multiplicativity) {
  const std::vector<uint32_t> primes = primes_below(400);
  for (uint32_t p : primes) {
    if (p == 2) continue;
    for (uint32_t a = 0; a < 2 * p + 3; ++a) {
      const uint32_t euler = reference_powmod(a, (p - 1) / 2, p);
      const int want = euler == 0 ? 0 : (euler == 1 ? 1 : -1);
      ASSERT_EQ(jacobi64(a, p), want) << a << "/" << p;
      ASSERT_EQ(jacobi32(a, p), want) << a << "/" << p;
    }
  }
  // Composite and 64-bit moduli: (a/bc) = (a/b)(a/c).
  std::mt19937_64 random(random_seed);
  SCOPED_TRACE(testing::Message() << "seed " << random_seed);
  const uint64_t big = 4294967291ull;
  for (uint32_t q : {3u, 5u, 7u, 65521u}) {
    for (int i = 0; i < 2000; ++i) {
      const uint64_t a = random();
      const int want = jacobi64(a % big, big) * jacobi64(a % q, q);
      ASSERT_EQ(jacobi64(a, big * q), want) << a << "/" << big << "*" << q;
    }
  }
}

TEST(arith32, squarefree_part_and_square_depth_against_reference) {
  for (uint64_t n = 1; n <= 30000; ++n) {
    ASSERT_EQ(squarefree_part(n), reference_squarefree(n)) << n;
    uint32_t depth = 0;
    for (uint64_t m = n, s; depth < 5; m = s, ++depth) {
      for (s = 0; s * s < m; ++s) {
      }
      if (s * s != m) break;
    }
    ASSERT_EQ(square_depth(n), depth) << n;
  }
  // 64-bit values whose factors lie far beyond any small trial divisor.
  const uint64_t p1 = 4294967291ull, p2 = 4294967279ull, p3 = 2642257ull, p4 = 1048573ull;
  const struct {
    uint64_t n, squarefree;
    uint32_t depth;
  } large[] = {
      {18446744073709551557ull, 18446744073709551557ull, 0},  // prime
      {p1 * p1, 1, 1},
      {3 * 2147483647ull * 2147483647ull, 3, 0},
      {p1 * p2, p1 * p2, 0},
      {p3 * p3 * 7, 7, 0},
      {p3 * 2642287ull, p3 * 2642287ull, 0},
      {p4 * p4 * p4 * 2, p4 * 2, 0},
      {65521ull * 65521 * 65521 * 65521, 1, 2},
      {18446744073709551615ull, 18446744073709551615ull, 0},  // 3*5*17*257*641*65537*6700417
      {1ull << 63, 2, 0},
      {9ull << 60, 1, 1},
  };
  for (const auto& c : large) {
    EXPECT_EQ(squarefree_part(c.n), c.squarefree) << c.n;
    EXPECT_EQ(square_depth(c.n), c.depth) << c.n;
  }
}

}  // namespace
