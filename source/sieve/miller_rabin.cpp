// The strong-probable-prime test to the bases 2, 325, 9375, 28178, 450775,
// 9780504 and 1795265022, which no odd composite below 2^64 passes to all
// of them (a search over every strong pseudoprime to base 2 below 2^64). A
// base that is a multiple of n says nothing and is left out; n itself is
// above 47 there, so the base 2 always counts.
#include "sieve/miller_rabin.hpp"

#include <initializer_list>

#include "arith/montgomery64.hpp"

bool miller_rabin_test(uint64_t n, uint32_t& rounds) {
  const montgomery64 m(n);
  const uint64_t minus_one = n - m.one;
  uint64_t odd = n - 1;
  uint32_t twos = 0;
  while (odd % 2 == 0) odd /= 2, ++twos;
  rounds = 0;
  for (uint64_t a : {2ull, 325ull, 9375ull, 28178ull, 450775ull, 9780504ull, 1795265022ull}) {
    const uint64_t base = a % n;
    if (base == 0) continue;
    ++rounds;
    uint64_t x = powmod64(to_montgomery(base, m), odd, m);
    if (x == m.one || x == minus_one) continue;
    bool witness = true;
    for (uint32_t i = 1; i < twos && witness; ++i) {
      x = sqrmod64(x, m);
      witness = x != minus_one;
    }
    if (witness) return false;
  }
  return true;
}

bool miller_rabin_prime(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t d : {2u, 3u, 5u, 7u, 11u, 13u, 17u, 19u, 23u, 29u, 31u, 37u, 41u, 43u, 47u})
    if (n % d == 0) return n == d;
  if (n < 53 * 53) return true;
  uint32_t rounds = 0;
  return miller_rabin_test(n, rounds);
}
