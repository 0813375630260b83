// Integer functions without floating point in the sieve itself.
//
// Modular products of two u32 residues are formed as the full 64-bit product
// and reduced by one 64-by-32-bit division; both factors must be below the
// modulus. The inverse is the extended Euclid of euclid_inverse.hpp.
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

uint32_t invmod32(uint32_t a, uint32_t p) { return arith_detail::euclid_inverse<uint32_t, uint32_t>(a, p); }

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

namespace {

// (a/m) for odd m, 0 when a and m have a common factor; a may exceed m.
// Each factor 2 taken from a flips the sign when m = 3 or 5 mod 8 ((2/m) =
// -1 there); swapping two odd arguments flips it when both are 3 mod 4
// (quadratic reciprocity); then a is replaced by m mod a. The loop ends at
// a = 0 with m = gcd of the arguments, which is 1 exactly when they are
// coprime.
template <typename U>
int jacobi_loop(U a, U m) {
  int s = 1;
  while (a != 0) {
    while ((a & 1u) == 0) {
      a >>= 1;
      const U m8 = m & 7u;
      if (m8 == 3 || m8 == 5) s = -s;
    }
    if ((a & 3u) == 3 && (m & 3u) == 3) s = -s;
    const U r = m % a;
    m = a;
    a = r;
  }
  return m == 1 ? s : 0;
}

}  // namespace

int jacobi64(uint64_t a, uint64_t b) { return jacobi_loop<uint64_t>(a, b); }
int jacobi32(uint32_t a, uint32_t m) { return jacobi_loop<uint32_t>(a, m); }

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
