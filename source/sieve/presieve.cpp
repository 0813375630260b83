#include "sieve/presieve.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "sieve/wheel30.hpp"

namespace {

// The primes of each pattern: products below 50000 bytes, so that the
// sixteen together take about 230 KB.
constexpr uint32_t pattern_primes[16][4] = {
    {7, 11, 13, 17}, {19, 23, 29, 1}, {31, 37, 41, 1}, {43, 47, 1, 1},    {53, 59, 1, 1},   {61, 67, 1, 1},
    {71, 73, 1, 1},  {79, 83, 1, 1},  {89, 97, 1, 1},  {101, 103, 1, 1}, {107, 109, 1, 1}, {113, 127, 1, 1},
    {131, 137, 1, 1}, {139, 149, 1, 1}, {151, 157, 1, 1}, {163, 1, 1, 1},
};
constexpr uint32_t pattern_count = 16;

struct pattern {
  uint32_t period = 1;
  std::vector<uint8_t> bytes;
};

const std::array<pattern, pattern_count>& patterns() {
  static const std::array<pattern, pattern_count> built = [] {
    std::array<pattern, pattern_count> out;
    for (uint32_t i = 0; i < pattern_count; ++i) {
      pattern& pt = out[i];
      for (uint32_t q : pattern_primes[i]) pt.period *= q;
      pt.bytes.assign(pt.period, 0xFF);
      for (uint32_t q : pattern_primes[i]) {
        if (q == 1) continue;
        // The multiples q*k with k coprime to 30 over one period of 30q numbers
        // repeat in every period of the product.
        for (uint64_t k = 1; k < 30ull * pt.period / q; ++k) {
          const uint64_t m = q * k;
          const uint8_t bit = wheel30::bit_of[m % 30];
          if (bit < 8) pt.bytes[m / 30] &= static_cast<uint8_t>(~(1u << bit));
        }
      }
    }
    return out;
  }();
  return built;
}

// dst[i] = (first ? 0xFF : dst[i]) & a[i] & b[i] & c[i] & e[i]: one pass over
// a piece in which none of the four patterns wraps; with a carry, also
// & carry[i], and carry[i] = 0xFF.
template <bool first, bool with_carry>
void and4(uint8_t* __restrict dst, const uint8_t* __restrict a, const uint8_t* __restrict b,
          const uint8_t* __restrict c, const uint8_t* __restrict e, uint8_t* __restrict carry, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t v = static_cast<uint8_t>(a[i] & b[i] & c[i] & e[i]);
    if constexpr (with_carry) {
      v &= carry[i];
      carry[i] = 0xFF;
    }
    dst[i] = first ? v : static_cast<uint8_t>(dst[i] & v);
  }
}

template <bool first, bool with_carry>
void apply_group(uint8_t* segment, uint64_t first_byte, uint32_t n, const pattern* group, uint8_t* carry) {
  uint32_t pos[4];
  for (uint32_t k = 0; k < 4; ++k) pos[k] = static_cast<uint32_t>(first_byte % group[k].period);
  for (uint32_t i = 0; i < n;) {
    uint32_t len = n - i;
    for (uint32_t k = 0; k < 4; ++k) len = std::min(len, group[k].period - pos[k]);
    and4<first, with_carry>(segment + i, group[0].bytes.data() + pos[0], group[1].bytes.data() + pos[1],
                            group[2].bytes.data() + pos[2], group[3].bytes.data() + pos[3],
                            with_carry ? carry + i : nullptr, len);
    i += len;
    for (uint32_t k = 0; k < 4; ++k) {
      pos[k] += len;
      if (pos[k] == group[k].period) pos[k] = 0;
    }
  }
}

}  // namespace

void presieve(uint8_t* segment, uint64_t first_byte, uint32_t n, uint8_t* carry) {
  const auto& all = patterns();
  if (carry != nullptr)
    apply_group<true, true>(segment, first_byte, n, &all[0], carry);
  else
    apply_group<true, false>(segment, first_byte, n, &all[0], nullptr);
  for (uint32_t g = 4; g < pattern_count; g += 4) apply_group<false, false>(segment, first_byte, n, &all[g], nullptr);
}
