// The mod-30 byte layout of the prime sieves: byte i stands for the eight
// numbers 30i + 1, 7, 11, 13, 17, 19, 23, 29 (the residues coprime to 30),
// bit t for the t-th of them. 2, 3 and 5 have no bit. The tables here are
// what the sieves need to walk the multiples of a prime p > 5 in that
// layout; all are compile-time constants.
//
// The multiples of p that have a bit are p*k with k coprime to 30. Write
// p = 30d + R and k = 30c + w_j (w_j the j-th residue): p*k lies in byte
// p*c + d*w_j + floor(R*w_j / 30) at the bit of the residue R*w_j mod 30.
// Over one round of k (c fixed, j = 0..7) the eight bits are all different,
// because multiplication by R permutes the residues.
#pragma once

#include <array>
#include <cstdint>

namespace wheel30 {

inline constexpr uint32_t residue[8] = {1, 7, 11, 13, 17, 19, 23, 29};

// Bit of residue r (r coprime to 30); 8 for the others.
inline constexpr std::array<uint8_t, 30> bit_of = [] {
  std::array<uint8_t, 30> table{};
  for (auto& t : table) t = 8;
  for (uint8_t t = 0; t < 8; ++t) table[residue[t]] = t;
  return table;
}();

// Extraction: bit t of the 64-bit word of bytes 8i .. 8i+7 stands for
// 30 * 8i + value_of_bit[t].
inline constexpr std::array<uint8_t, 64> value_of_bit = [] {
  std::array<uint8_t, 64> table{};
  for (uint32_t t = 0; t < 64; ++t) table[t] = static_cast<uint8_t>(30 * (t >> 3) + residue[t & 7]);
  return table;
}();

// Round offsets of the class R = residue[r]: the multiple p*(30c + w_j) lies
// at byte p*c + d*w_j + round_extra[r][j], bit round_bit[r][j].
inline constexpr auto round_extra = [] {
  std::array<std::array<uint8_t, 8>, 8> table{};
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t j = 0; j < 8; ++j) table[r][j] = static_cast<uint8_t>(residue[r] * residue[j] / 30);
  return table;
}();
inline constexpr auto round_bit = [] {
  std::array<std::array<uint8_t, 8>, 8> table{};
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t j = 0; j < 8; ++j) table[r][j] = bit_of[residue[r] * residue[j] % 30];
  return table;
}();

}  // namespace wheel30
