// The extended Euclid that every modular inverse of every width is: 1/a mod
// an odd p for gcd(a, p) = 1, 0 for a = 0. It carries a single cofactor and
// its sign, and finds the (nearly always small) quotients by up to nine
// subtractions before paying for a division.
#pragma once

namespace arith_detail {

// Continues the inverse of a modulo p after the first division p = q*a + r
// (r > 1): u = a, v = r, and the cofactor of v is q. Remainder is the width
// the remainders fit in; Cofactor the width of the cofactors and the result.
template <typename Remainder, typename Cofactor>
Cofactor euclid_inverse_loop(Remainder u, Remainder v, Cofactor x, Cofactor p) {
  // Invariant: x is the cofactor of v, x_prev that of u; the sign of the
  // cofactor alternates with each step.
  Cofactor x_prev = 1;
  bool negative = true;
  for (;;) {
    Cofactor t = 1;
    Remainder w = u - v;
    while (w >= v) {
      if (t == 9) {  // a large quotient: rare enough to pay for a division
        t = u / v;
        w = u % v;
        break;
      }
      w -= v;
      ++t;
    }
    const Cofactor x_next = t * x + x_prev;
    negative = !negative;
    // A remainder of 1 ends with the inverse; 0 (a and p not coprime) ends
    // with a meaningless value, which no caller produces for a prime p.
    if (w <= 1) return negative ? p - x_next : x_next;
    x_prev = x;
    x = x_next;
    u = v;
    v = w;
  }
}

// 1/a mod p for a < p. The first division is the only one of the full
// width of p: every later remainder is below a, so Remainder need only hold
// a (a 32-bit a against a 64-bit p divides in 32 bits from then on).
template <typename Remainder, typename Cofactor>
Cofactor euclid_inverse(Remainder a, Cofactor p) {
  if (a <= 1) return a;
  if (a == 2) return p / 2 + 1;  // (p + 1) / 2 for odd p, without overflow
  const Cofactor q = p / a;
  const Remainder r = static_cast<Remainder>(p % a);
  if (r <= 1) return p - q;
  return euclid_inverse_loop<Remainder, Cofactor>(a, r, q, p);
}

}  // namespace arith_detail
