// The Jacobi symbols of a jacobi_table against jacobi64, value by value:
// values of every shape the table splits differently (powers of 2, even and
// odd powers of table primes, more prime factors than slots, factors just
// below and above the table limit, cofactors on both sides of 2^32, 0 and 1),
// at every odd p up to a bound (so p also divides values, and p below a
// value's factors) and at random odd p up to 2^64.
#include "arith/jacobi_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arith/arith32.hpp"

namespace {

constexpr uint64_t random_seed = 20261222;

void expect_symbols(const std::vector<uint64_t>& values, const jacobi_table& table, uint64_t p) {
  std::vector<int32_t> got(table.size(), 7);
  table.symbols(p, got.data());
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(got[i], jacobi64(values[i], p)) << "(" << values[i] << " / " << p << ")";
}

const std::vector<uint64_t> shaped_values = {
    0, 1, 2, 4, 8, 3, 9, 27, 12, 18, 45, 225, 1575,  // 1575 = 3^2 * 5^2 * 7: five slots wanted
    105, 2 * 3 * 5 * 7 * 11, 3 * 5 * 7 * 11 * 13 * 17, 1019, 1021, 1031, 1021 * 1031, 2 * 1031 * 1031,
    3 * 65537, 4294967291ull, 2 * 4294967291ull, 4294967311ull, 3 * 4294967311ull, 1021ull * 1021 * 4294967311ull,
    9223372036854775783ull, 1ull << 63, UINT64_MAX, 12157665459056928801ull,  // 3^40
};

TEST(jacobi_table, every_odd_p_up_to_a_bound) {
  const jacobi_table table(shaped_values);
  ASSERT_EQ(table.size(), shaped_values.size());
  for (uint64_t p = 1; p < 20000; p += 2) expect_symbols(shaped_values, table, p);
}

TEST(jacobi_table, random_values_at_random_odd_p) {
  std::mt19937_64 random(random_seed);
  SCOPED_TRACE(testing::Message() << "seed " << random_seed);
  // Products of a few small primes, as the squarefree parts of many k are,
  // and a few values of any size.
  const uint32_t small_primes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 101, 211, 509, 1009, 1013, 2003};
  std::vector<uint64_t> values;
  for (int i = 0; i < 400; ++i) {
    uint64_t v = 1;
    const int factors = static_cast<int>(random() % 5);
    for (int f = 0; f < factors; ++f) v *= small_primes[random() % std::size(small_primes)];
    values.push_back(v);
  }
  for (int i = 0; i < 40; ++i) values.push_back(random() >> (random() % 64));
  const jacobi_table table(values);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t p = (random() >> (random() % 60)) | 1;
    expect_symbols(values, table, p);
  }
  // p as a sieve meets them: near 10^12, 2^51 and 2^64.
  for (const uint64_t base : {uint64_t{1000000000000}, uint64_t{1} << 51, UINT64_MAX - 100000})
    for (uint64_t p = base | 1; p < base + 2000; p += 2) expect_symbols(values, table, p);
}

TEST(jacobi_table, empty) {
  const jacobi_table table;
  EXPECT_EQ(table.size(), 0u);
  table.symbols(101, nullptr);
}

}  // namespace
