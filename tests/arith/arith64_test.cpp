// The 64-bit modular product, power and inverses under rounding toward zero,
// against exact 128-bit results; and the rounding-mode switch itself.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>

#include "arith/arith64.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;

// Checks floating-point modular arithmetic against exact integer results, first at edge values of
// the largest modulus and then on random operands for moduli of many sizes. The products run
// inside a truncating_mode_scope, opened before the reciprocal is computed so that both see the
// same rounding. The last two tests check the switch itself: what it changes, what it leaves alone
// and how it nests. The fixture puts the floating-point state back after each test, so the order
// of tests does not matter.
constexpr uint64_t random_seed = 777111;
constexpr uint64_t largest_prime = 2251799813685119ull;  // 2^51 - 129
// The two rounding-control bits of the SSE control register: both set means toward zero, 0x4000
// alone upward, and none to nearest.
constexpr unsigned rounding_field = 0x6000u;

// Restores the rounding mode and the whole SSE control register a test
// started with.
class arith64_test : public testing::Test {
 protected:
  void SetUp() override {
    saved_round_ = fegetround();
    saved_csr_ = _mm_getcsr();
  }
  // Runs after a failed assertion too. Both calls are needed: the SSE register does not hold the
  // x87 rounding mode, and fesetround does not bring back the other SSE control bits.
  void TearDown() override {
    fesetround(saved_round_);
    _mm_setcsr(saved_csr_);
  }
  int saved_round_ = 0;
  unsigned saved_csr_ = 0;
};

TEST_F(arith64_test, edge_values_at_the_largest_prime) {
  truncating_mode_scope mode;
  const uint64_t p = largest_prime;
  const double recip = reciprocal64(p);
  const uint64_t y = 1234567890123ull;
  EXPECT_EQ(mulmod64(p - 1, p - 1, p, recip), 1u);
  EXPECT_EQ(mulmod64(0, y, p, recip), 0u);
  EXPECT_EQ(mulmod64(1, y, p, recip), y);
  EXPECT_EQ(mulmod64(y, 1, p, recip), y);
  EXPECT_EQ(powmod64(2, p - 1, p, recip), 1u);
  EXPECT_EQ(powmod64(y, 0, p, recip), 1u);
  EXPECT_EQ(powmod64(y, 1, p, recip), y);
  EXPECT_EQ(powmod64(p - 1, 3, p, recip), p - 1);
  EXPECT_EQ(invmod64(3, p), 750599937895040u);
  EXPECT_EQ(invmod64(2, p), 1125899906842560u);
  EXPECT_EQ(invmod64(1, p), 1u);
  EXPECT_EQ(invmod64(0, p), 0u);
  EXPECT_EQ(invmod64(p - 1, p), p - 1);
  EXPECT_EQ(invmod64_small(10, p), 225179981368512u);
  EXPECT_EQ(invmod64_small(2, p), 1125899906842560u);
  EXPECT_EQ(invmod64_small(1, p), 1u);
  EXPECT_EQ(invmod64_small(0, p), 0u);
}

// Random residues, plus residues at the top of the range where the
// quotient estimate is largest, at the largest prime and at ordinary sizes.
TEST_F(arith64_test, against_exact_results_for_random_operands) {
  std::printf("random seed %llu\n", static_cast<unsigned long long>(random_seed));
  std::mt19937_64 random(random_seed);
  SCOPED_TRACE(testing::Message() << "seed " << random_seed);
  truncating_mode_scope mode;
  for (const uint64_t p : std::initializer_list<uint64_t>{largest_prime, 2251799813685109ull, 1125899906842597ull, 1099511627689ull,
                     1000000000039ull, 8589934609ull, 4294967291ull, 1000000007ull, 65537ull, 263ull}) {
    const double recip = reciprocal64(p);
    for (int i = 0; i < 100000; ++i) {
      uint64_t x = random() % p, y = random() % p;
      if (i % 4 == 1) x = p - 1 - x % 1024;
      if (i % 4 == 2) y = p - 1 - y % 1024;
      const uint64_t want = oracle::mulmod(x, y, p);
      const double scaled = static_cast<double>(static_cast<int64_t>(y)) * recip;
      ASSERT_EQ(mulmod64(x, y, scaled, p), want) << x << "*" << y << " mod " << p;
      ASSERT_EQ(mulmod64(x, y, p, recip), want) << x << "*" << y << " mod " << p;
      ASSERT_EQ(mulmod64(y, x, p, recip), want) << y << "*" << x << " mod " << p;
      if (i % 16 == 0) {
        const uint64_t n = random();
        ASSERT_EQ(powmod64(x, n, p, recip), oracle::powmod(x, n, p)) << x << "^" << n << " mod " << p;
      }
      if (x != 0) {
        const uint64_t inverse = invmod64(x, p);
        ASSERT_LT(inverse, p);
        ASSERT_EQ(oracle::mulmod(x, inverse, p), 1u) << x << " mod " << p;
        const uint32_t small = static_cast<uint32_t>(x % 0xFFFFFFFFull);  // below p too
        if (small != 0) {
          ASSERT_EQ(oracle::mulmod(small, invmod64_small(small, p), p), 1u) << small << " mod " << p;
        }
      }
    }
  }
}

TEST_F(arith64_test, truncating_mode_sets_and_restores_only_the_rounding_field) {
  // Start from rounding upward with flush-to-zero and one exception unmasked.
  fesetround(FE_UPWARD);
  const unsigned other_bits = (_mm_getcsr() & ~rounding_field & ~0x3Fu) | 0x8000u;
  _mm_setcsr((other_bits & ~_MM_MASK_DIV_ZERO) | 0x4000u);
  const unsigned before = _mm_getcsr();

  enter_truncating_mode();
  EXPECT_EQ(_mm_getcsr() & rounding_field, 0x6000u);
  EXPECT_EQ(fegetround(), FE_TOWARDZERO);
  EXPECT_EQ(_mm_getcsr() & ~rounding_field & ~0x3Fu, before & ~rounding_field & ~0x3Fu);
  // Something inside changes another control bit; leaving keeps it.
  _mm_setcsr(_mm_getcsr() & ~0x8000u);
  leave_truncating_mode();
  EXPECT_EQ(_mm_getcsr() & rounding_field, 0x4000u);
  EXPECT_EQ(_mm_getcsr() & 0x8000u, 0u);
  EXPECT_EQ(fegetround(), FE_UPWARD);
}

TEST_F(arith64_test, nested_truncating_mode_restores_the_outer_mode) {
  fesetround(FE_TONEAREST);
  enter_truncating_mode();
  {
    truncating_mode_scope inner;
    EXPECT_EQ(_mm_getcsr() & rounding_field, 0x6000u);
  }
  EXPECT_EQ(_mm_getcsr() & rounding_field, 0x6000u);
  leave_truncating_mode();
  EXPECT_EQ(_mm_getcsr() & rounding_field, 0u);
  EXPECT_EQ(fegetround(), FE_TONEAREST);
  leave_truncating_mode();  // unbalanced: leaves the mode alone
  EXPECT_EQ(_mm_getcsr() & rounding_field, 0u);
  EXPECT_EQ(fegetround(), FE_TONEAREST);
}

}  // namespace
