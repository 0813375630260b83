// The primes of a set-up's sample: the first primes of the range that the
// prime filter passes, against a brute-force walk over every odd number;
// never a number beyond the range's end, however sparse the filter; and
// ended by the budget where the range is long and the filter sparse.
#include "sieve/sample_primes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "arith/factor_verification.hpp"
#include "sequences/bit_array.hpp"
#include "tuning.hpp"

namespace {

prime_filter residue_filter(uint32_t modulus, std::initializer_list<uint32_t> residues) {
  prime_filter f;
  f.filter_modulus = modulus;
  f.filter_residues = bit_array_new(modulus);
  for (uint32_t r : residues) f.filter_residues.set(r);
  return f;
}

prime_filter mask_filter(uint32_t mask) {
  prime_filter f;
  f.filter_modulus = mask;
  return f;
}

// The first count primes of [start, end] the filter passes, one odd number
// at a time.
std::vector<uint64_t> brute_force(const prime_filter& f, uint64_t start, uint64_t end, uint32_t count) {
  std::vector<uint64_t> primes;
  for (uint64_t q = start | 1; q <= end && q >= start && primes.size() < count; q += 2) {
    if (prime_filter_accepts(q, f.filter_modulus, f.filter_residues) && factor_verification::is_prime(q))
      primes.push_back(q);
    if (q >= UINT64_MAX - 1) break;
  }
  return primes;
}

struct filter_case {
  const char* name;
  prime_filter filter;
};

std::vector<filter_case> filter_cases() {
  return {
      {"none", prime_filter{}},
      {"mask 2", mask_filter(2)},           // p = 1 (mod 4)
      {"mask 10", mask_filter(10)},         // bits 1 and 3 clear
      {"mask 1", mask_filter(1)},           // even numbers only: no prime
      {"mod 8: 1, 7", residue_filter(8, {1, 7})},
      {"mod 6: 1", residue_filter(6, {1})},
      {"mod 15: 2, 4, 7", residue_filter(15, {2, 4, 7})},  // 2 and 4 admit odd numbers every other period
      {"mod 10: 0, 4", residue_filter(10, {0, 4})},        // even numbers only
      {"mod 1000003: 1", residue_filter(1000003, {1})},
      {"mod 65537: 3 .. 131", residue_filter(65537, {3, 5, 17, 131})},
  };
}

// The sample is the brute force's first primes, all within the range, and
// the walk looks at nothing beyond its end; a range it walks through ends
// done, with the exact count of the range's primes.
TEST(sample_primes, first_primes_of_the_range_and_nothing_beyond) {
  const struct {
    uint64_t start, end;
  } ranges[] = {
      {3, 3},
      {1000, 1000},
      {1000000, 1000400},          // a few primes, fewer than asked for
      {1000000007, 1000000007},    // one prime
      {1000000000000ull, 1000000020000ull},
      {1000000000000ull, 1000004000000ull},  // several periods of the large moduli
      {UINT64_MAX - 20000, UINT64_MAX},      // to the last number: no wrap
      {UINT64_MAX, UINT64_MAX},
  };
  for (const filter_case& c : filter_cases())
    for (const auto& range : ranges)
      for (const uint32_t count : {1u, 20u, 512u}) {
        SCOPED_TRACE(testing::Message() << c.name << " [" << range.start << ", " << range.end << "] count " << count);
        const sampled_primes s = sample_primes(c.filter, range.start, range.end, count, 1e12);
        const std::vector<uint64_t> expected = brute_force(c.filter, range.start, range.end, count);
        ASSERT_EQ(s.primes, expected);
        EXPECT_GE(s.covered, range.start - 1);
        EXPECT_LE(s.covered, range.end);
        if (!s.primes.empty()) {
          EXPECT_LE(s.primes.back(), s.covered);
        }
        if (s.primes.size() < count) {
          EXPECT_TRUE(s.range_done);
          EXPECT_EQ(s.range_primes, static_cast<double>(s.primes.size()));
        }
      }
}

// Over a long range the walk ends at the budget: an admitted number
// costs it, prime or not, so that a filter admitting only even numbers
// ends short of the end with nothing, and a budget already spent looks at
// nothing. A sparse filter's few residues are listed, and its sample is
// found within the budget, with an estimate of the range's primes scaled
// from the stretch it walked.
TEST(sample_primes, budget_ends_the_walk) {
  const uint64_t start = 1000000000000000ull, end = UINT64_MAX;
  const double budget = tuning::residue_skip_sample_budget_ns;
  for (const prime_filter& even : {residue_filter(10, {0, 4}), residue_filter(1000002, {0, 2, 4, 6})}) {
    const sampled_primes s = sample_primes(even, start, end, 512, budget);
    EXPECT_TRUE(s.primes.empty());
    EXPECT_FALSE(s.range_done);
    EXPECT_GT(s.covered, start);
    EXPECT_LT(s.covered, start + 1000000000000ull);
    EXPECT_EQ(s.range_primes, 0.0);
  }
  for (const filter_case& c : filter_cases()) {
    const sampled_primes none = sample_primes(c.filter, start, end, 512, 0.0);
    EXPECT_TRUE(none.primes.empty()) << c.name;
    EXPECT_EQ(none.covered, start - 1) << c.name;
  }

  const sampled_primes s = sample_primes(residue_filter(1000003, {1}), start, end, 512, budget);
  EXPECT_EQ(s.primes.size(), 512u);
  // About one prime in 1000002 * ln p numbers, ln p about 34.5 here.
  const double expected = static_cast<double>(end - start) / 1000002.0 / 34.5;
  EXPECT_GT(s.range_primes, expected / 1.5);
  EXPECT_LT(s.range_primes, expected * 1.5);
}

}  // namespace
