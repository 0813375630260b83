// The expected number of primes in a range, by the logarithmic integral
// li(x), and the points that cut a range into pieces holding equal shares of
// it: the work of sieving a range is nearly proportional to its primes.
#pragma once

#include <cstdint>
#include <vector>

namespace prime_count {

// li(x) for x >= 2, to about 15 significant digits.
double logarithmic_integral(double x);

// The first primes of count pieces covering first <= p <= last, in
// increasing order, the first being first: piece i is start[i] up to
// start[i + 1] - 1 (the last up to last), each holding about an equal part of
// li(last) - li(first), and none empty. Needs 3 <= first, count >= 1 and
// last - first + 1 >= count.
std::vector<uint64_t> balanced_starts(uint64_t first, uint64_t last, uint32_t count);

}  // namespace prime_count
