// Rounding to nearest for a stretch of floating-point work that may be
// reached from code running under the sieve's rounding toward zero (a
// report between primes): set on construction, the caller's mode given back
// on destruction. Figures printed or written for people are meant with
// rounding to nearest.
#pragma once

#include <cfenv>

class nearest_rounding {
 public:
  nearest_rounding() : caller_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
  ~nearest_rounding() { std::fesetround(caller_); }
  nearest_rounding(const nearest_rounding&) = delete;
  nearest_rounding& operator=(const nearest_rounding&) = delete;

 private:
  int caller_;
};
