// The share done and the time left against the primes really counted, the
// durations and shares as printed, and the rate trend on exact power laws,
// each also under the sieve's rounding toward zero, which must stay set.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "run/progress_estimate.hpp"
#include "support/oracle.hpp"

namespace {

namespace pe = progress_estimate;

double primes_between(uint64_t lo, uint64_t hi) { return static_cast<double>(oracle::odd_primes(lo, hi).size()); }

TEST(progress_estimate, share_done_counts_primes_not_numbers) {
  struct range_case {
    uint64_t pmin, pmax, p;
  };
  for (const range_case& c : {range_case{1000, 20000000, 10000000}, range_case{3, 5000000, 100000},
                              range_case{100000000, 110000000, 101000000}}) {
    for (const int rounding : {FE_TONEAREST, FE_TOWARDZERO}) {
      std::fesetround(rounding);
      const double share = pe::fraction_done(c.pmin, c.pmax, c.p);
      EXPECT_EQ(std::fegetround(), rounding);
      std::fesetround(FE_TONEAREST);
      const double counted = primes_between(c.pmin, c.p - 1) / primes_between(c.pmin, c.pmax);
      EXPECT_NEAR(share, counted, 0.01 * counted) << c.pmin << ".." << c.pmax << " at " << c.p;
    }
  }
  EXPECT_EQ(pe::fraction_done(1000, 2000, 1000), 0.0);
  EXPECT_EQ(pe::fraction_done(1000, 2000, 500), 0.0);
  EXPECT_EQ(pe::fraction_done(1000, 2000, 2000), 1.0);
  EXPECT_EQ(pe::fraction_done(1000, 1000, 1000), 1.0);
}

// Ten seconds for the primes of 1e6..2e6: the primes up to pmax at that pace.
TEST(progress_estimate, time_left_goes_by_the_primes_of_the_last_stretch) {
  const double expected = primes_between(2000000, 8000000) / primes_between(1000000, 2000000) * 10.0;
  EXPECT_NEAR(pe::seconds_left(8000000, 1000000, 2000000, 10.0), expected, 0.01 * expected);
  // Primes thin out: clearly less than the 60 s the pace in p would give.
  EXPECT_LT(pe::seconds_left(8000000, 1000000, 2000000, 10.0), 60.0 * 0.95);
  EXPECT_EQ(pe::seconds_left(8000000, 2000000, 8000000, 5.0), 0.0);
  EXPECT_LT(pe::seconds_left(8000000, 2000000, 2000000, 5.0), 0.0);  // no progress
  EXPECT_LT(pe::seconds_left(8000000, 1000000, 2000000, 0.0), 0.0);  // no time
}

TEST(progress_estimate, durations_and_shares_as_printed) {
  struct duration_case {
    double seconds;
    const char* text;
  };
  for (const duration_case& c : {duration_case{0, "0s"}, {59.4, "59s"}, {59.6, "1m00s"}, {725, "12m05s"},
                                 {3599, "59m59s"}, {3600, "1h00m"}, {7980, "2h13m"}, {86399, "23h59m"},
                                 {86400, "1d00h"}, {273600, "3d04h"}, {-1, "unknown"}, {1e300, "unknown"}}) {
    EXPECT_EQ(pe::format_duration(c.seconds), c.text) << c.seconds;
  }
  struct percent_case {
    double fraction;
    const char* text;
  };
  for (const percent_case& c : {percent_case{0, "0.0%"}, {0.1239, "12.3%"}, {0.123, "12.3%"}, {0.99999, "99.9%"},
                                {1, "100.0%"}}) {
    std::fesetround(FE_TOWARDZERO);
    EXPECT_EQ(pe::format_percent(c.fraction), c.text) << c.fraction;
    std::fesetround(FE_TONEAREST);
  }
}

// s = 0.01 * (p / 1e7)^slope exactly: the fit finds the law, and the p
// where it reaches a rate; points without a rate are left out.
TEST(progress_estimate, trend_of_a_power_law_and_where_it_reaches_a_rate) {
  for (const double slope : {1.0, 0.5}) {
    std::vector<pe::rate_point> points = {{1000000, 0.0}};
    for (uint64_t p = 10000000; p <= 1000000000; p *= 10)
      points.push_back({p, 0.01 * std::pow(static_cast<double>(p) / 1e7, slope)});
    std::fesetround(FE_TOWARDZERO);
    const pe::rate_trend trend = pe::fit_rate_trend(points);
    const double reached = pe::p_reaching(trend, 0.1);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    std::fesetround(FE_TONEAREST);
    ASSERT_TRUE(trend.valid);
    EXPECT_NEAR(trend.slope, slope, 1e-9);
    EXPECT_NEAR(trend.at(1e8), points[2].seconds_per_term, 1e-9 * points[2].seconds_per_term);
    const double expected = 1e7 * std::pow(10.0, 1 / slope);
    EXPECT_NEAR(reached, expected, 1e-6 * expected) << slope;
  }
  const std::vector<pe::rate_point> one = {{1000, 1.0}, {1000, 2.0}};
  EXPECT_FALSE(pe::fit_rate_trend(one).valid);
  const std::vector<pe::rate_point> falling = {{1000, 2.0}, {100000, 1.0}};
  EXPECT_EQ(pe::p_reaching(pe::fit_rate_trend(falling), 10.0), 0.0);
  const std::vector<pe::rate_point> slow = {{1000, 1e-9}, {10000, 2e-9}};
  EXPECT_EQ(pe::p_reaching(pe::fit_rate_trend(slow), 1e6), 0.0);  // only beyond 2^64
}

}  // namespace
