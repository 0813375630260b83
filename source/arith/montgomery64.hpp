// Exact 64-bit modular arithmetic for any odd modulus p < 2^64 (meant for the
// primes 2^51 <= p < 2^64 that the floating-point product of arith64 cannot
// reach), by Montgomery reduction with R = 2^64. Integer instructions only:
// no rounding mode is involved and the functions may run anywhere.
//
// A residue a mod p is held in Montgomery form, the number a*R mod p in
// 0..p-1. The form is a bijection of 0..p-1 onto itself that keeps 0 at 0, so
// residues in the form compare for equality, test for zero and serve as
// hashtable keys exactly as plain residues do; only their numeric values
// differ. Sums, differences and negations are the same in either form; a
// product of two residues in the form is mulmod64, which returns the form of
// the product.
//
// Every function below that takes a montgomery64 takes and returns residues
// in the form, fully reduced (0..p-1), except where it says otherwise:
// to_montgomery takes any 64-bit number, from_montgomery returns a plain
// residue, and powmod64 takes a plain exponent. The names and the order of
// the arguments follow arith64's functions, the context taking the place of
// (p, recip_p).
//
// The plain helpers at the end reduce a 64-bit k or c modulo p without
// overflow for every p < 2^64.
#pragma once

#include <cstdint>

// The per-prime context: everything the reduction needs besides p.
struct montgomery64 {
  uint64_t p = 0;          // odd modulus
  uint64_t p_inverse = 0;  // 1/p mod 2^64
  uint64_t one = 0;        // R mod p: the form of 1
  uint64_t r2 = 0;         // R^2 mod p: to_montgomery multiplies by it
  uint64_t r3 = 0;         // R^3 mod p: invmod64 multiplies by it

  montgomery64() = default;  // no modulus; only to be assigned over
  constexpr explicit montgomery64(uint64_t odd_p);
};

// (a*b) / R mod p for a*b < p*R, in 0..p-1. The low word of m*p equals that
// of a*b when m = lo(a*b)/p mod 2^64, so (a*b - m*p)/R is the difference of
// the high words, in -(p-1)..p-1; adding p once makes it a residue. Nothing
// here can overflow, whatever p < 2^64.
constexpr uint64_t montgomery_reduce(unsigned __int128 ab, const montgomery64& m) {
  const uint64_t high = static_cast<uint64_t>(ab >> 64);
  const uint64_t q = static_cast<uint64_t>(ab) * m.p_inverse;
  const uint64_t qp_high = static_cast<uint64_t>((static_cast<unsigned __int128>(q) * m.p) >> 64);
  const uint64_t r = high - qp_high;
  return high < qp_high ? r + m.p : r;
}

constexpr montgomery64::montgomery64(uint64_t odd_p) : p(odd_p) {
  // Newton's iteration for 1/p mod 2^64: 3p xor 2 is right in the low 5
  // bits for every odd p, and each step doubles the bits that are right.
  uint64_t x = (3 * p) ^ 2;
  for (int i = 0; i < 4; ++i) x *= 2 - p * x;
  p_inverse = x;
  one = (0 - p) % p;
  r2 = static_cast<uint64_t>(static_cast<unsigned __int128>(one) * one % p);
  r3 = montgomery_reduce(static_cast<unsigned __int128>(r2) * r2, *this);
}

// a*R mod p for every 64-bit a (a need not be below p): a*R^2 < p*R.
constexpr uint64_t to_montgomery(uint64_t a, const montgomery64& m) {
  return montgomery_reduce(static_cast<unsigned __int128>(a) * m.r2, m);
}

// The plain residue x/R mod p of a residue in the form.
constexpr uint64_t from_montgomery(uint64_t x, const montgomery64& m) { return montgomery_reduce(x, m); }

constexpr uint64_t mulmod64(uint64_t x, uint64_t y, const montgomery64& m) {
  return montgomery_reduce(static_cast<unsigned __int128>(x) * y, m);
}

constexpr uint64_t sqrmod64(uint64_t x, const montgomery64& m) { return mulmod64(x, x, m); }

// x + y mod p. x + y itself may pass 2^64 when p > 2^63, so the sum is
// compared as x >= p - y instead.
constexpr uint64_t addmod64(uint64_t x, uint64_t y, const montgomery64& m) {
  const uint64_t gap = m.p - y;
  return x >= gap ? x - gap : x + y;
}

constexpr uint64_t submod64(uint64_t x, uint64_t y, const montgomery64& m) {
  const uint64_t r = x - y;
  return x < y ? r + m.p : r;
}

constexpr uint64_t negmod64(uint64_t x, const montgomery64& m) { return x == 0 ? 0 : m.p - x; }

// b^n for b in the form and a plain exponent n (any 64-bit value; b^0 is the
// form of 1, also for b = 0). Right to left, the product r*b and the square
// b*b of one bit do not wait on each other, and the bit chooses the product
// without a branch.
constexpr uint64_t powmod64(uint64_t b, uint64_t n, const montgomery64& m) {
  uint64_t r = m.one;
  while (n != 0) {
    const uint64_t t = mulmod64(r, b, m);
    r = (n & 1u) ? t : r;
    n >>= 1;
    if (n != 0) b = sqrmod64(b, m);
  }
  return r;
}

// 1/x in the form for x in the form; 0 for x = 0. p must be prime (or x
// coprime to p).
uint64_t invmod64(uint64_t x, const montgomery64& m);

// The form of k mod p (to_montgomery under the name of what it does for a k
// that may exceed p), of c mod p and of (-c) mod p, for every 64-bit k and c.
constexpr uint64_t montgomery_of_unsigned(uint64_t k, const montgomery64& m) { return to_montgomery(k, m); }

constexpr uint64_t montgomery_of_signed(int64_t c, const montgomery64& m) {
  const uint64_t magnitude = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  const uint64_t x = to_montgomery(magnitude, m);
  return c < 0 ? negmod64(x, m) : x;
}

constexpr uint64_t montgomery_of_negated(int64_t c, const montgomery64& m) {
  return negmod64(montgomery_of_signed(c, m), m);
}

// Plain residues, in 0..p-1, of k, of c and of -c for every 64-bit k and c and
// every p >= 1. |c| is formed as an unsigned number, so INT64_MIN is safe.
constexpr uint64_t residue_of_unsigned(uint64_t k, uint64_t p) { return k < p ? k : k % p; }

constexpr uint64_t residue_of_signed(int64_t c, uint64_t p) {
  if (c >= 0) return residue_of_unsigned(static_cast<uint64_t>(c), p);
  const uint64_t r = residue_of_unsigned(0 - static_cast<uint64_t>(c), p);
  return r == 0 ? 0 : p - r;
}

constexpr uint64_t residue_of_negated(int64_t c, uint64_t p) {
  if (c <= 0) return residue_of_unsigned(0 - static_cast<uint64_t>(c), p);
  const uint64_t r = residue_of_unsigned(static_cast<uint64_t>(c), p);
  return r == 0 ? 0 : p - r;
}
