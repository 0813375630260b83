// The one set representation of the program: 32-bit words, bit i at bit
// (i mod 32) of word i/32, followed by one sentinel word of all ones so that
// a forward search for the next set bit needs no bound. The array carries
// no length of its own; each user remembers the bit count it asked for.
#pragma once

#include <cstdint>
#include <vector>

struct bit_array {
  std::vector<uint32_t> words;  // data words, then the sentinel; empty = none

  bool empty() const { return words.empty(); }
  bool test(uint32_t i) const { return (words[i >> 5] >> (i & 31)) & 1u; }
  void set(uint32_t i) { words[i >> 5] |= 1u << (i & 31); }
  void clear(uint32_t i) { words[i >> 5] &= ~(1u << (i & 31)); }
  uint32_t* data() { return words.data(); }
  const uint32_t* data() const { return words.data(); }
};

// ceil(nbits/32) zero words followed by the sentinel word 0xFFFFFFFF.
bit_array bit_array_new(uint32_t nbits);
// Sets bits first..last, both included (first <= last).
void bit_array_set_range(bit_array& bits, uint32_t first, uint32_t last);
// Index of the first set bit at or after i; >= the bit count means none.
// i may be at most 32*W + 31 (the last bit of the sentinel word). An index
// beyond 2^32 - 1 (the sentinel of a 2^32 - 1 bit array) reads 0xFFFFFFFF.
uint32_t bit_array_next_set(const bit_array& bits, uint32_t i);
uint32_t bit_array_first_set(const bit_array& bits);
