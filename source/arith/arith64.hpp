// 64-bit modular arithmetic for primes p < 2^51: the product x*y mod p from a
// double-precision quotient estimate taken under rounding toward zero (so the
// estimate never exceeds the true quotient and one subtraction corrects it).
// Nothing here may run in the default rounding mode: callers bracket their
// work with enter_truncating_mode / leave_truncating_mode (per thread).
#pragma once

#include <cstdint>

// The largest prime the product takes, 2^51 - 129; the sieve takes the
// primes above it with montgomery64.
inline constexpr uint64_t max_sieve_prime = 2251799813685119ull;

// Save the thread's rounding-control bits and set rounding toward zero /
// restore exactly those bits. The saved bits are per thread; nested pairs
// are allowed, and only the outermost leave restores the saved bits.
void enter_truncating_mode();
void leave_truncating_mode();

// RAII form of the two calls above.
struct truncating_mode_scope {
  truncating_mode_scope() { enter_truncating_mode(); }
  ~truncating_mode_scope() { leave_truncating_mode(); }
  truncating_mode_scope(const truncating_mode_scope&) = delete;
  truncating_mode_scope& operator=(const truncating_mode_scope&) = delete;
};

// x*y mod p for residues x, y < p, where z = fl(double(y) * recip_p) (the
// pre-scaled multiplier of y). Rounding toward zero must be in force.
inline uint64_t mulmod64(uint64_t x, uint64_t y, double z, uint64_t p) {
  const uint64_t q = static_cast<uint64_t>(static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(x)) * z));
  uint64_t r = x * y - q * p;
  if (r >= p) r -= p;
  return r;
}

// One-off product: the multiplier is formed on the spot from y.
inline uint64_t mulmod64(uint64_t x, uint64_t y, uint64_t p, double recip_p) {
  return mulmod64(x, y, static_cast<double>(static_cast<int64_t>(y)) * recip_p, p);
}

// 1.0 / p under the current (truncating) rounding mode.
inline double reciprocal64(uint64_t p) { return 1.0 / static_cast<double>(static_cast<int64_t>(p)); }

uint64_t powmod64(uint64_t b, uint64_t n, uint64_t p, double recip_p);  // b < p
uint64_t invmod64(uint64_t a, uint64_t p);        // odd p; 0 -> 0
uint64_t invmod64_small(uint32_t a, uint64_t p);  // the same for a < 2^32
