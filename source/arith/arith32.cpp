// Integer functions without floating point in the sieve itself.
//
// Modular products of two u32 residues are formed as the full 64-bit product
// and reduced by one 64-by-32-bit division; both factors must be below the
// modulus. The inverse is an extended Euclid that carries a single cofactor
// and its sign, and finds the (usually small) quotients by subtraction.
// The number-theoretic helpers (Jacobi symbols, squarefree parts, square
// depth) classify sequences once per set-up.
#include "arith/arith32.hpp"

#include <cmath>

#include "arith/euclid_inverse.hpp"

namespace {

// Floor of the square root of n, exact for every u64: the double estimate
// is corrected by at most a step or two in each direction.
uint64_t integer_sqrt(uint64_t n) {
  uint64_t s = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  if (s > 0xFFFFFFFFull) s = 0xFFFFFFFFull;
  while (s * s > n) --s;
  while (s < 0xFFFFFFFFull && (s + 1) * (s + 1) <= n) ++s;
  return s;
}

// Removes every factor d from n; returns whether d divided n an odd number
// of times (pairs of factors belong to the square part).
bool strip_factor(uint64_t& n, uint64_t d) {
  bool odd = false;
  while (n % d == 0) {
    n /= d;
    odd = !odd;
  }
  return odd;
}

}  // namespace

uint32_t powmod32(uint32_t a, uint32_t n, uint32_t p) {
  uint32_t r = (n & 1u) ? a : 1u;
  n >>= 1;
  while (n != 0) {
    a = static_cast<uint32_t>(static_cast<uint64_t>(a) * a % p);
    if (n & 1u) r = static_cast<uint32_t>(static_cast<uint64_t>(r) * a % p);
    n >>= 1;
  }
  return r;
}

uint32_t invmod32(uint32_t a, uint32_t p) {
  if (a <= 1) return a;
  if (a == 2) return p / 2 + 1;  // (p + 1) / 2 for odd p, without overflow
  const uint32_t q = p / a;
  const uint32_t r = p % a;
  if (r <= 1) return p - q;

  return arith_detail::euclid_inverse_loop<uint32_t, uint32_t>(a, r, q, p);
}

namespace {

template <typename U>
U euclid_gcd(U a, U b) {
  while (b != 0) {
    const U t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

uint32_t gcd_u32(uint32_t a, uint32_t b) { return euclid_gcd(a, b); }
uint64_t gcd_u64(uint64_t a, uint64_t b) { return euclid_gcd(a, b); }

uint32_t ipow32(uint32_t a, uint32_t n) {
  uint32_t r = 1;
  while (n != 0) {
    if (n & 1u) r *= a;
    n >>= 1;
    if (n != 0) a *= a;
  }
  return r;
}

int jacobi64(uint64_t a, uint64_t b) {
  if (a == 0) return b == 1 ? 1 : 0;
  int s = 1;
  for (;;) {
    while ((a & 1u) == 0) {
      a >>= 1;
      const uint64_t b8 = b & 7u;
      if (b8 == 3 || b8 == 5) s = -s;
    }
    if ((a & 3u) == 3 && (b & 3u) == 3) s = -s;
    const uint64_t r = b % a;
    if (r == 0) return a == 1 ? s : 0;
    b = a;
    a = r;
  }
}

int jacobi64_small(uint32_t a, uint64_t b) {
  int s = 1;
  // First pass with the 64-bit b; every later value fits 32 bits.
  while ((a & 1u) == 0) {
    a >>= 1;
    const uint64_t b8 = b & 7u;
    if (b8 == 3 || b8 == 5) s = -s;
  }
  if ((a & 3u) == 3 && (b & 3u) == 3) s = -s;
  uint32_t r = static_cast<uint32_t>(b % a);
  if (r == 0) return s;
  uint32_t y = a;
  uint32_t x = r;
  for (;;) {
    while ((x & 1u) == 0) {
      x >>= 1;
      const uint32_t y8 = y & 7u;
      if (y8 == 3 || y8 == 5) s = -s;
    }
    if ((x & 3u) == 3 && (y & 3u) == 3) s = -s;
    r = y % x;
    if (r == 0) return s;
    y = x;
    x = r;
  }
}

// Trial division removes the primes in pairs, the odd leftovers going into
// f. Once every prime below d is gone and d^3 > n, what is left of n has at
// most two prime factors, so it is 1, a prime, a square of a prime or a
// product of two distinct primes: only the square contributes nothing. This
// bounds the work by the cube root of n (about 2.6 million for 64-bit n)
// instead of the square root.
uint64_t squarefree_part(uint64_t n) {
  uint64_t f = 1;
  if (strip_factor(n, 2)) f *= 2;
  if (strip_factor(n, 3)) f *= 3;
  uint64_t d = 5;
  uint64_t step = 2;
  // 2642245 is the largest d whose cube fits 64 bits; beyond it d^3 > n.
  while (d <= 2642245 && d * d * d <= n) {
    if (n % d == 0) {
      if (strip_factor(n, d)) f *= d;
    }
    d += step;
    step = 6 - step;
  }
  const uint64_t s = integer_sqrt(n);
  if (s * s == n) return f;
  return f * n;
}

uint32_t square_depth(uint64_t n) {
  uint32_t e = 0;
  for (;;) {
    const uint64_t s = integer_sqrt(n);
    if (s * s != n) return e;
    if (++e == 5) return 5;
    n = s;
  }
}

uint32_t trailing_zeros5(uint32_t x) {
  if (x == 0) return 5;
  const uint32_t z = static_cast<uint32_t>(__builtin_ctz(x));
  return z < 5 ? z : 5;
}
