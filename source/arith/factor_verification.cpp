// Miller-Rabin with the first twelve primes as bases is exact below
// 3.3 * 10^24, so for every 64-bit p; each product is taken whole in 128 bits
// and reduced by the compiler's 128-bit remainder.
#include "arith/factor_verification.hpp"

#include <initializer_list>

#include "arith/strong_probable_prime.hpp"

namespace factor_verification {

namespace {

using u128 = unsigned __int128;

uint64_t mul_mod(uint64_t x, uint64_t y, uint64_t m) { return static_cast<uint64_t>(static_cast<u128>(x) * y % m); }

uint64_t pow_mod(uint64_t base, uint64_t e, uint64_t m) {
  uint64_t result = 1 % m;
  base %= m;
  for (; e != 0; e >>= 1) {
    if (e & 1) result = mul_mod(result, base, m);
    base = mul_mod(base, base, m);
  }
  return result;
}

// Residues in their plain form, for the test of strong_probable_prime.
struct plain_residues {
  uint64_t n;
  uint64_t one() const { return 1; }
  uint64_t minus_one() const { return n - 1; }
  uint64_t from(uint64_t residue) const { return residue; }
  uint64_t pow(uint64_t x, uint64_t e) const { return pow_mod(x, e, n); }
  uint64_t square(uint64_t x) const { return mul_mod(x, x, n); }
};

constexpr std::initializer_list<uint64_t> bases = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

}  // namespace

bool is_prime(uint64_t p) {
  if (p < 2) return false;
  for (uint64_t a : bases) {
    if (p == a) return true;
    if (p % a == 0) return false;
  }
  uint32_t rounds = 0;
  return strong_probable_prime(p, bases, plain_residues{p}, rounds);
}

bool divides(uint64_t k, uint32_t b, uint32_t n, int64_t c, uint64_t p) {
  if (p == 0) return false;
  const uint64_t x = mul_mod(pow_mod(b, n, p), k % p, p);
  const uint64_t abs_c = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  const uint64_t c_mod = abs_c % p;
  const uint64_t residue = c < 0 ? (c_mod == 0 ? 0 : p - c_mod) : c_mod;
  return (static_cast<u128>(x) + residue) % p == 0;
}

// k*b^n grows past 2^65 within 65 factors of b >= 2, where no 64-bit p can
// equal the term any more, whatever c.
bool term_equals(uint64_t k, uint32_t b, uint32_t n, int64_t c, uint64_t p) {
  constexpr u128 beyond = static_cast<u128>(1) << 66;
  u128 value = k;
  if (b < 2) {
    if (b == 0 && n != 0) value = 0;
  } else {
    for (uint32_t i = 0; i < n && value < beyond; ++i) value *= b;
  }
  if (value >= beyond) return false;
  const u128 target = static_cast<u128>(p);
  return c < 0 ? value == target + (0 - static_cast<uint64_t>(c)) : value + static_cast<uint64_t>(c) == target;
}

}  // namespace factor_verification
