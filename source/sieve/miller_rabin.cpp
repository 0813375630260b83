// The strong-probable-prime test to the bases 2, 325, 9375, 28178, 450775,
// 9780504 and 1795265022, which no odd composite below 2^64 passes to all
// of them (a search over every strong pseudoprime to base 2 below 2^64). A
// base that is a multiple of n says nothing and is left out; n itself is
// above 47 there, so the base 2 always counts.
#include "sieve/miller_rabin.hpp"

#include <initializer_list>

#include "arith/montgomery64.hpp"
#include "arith/strong_probable_prime.hpp"

namespace {

// Residues in Montgomery form, for the test of strong_probable_prime.
struct montgomery_residues {
  montgomery64 m;
  uint64_t one() const { return m.one; }
  uint64_t minus_one() const { return m.p - m.one; }
  uint64_t from(uint64_t residue) const { return to_montgomery(residue, m); }
  uint64_t pow(uint64_t x, uint64_t e) const { return powmod64(x, e, m); }
  uint64_t square(uint64_t x) const { return sqrmod64(x, m); }
};

}  // namespace

bool miller_rabin_test(uint64_t n, uint32_t& rounds) {
  return strong_probable_prime(n, {2, 325, 9375, 28178, 450775, 9780504, 1795265022},
                               montgomery_residues{montgomery64(n)}, rounds);
}

bool miller_rabin_prime(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t d : {2u, 3u, 5u, 7u, 11u, 13u, 17u, 19u, 23u, 29u, 31u, 37u, 41u, 43u, 47u})
    if (n % d == 0) return n == d;
  if (n < 53 * 53) return true;
  uint32_t rounds = 0;
  return miller_rabin_test(n, rounds);
}
