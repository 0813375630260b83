// Jacobi symbols of many values at one prime.
//
// The symbol is multiplicative in its upper argument: (a/p) is the product
// of (2/p) for each factor 2 and of (q/p) for each odd prime factor q of a.
// Each distinct small q is evaluated once per p, however many values share
// it, and by quadratic reciprocity without any loop:
//
//   (q/p) = (p/q) * (-1)^((q-1)/2 * (p-1)/2)   for odd coprime q and p,
//
// where (p/q) = (p mod q / q) is read from a table of the quadratic
// characters modulo q, the sign is -1 exactly when q and p are both 3 mod 4,
// and (2/p) is 1 exactly for p = 1 or 7 mod 8. A p that q divides gives
// p mod q = 0 and the table's (0/q) = 0, as the symbol is then 0.
//
// p mod q is p - t*q with t the high half of the 128-bit product of p and
// floor((2^64 - 1)/q): t is floor(p/q) or one less, so a single subtraction
// finishes the remainder.
//
// What is left of a value outside its four slots (a prime factor above the
// table limit, or further factors of a value with many) is its cofactor m,
// odd, taken per value after the slots: for m < 2^32 by reciprocity from
// p mod m and a 32-bit Jacobi loop, otherwise by jacobi64.
#include "arith/jacobi_table.hpp"

#include <array>

#include "arith/arith32.hpp"

namespace {

constexpr uint8_t two_slot = 0;
constexpr uint8_t one_slot = 1;
constexpr uint8_t first_prime_slot = 2;
constexpr uint32_t slot_count = 4;

constexpr uint32_t count_odd_primes_below(uint32_t limit) {
  uint32_t count = 0;
  for (uint32_t n = 3; n < limit; n += 2) {
    bool prime = true;
    for (uint32_t d = 3; d * d <= n && prime; d += 2) prime = n % d != 0;
    count += prime;
  }
  return count;
}

// Odd primes below the limit; with the two fixed symbols they fit a byte.
constexpr uint32_t odd_primes_below_limit = count_odd_primes_below(jacobi_table::table_prime_limit);
static_assert(first_prime_slot + odd_primes_below_limit <= 256);

uint64_t reciprocal_of(uint64_t m) { return UINT64_MAX / m; }

// n mod m from reciprocal_of(m), for odd m > 1.
inline uint64_t remainder_of(uint64_t n, uint64_t m, uint64_t reciprocal) {
  const uint64_t t = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * reciprocal) >> 64);
  uint64_t r = n - t * m;
  if (r >= m) r -= m;
  return r;
}

}  // namespace

uint8_t jacobi_table::prime_index(uint32_t q) {
  for (size_t i = 0; i < primes_.size(); ++i)
    if (primes_[i].q == q) return static_cast<uint8_t>(first_prime_slot + i);
  const uint32_t offset = static_cast<uint32_t>(characters_.size());
  characters_.resize(offset + q, -1);
  characters_[offset] = 0;
  for (uint64_t x = 1; x <= (q - 1) / 2; ++x) characters_[offset + x * x % q] = 1;
  primes_.push_back({reciprocal_of(q), q, offset});
  return static_cast<uint8_t>(first_prime_slot + primes_.size() - 1);
}

jacobi_table::jacobi_table(const std::vector<uint64_t>& values) {
  slots_.reserve(values.size());
  for (size_t v = 0; v < values.size(); ++v) {
    std::array<uint8_t, slot_count> slot;
    slot.fill(one_slot);
    uint32_t used = 0;
    uint64_t m = values[v];
    uint64_t cofactor = 1;
    if (m == 0) {
      cofactor = 0;
    } else {
      const int twos = __builtin_ctzll(m);
      m >>= twos;
      if (twos & 1) slot[used++] = two_slot;
      // Every smaller factor has left m whole before q is tried, so a q
      // that divides what is left is prime.
      for (uint32_t q = 3; q < table_prime_limit && m > 1; q += 2) {
        if (m % q != 0) continue;
        uint64_t power = 1;
        uint32_t e = 0;
        while (m % q == 0) {
          m /= q;
          power *= q;
          ++e;
        }
        const uint32_t wanted = (e & 1) ? 1 : 2;
        if (used + wanted > slot_count) {
          cofactor *= power;
          continue;
        }
        const uint8_t index = prime_index(q);
        for (uint32_t i = 0; i < wanted; ++i) slot[used++] = index;
      }
      cofactor *= m;
    }
    slots_.push_back(static_cast<uint32_t>(slot[0]) | static_cast<uint32_t>(slot[1]) << 8 |
                     static_cast<uint32_t>(slot[2]) << 16 | static_cast<uint32_t>(slot[3]) << 24);
    if (cofactor != 1) {
      const bool small = cofactor != 0 && cofactor <= UINT32_MAX;
      cofactors_.push_back({static_cast<uint32_t>(v), cofactor, small ? reciprocal_of(cofactor) : 0});
    }
  }
}

void jacobi_table::symbols(uint64_t p, int32_t* out) const {
  std::array<int32_t, first_prime_slot + odd_primes_below_limit> prime_symbols;
  prime_symbols[two_slot] = 1 - static_cast<int32_t>(((p >> 1) ^ (p >> 2)) & 1) * 2;
  prime_symbols[one_slot] = 1;
  const uint32_t p_bit = static_cast<uint32_t>(p) & 2;  // 2 when p = 3 mod 4
  const int8_t* characters = characters_.data();
  for (size_t i = 0; i < primes_.size(); ++i) {
    const table_prime& prime = primes_[i];
    const uint64_t r = remainder_of(p, prime.q, prime.reciprocal);
    const int32_t sign = 1 - static_cast<int32_t>(prime.q & p_bit);
    prime_symbols[first_prime_slot + i] = characters[prime.offset + r] * sign;
  }
  const size_t n = slots_.size();
  for (size_t v = 0; v < n; ++v) {
    const uint32_t s = slots_[v];
    out[v] = prime_symbols[s & 0xFF] * prime_symbols[(s >> 8) & 0xFF] * prime_symbols[(s >> 16) & 0xFF] *
             prime_symbols[s >> 24];
  }
  for (const cofactor_entry& entry : cofactors_) {
    int32_t symbol;
    if (entry.reciprocal != 0) {
      const uint32_t r = static_cast<uint32_t>(remainder_of(p, entry.m, entry.reciprocal));
      const int32_t sign = 1 - static_cast<int32_t>(entry.m & p_bit);
      symbol = jacobi32(r, static_cast<uint32_t>(entry.m)) * sign;
    } else {
      symbol = jacobi64(entry.m, p);
    }
    out[entry.value] *= symbol;
  }
}
