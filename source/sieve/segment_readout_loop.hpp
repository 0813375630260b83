// The loop of the segment read-out (segment_readout.hpp), for the files of
// its two forms alone: each includes it and instantiates it with its own
// way of counting bits. Everything here has internal linkage and uses
// compiler built-ins only, so the copy compiled for popcnt and BMI1 is
// never linked in place of the portable one.
#pragma once

#include <cstdint>
#include <cstring>

#include "sieve/wheel30.hpp"

namespace {

// wheel30::value_of_bit, taken at compile time.
struct bit_values {
  uint8_t of[64];
};
constexpr bit_values readout_values = [] {
  bit_values v{};
  for (uint32_t t = 0; t < 64; ++t) v.of[t] = wheel30::value_of_bit[t];
  return v;
}();

// Count(bits) is the number of set bits of a word; Filter is word_filter.
// The loop runs a quarter as often as there are primes, and its exit is
// mispredicted less.
template <uint32_t (*Count)(uint64_t), bool filtered, typename Filter>
uint32_t readout_words(const uint8_t* seg, uint32_t& w, uint32_t words, uint64_t first_byte, uint64_t* dst, uint32_t n,
                       uint32_t limit, const Filter& filter) {
  // The residue of the base of word w (30 * first_byte may not fit 64 bits).
  uint32_t r = 0;
  if constexpr (filtered) r = static_cast<uint32_t>(((first_byte % filter.period) * 30 + 240ull * w) % filter.period);
  for (; w < words && n < limit; ++w) {
    uint64_t bits;
    std::memcpy(&bits, seg + 8 * w, 8);
    if constexpr (filtered) {
      bits &= filter.masks[r];
      r += filter.step;
      if (r >= filter.period) r -= filter.period;
      if (bits == 0) continue;
    }
    const uint64_t base = 30 * (first_byte + 8ull * w);
    uint64_t* at = dst + n;
    n += Count(bits);
    do {
      // bit 63 only stands in when bits is 0, for a padding value
      for (uint32_t i = 0; i < 4; ++i) {
        at[i] = base + readout_values.of[__builtin_ctzll(bits | (1ull << 63))];
        bits &= bits - 1;
      }
      at += 4;
    } while (bits != 0);
  }
  return n;
}

}  // namespace
