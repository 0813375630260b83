// The arithmetic of a readable progress report: the share of a prime range
// done, counted in primes by li(x) since the work of a sieve is nearly
// proportional to the primes it tries; the time left at the current rate;
// durations as "2h13m"; and the trend of the seconds per eliminated term,
// fitted as a power of p, with the p at which it reaches a given rate.
//
// Every function sets rounding to nearest for its own arithmetic and gives
// the caller's rounding mode back, so the sieve's rounding toward zero
// neither changes the figures nor is changed by them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace progress_estimate {

// The share of the primes of pmin <= q <= pmax that lie below p, from li:
// 0 at or below pmin, 1 at or above pmax (and for an empty range).
double fraction_done(uint64_t pmin, uint64_t pmax, uint64_t p);

// Seconds to reach pmax from p when the primes from p_before to p took
// seconds: the primes left divided by the primes per second of that stretch.
// Negative when there is no rate to go by (no progress, no time).
double seconds_left(uint64_t pmax, uint64_t p_before, uint64_t p, double seconds);

// A duration in its two largest units: "45s", "12m05s", "2h13m", "3d04h";
// "unknown" for a negative duration. Seconds are rounded to the nearest.
std::string format_duration(double seconds);

// The share done as "12.3%", cut (not rounded) to a tenth so that a run
// short of its end never shows 100.0%.
std::string format_percent(double fraction);

// One measured rate: seconds per eliminated term at prime p.
struct rate_point {
  uint64_t p;
  double seconds_per_term;
};

// log(seconds per term) = intercept + slope * log(p), by least squares over
// the points with a positive rate; valid only with two distinct p at least.
struct rate_trend {
  bool valid = false;
  double intercept = 0.0;
  double slope = 0.0;
  // The fitted seconds per term at p.
  double at(double p) const;
};
rate_trend fit_rate_trend(std::span<const rate_point> points);

// The p at which the trend reaches seconds_per_term, as a double; 0 when it
// never does (no valid trend, or one that does not rise) or only beyond
// 2^64.
double p_reaching(const rate_trend& trend, double seconds_per_term);

}  // namespace progress_estimate
