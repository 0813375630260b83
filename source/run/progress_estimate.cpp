// The share done is (li(p) - li(pmin)) / (li(pmax) - li(pmin)); the time left
// scales the seconds of the last stretch by the primes left over the primes
// of that stretch, both differences of li, so a sieve whose rate in p rises
// only because primes thin out is not taken for one that speeds up.
//
// The rate trend is fitted in log-log coordinates: the seconds per
// eliminated term of a sieve grow about as a power of p (nearly the first),
// so a straight line there is what the history bends around.
#include "run/progress_estimate.hpp"

#include <cmath>
#include <cstdio>

#include "arith/nearest_rounding.hpp"
#include "arith/prime_count.hpp"

namespace progress_estimate {

namespace {

double li(uint64_t x) { return prime_count::logarithmic_integral(static_cast<double>(x < 2 ? 2 : x)); }

constexpr double max_p = 18446744073709551616.0;  // 2^64

}  // namespace

double fraction_done(uint64_t pmin, uint64_t pmax, uint64_t p) {
  if (p >= pmax) return 1.0;
  if (p <= pmin) return 0.0;
  const nearest_rounding nearest;
  const double base = li(pmin);
  const double fraction = (li(p) - base) / (li(pmax) - base);
  return fraction < 0.0 ? 0.0 : fraction > 1.0 ? 1.0 : fraction;
}

double seconds_left(uint64_t pmax, uint64_t p_before, uint64_t p, double seconds) {
  if (p >= pmax) return 0.0;
  if (p <= p_before || !(seconds > 0.0)) return -1.0;
  const nearest_rounding nearest;
  const double done = li(p) - li(p_before);
  if (!(done > 0.0)) return -1.0;
  return (li(pmax) - li(p)) / done * seconds;
}

std::string format_duration(double seconds) {
  if (!(seconds >= 0.0)) return "unknown";
  const nearest_rounding nearest;
  if (seconds > 1e15) return "unknown";
  const uint64_t s = static_cast<uint64_t>(std::llround(seconds));
  char text[48];
  if (s < 60)
    std::snprintf(text, sizeof text, "%llus", static_cast<unsigned long long>(s));
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%llum%02llus", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  else if (s < 86400)
    std::snprintf(text, sizeof text, "%lluh%02llum", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s % 3600 / 60));
  else
    std::snprintf(text, sizeof text, "%llud%02lluh", static_cast<unsigned long long>(s / 86400),
                  static_cast<unsigned long long>(s % 86400 / 3600));
  return text;
}

std::string format_percent(double fraction) {
  const nearest_rounding nearest;
  const double tenths = std::floor(fraction * 1000.0 + 1e-9);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", tenths / 10.0);
  return text;
}

double rate_trend::at(double p) const {
  const nearest_rounding nearest;
  return std::exp(intercept + slope * std::log(p));
}

rate_trend fit_rate_trend(std::span<const rate_point> points) {
  const nearest_rounding nearest;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const rate_point& point : points) {
    if (!(point.seconds_per_term > 0.0) || point.p < 2) continue;
    const double x = std::log(static_cast<double>(point.p));
    const double y = std::log(point.seconds_per_term);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  rate_trend trend;
  if (n < 2) return trend;
  const double spread = sxx - sx * sx / n;
  if (!(spread > 1e-12)) return trend;
  trend.slope = (sxy - sx * sy / n) / spread;
  trend.intercept = (sy - trend.slope * sx) / n;
  trend.valid = true;
  return trend;
}

double p_reaching(const rate_trend& trend, double seconds_per_term) {
  if (!trend.valid || !(trend.slope > 1e-9) || !(seconds_per_term > 0.0)) return 0.0;
  const nearest_rounding nearest;
  const double log_p = (std::log(seconds_per_term) - trend.intercept) / trend.slope;
  if (!(log_p < std::log(max_p))) return 0.0;
  return std::exp(log_p);
}

}  // namespace progress_estimate
