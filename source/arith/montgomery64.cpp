// The inverse in Montgomery form. Extended Euclid inverts the number x = a*R
// itself, giving 1/(a*R); one reduction of that times R^3 brings it to
// R^2/(a*R) = (1/a)*R, the form of 1/a. Euclid's cofactors stay below p and
// its remainders below x, so every p < 2^64 is safe.
#include "arith/montgomery64.hpp"

#include "arith/euclid_inverse.hpp"

uint64_t invmod64(uint64_t x, const montgomery64& m) {
  const uint64_t plain = arith_detail::euclid_inverse<uint64_t, uint64_t>(x, m.p);
  return montgomery_reduce(static_cast<unsigned __int128>(plain) * m.r3, m);
}
