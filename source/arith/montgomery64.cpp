// The inverse in Montgomery form. Extended Euclid inverts the number x = a*R
// itself, giving 1/(a*R); one reduction of that times R^3 brings it to
// R^2/(a*R) = (1/a)*R, the form of 1/a. Euclid's cofactors stay below p and
// its remainders below x, so every p < 2^64 is safe.
#include "arith/montgomery64.hpp"

#include "arith/euclid_inverse.hpp"

namespace {

// 1/a mod p for 0 < a < p, gcd(a, p) = 1; 0 -> 0.
uint64_t plain_inverse(uint64_t a, uint64_t p) {
  if (a <= 1) return a;
  if (a == 2) return p / 2 + 1;
  const uint64_t q = p / a;
  const uint64_t r = p % a;
  if (r <= 1) return p - q;
  return arith_detail::euclid_inverse_loop<uint64_t, uint64_t>(a, r, q, p);
}

}  // namespace

uint64_t invmod64(uint64_t x, const montgomery64& m) {
  return montgomery_reduce(static_cast<unsigned __int128>(plain_inverse(x, m.p)) * m.r3, m);
}
