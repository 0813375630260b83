// li(x) against known values, and the pieces of a range against the primes
// they really hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "arith/prime_count.hpp"
#include "support/oracle.hpp"

namespace {

TEST(prime_count, logarithmic_integral_matches_known_values) {
  struct known {
    double x, li;
  };
  const known table[] = {
      {2.0, 1.0451637801174927848},
      {1e3, 177.60965799015222669},
      {1e6, 78627.549159462181920},
      {1e12, 37607950280.804865490},
      {1e18, 24739954309690415.022},
      {18446744073709551616.0, 425656284115718614.79},  // 2^64
  };
  // The tolerance is relative, since li runs from about 1 to 4e17: at 2^64 it allows an error near
  // 42566, at x = 2 only about 1e-13.
  for (const known& k : table) EXPECT_NEAR(prime_count::logarithmic_integral(k.x), k.li, k.li * 1e-13) << k.x;
}

TEST(prime_count, pieces_cover_the_range_and_hold_equal_shares_of_its_primes) {
  struct range {
    uint64_t first, last;
    uint32_t count;
  };
  for (const range& r : {range{1000, 30000000, 7}, range{3, 1000000, 10}, range{100000000, 101000000, 4}}) {
    const std::vector<uint64_t> starts = prime_count::balanced_starts(r.first, r.last, r.count);
    // Fatal on a mismatch, because the loop below indexes starts up to count - 1.
    ASSERT_EQ(starts.size(), r.count);
    EXPECT_EQ(starts.front(), r.first);
    const std::vector<uint64_t> primes = oracle::odd_primes(r.first, r.last);
    const double share = static_cast<double>(primes.size()) / r.count;
    for (uint32_t i = 0; i < r.count; ++i) {
      // Pieces are closed intervals ending just before the next start, so they leave no gap; a
      // repeated start would give last = start - 1 and fail the check below.
      const uint64_t last = i + 1 < r.count ? starts[i + 1] - 1 : r.last;
      ASSERT_LE(starts[i], last);
      std::size_t held = 0;
      for (uint64_t p : primes) held += p >= starts[i] && p <= last;
      // For 3 to 10^6 in 10 pieces the share is about 7850 primes, so a piece may be off by about
      // 238.
      EXPECT_NEAR(static_cast<double>(held), share, share * 0.03 + 3) << "piece " << i << " of " << r.first;
    }
  }
}

TEST(prime_count, a_range_just_long_enough_gets_one_number_per_piece) {
  // Five numbers for five pieces force every start, although only 11 and 13 are prime and equal
  // shares are impossible.
  const std::vector<uint64_t> starts = prime_count::balanced_starts(10, 14, 5);
  EXPECT_EQ(starts, (std::vector<uint64_t>{10, 11, 12, 13, 14}));
  EXPECT_EQ(prime_count::balanced_starts(5, 5, 1), std::vector<uint64_t>{5});
}

}  // namespace
