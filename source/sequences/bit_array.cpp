// Bit arrays: W = ceil(nbits/32) data words and one sentinel word of all
// ones. The sentinel is what lets bit_array_next_set scan forward without a
// bound check: the scan always stops there at the latest, and its result is
// then at least the bit count, which every caller reads as "none".
#include "sequences/bit_array.hpp"

#include <bit>

namespace {

constexpr uint32_t all_ones = 0xFFFFFFFFu;

// Bit index 32*w + b as a 32-bit result. Only the sentinel of the largest
// array (2^32 - 1 bits, W = 2^27) lies beyond 2^32 - 1; it saturates to
// 0xFFFFFFFF, which is still at least the bit count and so still "none".
uint32_t bit_index(uint32_t w, uint32_t word) {
  const uint64_t index = (static_cast<uint64_t>(w) << 5) + static_cast<uint64_t>(std::countr_zero(word));
  return index > all_ones ? all_ones : static_cast<uint32_t>(index);
}

// First set bit in the words from w on; the sentinel guarantees the end.
uint32_t scan_from_word(const uint32_t* words, uint32_t w) {
  while (words[w] == 0) ++w;
  return bit_index(w, words[w]);
}

}  // namespace

bit_array bit_array_new(uint32_t nbits) {
  // 64-bit sum: nbits = 2^32 - 1 gives W = 2^27 rather than wrapping to 0.
  const uint64_t data_words = (static_cast<uint64_t>(nbits) + 31) / 32;
  bit_array bits;
  bits.words.assign(data_words + 1, 0);
  bits.words[data_words] = all_ones;
  return bits;
}

void bit_array_set_range(bit_array& bits, uint32_t first, uint32_t last) {
  uint32_t* words = bits.data();
  const uint32_t first_word = first >> 5;
  const uint32_t last_word = last >> 5;
  const uint32_t low_mask = all_ones << (first & 31);
  const uint32_t high_mask = all_ones >> (31 - (last & 31));
  if (first_word == last_word) {
    words[first_word] |= low_mask & high_mask;
    return;
  }
  words[first_word] |= low_mask;
  for (uint32_t w = first_word + 1; w < last_word; ++w) words[w] = all_ones;
  words[last_word] |= high_mask;
}

uint32_t bit_array_next_set(const bit_array& bits, uint32_t i) {
  const uint32_t* words = bits.data();
  const uint32_t w = i >> 5;
  const uint32_t masked = words[w] & (all_ones << (i & 31));
  if (masked != 0) return bit_index(w, masked);
  return scan_from_word(words, w + 1);
}

uint32_t bit_array_first_set(const bit_array& bits) { return scan_from_word(bits.data(), 0); }
