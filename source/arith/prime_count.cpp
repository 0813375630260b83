// li(x) = gamma + ln ln x + sum over k >= 1 of (ln x)^k / (k * k!), whose terms
// are all positive, so nothing cancels; up to 2^64 (ln x < 45) some 150 terms
// bring the sum to the precision of a double. A boundary is the smallest
// integer at which li reaches its share, found by bisection: li is increasing,
// so the search is exact for the doubles it compares.
#include "arith/prime_count.hpp"

#include <cmath>

namespace prime_count {

namespace {

constexpr double euler_gamma = 0.57721566490153286061;

}  // namespace

double logarithmic_integral(double x) {
  const double u = std::log(x);
  double sum = 0.0;
  double power_over_factorial = 1.0;  // u^k / k!
  for (int k = 1; k < 1000; ++k) {
    power_over_factorial *= u / k;
    const double term = power_over_factorial / k;
    sum += term;
    if (k > u && term < sum * 1e-17) break;
  }
  return euler_gamma + std::log(u) + sum;
}

std::vector<uint64_t> balanced_starts(uint64_t first, uint64_t last, uint32_t count) {
  std::vector<uint64_t> starts{first};
  const double base = logarithmic_integral(static_cast<double>(first));
  const double total = logarithmic_integral(static_cast<double>(last)) - base;
  for (uint32_t i = 1; i < count; ++i) {
    const double share = total * i / count;
    // Each piece keeps at least one number, and leaves one for every piece
    // after it.
    uint64_t lo = starts.back() + 1;
    uint64_t hi = last - (count - 1 - i);
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (logarithmic_integral(static_cast<double>(mid)) - base >= share)
        hi = mid;
      else
        lo = mid + 1;
    }
    starts.push_back(lo);
  }
  return starts;
}

}  // namespace prime_count
