// The mod-210 wheel of the largest sieving primes, over the mod-30 byte
// layout (wheel30.hpp): of the multiples p*k that have a bit, those with
// 7 | k are skipped as well (the pre-sieve has cleared them), so 48 of
// every 210 k are visited instead of 56.
//
// A walk is in one of 8 * 48 states: p mod 30 (which fixes the bit of each
// multiple) and the position of k mod 210. From p*k, with d = p / 30 and
// R = p mod 30, the next k coprime to 210 is k + gap, and its multiple lies
//   floor((p*k mod 30 + p*gap) / 30) = d*gap + extra
// bytes further on, with extra = floor((p*k mod 30 + R*gap) / 30).
#pragma once

#include <array>
#include <cstdint>

#include "sieve/wheel30.hpp"

namespace wheel210 {

inline constexpr uint32_t count = 48;

inline constexpr std::array<uint8_t, count> residue = [] {
  std::array<uint8_t, count> table{};
  uint32_t n = 0;
  for (uint32_t x = 1; x < 210; ++x)
    if (x % 2 != 0 && x % 3 != 0 && x % 5 != 0 && x % 7 != 0) table[n++] = static_cast<uint8_t>(x);
  return table;
}();

// The state of p*k: count * (wheel30 bit of p mod 30) + (index of k mod 210).
inline constexpr uint32_t states = 8 * count;

struct step {
  uint8_t mask;   // ~(1 << bit) of p*k's bit
  uint8_t gap;    // to the next k coprime to 210
  uint8_t extra;
  uint8_t unused;
  uint32_t next;  // the state of the next multiple
};

inline constexpr std::array<step, states> steps = [] {
  std::array<step, states> table{};
  for (uint32_t r = 0; r < 8; ++r) {
    const uint32_t R = wheel30::residue[r];
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t K = residue[j];
      const uint32_t gap = j + 1 < count ? residue[j + 1] - K : 210 + residue[0] - K;
      const uint32_t at = R * K % 30;  // p*k mod 30
      table[count * r + j] = step{static_cast<uint8_t>(~(1u << wheel30::bit_of[at])), static_cast<uint8_t>(gap),
                                  static_cast<uint8_t>((at + R * gap) / 30), 0, count * r + (j + 1) % count};
    }
  }
  return table;
}();

// For k mod 210: the least residue >= it (its index), and its distance.
struct alignment {
  uint8_t j;
  uint8_t advance;
};
inline constexpr std::array<alignment, 210> align = [] {
  std::array<alignment, 210> table{};
  for (uint32_t x = 0; x < 210; ++x) {
    uint32_t j = 0;
    while (residue[j] < x) ++j;  // residue[47] = 209 >= every x
    table[x] = alignment{static_cast<uint8_t>(j), static_cast<uint8_t>(residue[j] - x)};
  }
  return table;
}();

}  // namespace wheel210
