// 64-bit modular power and inverses, and the rounding-mode switch they rely on.
//
// Every product x*y mod p (p < 2^51) is x*y - q*p computed modulo 2^64, where
// q is a double-precision estimate of the quotient taken with rounding toward
// zero: the estimate then never exceeds the true quotient (the remainder is
// never negative) and falls short of it by less than 1, so the remainder is
// below 2p and one subtraction finishes it.
//
// The rounding mode lives in the two rounding-control bits (13 and 14) of
// the SSE control and status register; entering sets both (toward zero) and
// leaving restores exactly the two saved bits, so exception masks and flags
// are never disturbed. The x87 control word's rounding field (bits 10 and 11)
// is switched and restored alongside: the C library reads the thread's
// rounding mode from there (fegetround, the rounding of printf), so the two
// units always agree on the mode in force.
#include "arith/arith64.hpp"

#include <xmmintrin.h>

#include "arith/euclid_inverse.hpp"

namespace {

constexpr unsigned rounding_bits_mask = 0x6000u;  // MXCSR RC field
constexpr unsigned rounding_toward_zero = 0x6000u;
constexpr uint16_t x87_rounding_mask = 0x0C00u;   // x87 control word RC field

// Per thread: the rounding bits found by the outermost enter, and how deep
// the enters are nested, so that an inner enter/leave pair cannot restore
// truncation as the "original" mode.
thread_local uint16_t saved_rounding_bits = 0;
thread_local uint16_t saved_x87_rounding_bits = 0;
thread_local unsigned truncating_depth = 0;

uint16_t x87_control_word() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void set_x87_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

// One product with the quotient estimated as fl(fl(u*v) * recip_p). The
// bound on the estimate's error holds for this form too; the second
// correction costs one predictable compare and keeps the result reduced
// even at the very edge of the error bound.
inline uint64_t mulmod_squared_estimate(uint64_t u, uint64_t v, uint64_t p, double recip_p) {
  const double uv = static_cast<double>(static_cast<int64_t>(u)) * static_cast<double>(static_cast<int64_t>(v));
  const uint64_t q = static_cast<uint64_t>(static_cast<int64_t>(uv * recip_p));
  uint64_t r = u * v - q * p;
  if (r >= p) r -= p;
  if (r >= p) r -= p;
  return r;
}

}  // namespace

// Reading either register is cheap; writing one waits for the floating-point
// work in flight. So each is written only when its rounding field is not
// already the one wanted: an enter nested in an outer one (a step inside a
// prime loop that holds the mode over a batch) then costs two reads.
void enter_truncating_mode() {
  const unsigned csr = _mm_getcsr();
  const uint16_t cw = x87_control_word();
  if (truncating_depth++ == 0) {
    saved_rounding_bits = static_cast<uint16_t>(csr & rounding_bits_mask);
    saved_x87_rounding_bits = static_cast<uint16_t>(cw & x87_rounding_mask);
  }
  if ((csr & rounding_bits_mask) != rounding_toward_zero) _mm_setcsr((csr & ~rounding_bits_mask) | rounding_toward_zero);
  if ((cw & x87_rounding_mask) != x87_rounding_mask) set_x87_control_word(static_cast<uint16_t>(cw | x87_rounding_mask));
}

void leave_truncating_mode() {
  if (truncating_depth == 0) return;  // unbalanced leave: nothing to restore
  if (--truncating_depth != 0) return;
  const unsigned csr = _mm_getcsr();
  if ((csr & rounding_bits_mask) != saved_rounding_bits) _mm_setcsr((csr & ~rounding_bits_mask) | saved_rounding_bits);
  const uint16_t cw = x87_control_word();
  if ((cw & x87_rounding_mask) != saved_x87_rounding_bits)
    set_x87_control_word(static_cast<uint16_t>((cw & ~x87_rounding_mask) | saved_x87_rounding_bits));
}

uint64_t powmod64(uint64_t b, uint64_t n, uint64_t p, double recip_p) {
  uint64_t r = 1;
  // The body runs at least once, so n = 0 gives 1 (and squares b once).
  do {
    const uint64_t t = mulmod_squared_estimate(r, b, p, recip_p);
    const uint64_t s = mulmod_squared_estimate(b, b, p, recip_p);
    if (n & 1u) r = t;
    n >>= 1;
    b = s;
  } while (n != 0);
  return r;
}

uint64_t invmod64(uint64_t a, uint64_t p) { return arith_detail::euclid_inverse<uint64_t, uint64_t>(a, p); }

uint64_t invmod64_small(uint32_t a, uint64_t p) { return arith_detail::euclid_inverse<uint32_t, uint64_t>(a, p); }
