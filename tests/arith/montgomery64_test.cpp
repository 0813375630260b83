// Montgomery arithmetic against exact 128-bit results, over a table of odd
// moduli from tiny ones to the largest prime below 2^64: every operation on
// edge operands and on random ones, powers with the extreme exponents,
// inverses, and the reduction of 64-bit k and c.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "arith/montgomery64.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;

constexpr uint64_t random_seed = 640051;
constexpr uint64_t all_ones = std::numeric_limits<uint64_t>::max();

struct modulus_case {
  uint64_t p;
  bool prime;  // a composite gets no Fermat check
};

void PrintTo(const modulus_case& c, std::ostream* os) { *os << "p = " << c.p; }

constexpr modulus_case moduli[] = {
    {3, true},
    {4294967291ull, true},           // 2^32 - 5
    {2251799813685269ull, true},     // 2^51 + 21, the first prime arith64 cannot take
    {2251799813685313ull, true},     // 2^51 + 65
    {4611686018427387847ull, true},  // 2^62 - 57
    {9223372036854775643ull, true},  // 2^63 - 165
    {9223372036854775783ull, true},  // 2^63 - 25, the largest prime below 2^63
    {9223372036854775837ull, true},  // 2^63 + 29, the smallest prime above 2^63
    {18446744073709551533ull, true},  // 2^64 - 83
    {18446744073709551557ull, true},  // 2^64 - 59, the largest prime below 2^64
    {all_ones, false},                // 2^64 - 1: R mod p = 1
};

// a*2^64 mod p straight from the definition of the form.
uint64_t exact_form(uint64_t a, uint64_t p) { return static_cast<uint64_t>((u128(a % p) << 64) % p); }

// Plain residues at the ends and the middle of 0..p-1, then random ones;
// for p = 3 the list repeats values, which does no harm.
std::vector<uint64_t> operands(uint64_t p, std::mt19937_64& random, int random_count) {
  std::vector<uint64_t> v = {0, 1, 2 % p, p - 1, p - 2, p / 2, p / 2 + 1};
  for (int i = 0; i < random_count; ++i) v.push_back(random() % p);
  return v;
}

class montgomery64_test : public testing::TestWithParam<modulus_case> {};

INSTANTIATE_TEST_SUITE_P(moduli, montgomery64_test, testing::ValuesIn(moduli),
                         [](const testing::TestParamInfo<modulus_case>& info) {
                           return std::string("p").append(std::to_string(info.param.p));
                         });

// Conversions, products, squares, sums, differences and negations for every
// pair of operands; the operations on the form are checked both through
// from_montgomery and against the exact form of the expected plain result.
TEST_P(montgomery64_test, every_operation_on_pairs_of_operands) {
  const uint64_t p = GetParam().p;
  std::mt19937_64 random(random_seed ^ p);
  SCOPED_TRACE(testing::Message() << "seed " << random_seed << ", p " << p);
  const montgomery64 m(p);
  const std::vector<uint64_t> values = operands(p, random, 120);
  for (const uint64_t a : values) {
    const uint64_t x = to_montgomery(a, m);
    ASSERT_EQ(x, exact_form(a, p)) << a;
    ASSERT_EQ(from_montgomery(x, m), a) << a;
    ASSERT_EQ(from_montgomery(sqrmod64(x, m), m), oracle::mulmod(a, a, p)) << a;
    ASSERT_EQ(negmod64(x, m), exact_form(p - a, p)) << a;
    for (const uint64_t b : values) {
      const uint64_t y = to_montgomery(b, m);
      const uint64_t product = mulmod64(x, y, m);
      ASSERT_EQ(product, exact_form(oracle::mulmod(a, b, p), p)) << a << "*" << b;
      ASSERT_EQ(from_montgomery(product, m), oracle::mulmod(a, b, p)) << a << "*" << b;
      const uint64_t sum = static_cast<uint64_t>((u128(a) + b) % p);
      ASSERT_EQ(addmod64(x, y, m), exact_form(sum, p)) << a << "+" << b;
      ASSERT_EQ(addmod64(a, b, m), sum) << a << "+" << b;  // the same on plain residues
      const uint64_t difference = static_cast<uint64_t>((u128(a) + p - b) % p);
      ASSERT_EQ(submod64(x, y, m), exact_form(difference, p)) << a << "-" << b;
      ASSERT_EQ(submod64(a, b, m), difference) << a << "-" << b;
    }
  }
}

// Products of many random residues, and chains where each product feeds the
// next (as the baby and giant steps use them).
TEST_P(montgomery64_test, random_products_and_chains) {
  const uint64_t p = GetParam().p;
  std::mt19937_64 random(random_seed ^ (p << 1));
  SCOPED_TRACE(testing::Message() << "seed " << random_seed << ", p " << p);
  const montgomery64 m(p);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t a = random() % p, b = random() % p;
    ASSERT_EQ(from_montgomery(mulmod64(to_montgomery(a, m), to_montgomery(b, m), m), m), oracle::mulmod(a, b, p))
        << a << "*" << b;
  }
  const uint64_t g = random() % p;
  const uint64_t gx = to_montgomery(g, m);
  uint64_t plain = 1 % p, form = m.one;
  for (int i = 0; i < 20000; ++i) {
    plain = oracle::mulmod(plain, g, p);
    form = mulmod64(form, gx, m);
    ASSERT_EQ(from_montgomery(form, m), plain) << g << "^" << i + 1;
  }
}

TEST_P(montgomery64_test, powers_with_extreme_exponents) {
  const modulus_case c = GetParam();
  const uint64_t p = c.p;
  std::mt19937_64 random(random_seed ^ (p << 2));
  SCOPED_TRACE(testing::Message() << "seed " << random_seed << ", p " << p);
  const montgomery64 m(p);
  std::vector<uint64_t> exponents = {0, 1, 2, 3, 1ull << 32, (1ull << 32) - 1, 1ull << 63, all_ones, p - 1, p - 2};
  for (int i = 0; i < 8; ++i) exponents.push_back(random());
  for (const uint64_t b : operands(p, random, 40)) {
    const uint64_t bx = to_montgomery(b, m);
    for (const uint64_t n : exponents) {
      ASSERT_EQ(from_montgomery(powmod64(bx, n, m), m), oracle::powmod(b, n, p)) << b << "^" << n;
    }
    if (c.prime && b != 0) {
      ASSERT_EQ(powmod64(bx, p - 1, m), m.one) << b;
    }
  }
}

// Modulo the composite 2^64 - 1 only the residues coprime to it are
// inverted, as the contract allows.
TEST_P(montgomery64_test, inverses_of_edge_and_random_residues) {
  const uint64_t p = GetParam().p;
  std::mt19937_64 random(random_seed ^ (p << 3));
  SCOPED_TRACE(testing::Message() << "seed " << random_seed << ", p " << p);
  const montgomery64 m(p);
  EXPECT_EQ(invmod64(0, m), 0u);
  for (const uint64_t a : operands(p, random, 2000)) {
    if (std::gcd(a, p) != 1) continue;
    const uint64_t inverse = from_montgomery(invmod64(to_montgomery(a, m), m), m);
    ASSERT_LT(inverse, p);
    ASSERT_EQ(oracle::mulmod(a, inverse, p), 1u) << a;
  }
}

// k and c across the whole 64-bit range, including the multiples of p and
// the values next to them, INT64_MIN and 2^64 - 1.
TEST_P(montgomery64_test, reduction_of_sixty_four_bit_k_and_c) {
  const uint64_t p = GetParam().p;
  std::mt19937_64 random(random_seed ^ (p << 4));
  SCOPED_TRACE(testing::Message() << "seed " << random_seed << ", p " << p);
  const montgomery64 m(p);
  std::vector<uint64_t> ks = {0, 1, p - 1, p, p + 1, 2 * p, 2 * p + 1, all_ones, all_ones - 1,
                              1ull << 63, (1ull << 63) - 1, all_ones / p * p, all_ones / p * p - 1};
  for (int i = 0; i < 500; ++i) ks.push_back(random());
  for (const uint64_t k : ks) {
    const uint64_t want = static_cast<uint64_t>(u128(k) % p);
    ASSERT_EQ(residue_of_unsigned(k, p), want) << k;
    ASSERT_EQ(montgomery_of_unsigned(k, m), exact_form(want, p)) << k;
  }
  std::vector<int64_t> cs = {0, 1, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::min() + 1};
  if (p <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    for (const int64_t s : {int64_t{-1}, int64_t{1}})
      for (const uint64_t offset : {0, 1, 2})
        cs.push_back(s * static_cast<int64_t>(p - offset + 1));  // ±(p+1), ±p, ±(p-1)
  }
  for (int i = 0; i < 500; ++i) cs.push_back(static_cast<int64_t>(random()));
  for (const int64_t value : cs) {
    const __int128 p128 = static_cast<__int128>(p);
    const uint64_t want = static_cast<uint64_t>(((static_cast<__int128>(value) % p128) + p128) % p128);
    const uint64_t want_negated = static_cast<uint64_t>(((-static_cast<__int128>(value) % p128) + p128) % p128);
    ASSERT_EQ(residue_of_signed(value, p), want) << value;
    ASSERT_EQ(residue_of_negated(value, p), want_negated) << value;
    ASSERT_EQ(montgomery_of_signed(value, m), exact_form(want, p)) << value;
    ASSERT_EQ(montgomery_of_negated(value, m), exact_form(want_negated, p)) << value;
  }
}

}  // namespace
