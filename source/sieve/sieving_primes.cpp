#include "sieve/sieving_primes.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The table is sieved a block of this many bytes (30 numbers each) at a
// time, so the block stays in the second-level cache while every root
// crosses out its multiples in it.
constexpr uint64_t build_block_bytes = 1u << 18;

}  // namespace

uint32_t sieving_primes::limit_for(uint64_t x) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (static_cast<unsigned __int128>(r) * r > x) --r;
  while (static_cast<unsigned __int128>(r + 1) * (r + 1) <= x) ++r;
  return static_cast<uint32_t>(r);  // below 2^32 for every 64-bit x
}

// The roots 7 <= p <= sqrt(limit) (below 2^16) come from a plain sieve. Each
// root's multiples p*k with k >= p and k coprime to 30 fall into eight
// lanes, one per residue of k mod 30: within a lane, k + 30 moves p*k by
// p bytes and keeps its bit. Every composite up to the limit that has a bit
// has a least prime factor 7 <= p <= sqrt(limit) and a cofactor k >= p
// coprime to 30, so it is crossed out; a root itself is p*1 with 1 < p,
// never crossed out.
sieving_primes::sieving_primes(uint32_t limit) : limit_(limit), words_(limit / 240 + 1, 0) {
  const uint32_t root = limit_for(limit);
  std::vector<bool> composite(root + 1, false);
  std::vector<uint32_t> roots;
  for (uint32_t i = 2; i <= root; ++i) {
    if (composite[i]) continue;
    if (i >= 7) roots.push_back(i);
    for (uint32_t j = i * i; j <= root; j += i) composite[j] = true;
  }
  struct lane {
    uint64_t byte;  // of the next multiple
    uint32_t stride;
    uint8_t mask;   // the bit it clears
  };
  std::vector<lane> lanes;
  lanes.reserve(8 * roots.size());
  for (uint32_t p : roots)
    for (uint32_t w : wheel30::residue) {
      const uint64_t k = p + (w + 30 - p % 30) % 30;  // the least k >= p with k = w (mod 30)
      const uint64_t m = p * k;
      lanes.push_back({m / 30, p, static_cast<uint8_t>(~(1u << wheel30::bit_of[m % 30]))});
    }

  const uint64_t total_bytes = 8 * static_cast<uint64_t>(words_.size());
  std::vector<uint8_t> block(build_block_bytes);
  for (uint64_t first = 0; first < total_bytes; first += build_block_bytes) {
    const uint64_t end = std::min(first + build_block_bytes, total_bytes);
    std::fill(block.begin(), block.end(), 0xff);
    for (lane& l : lanes) {
      uint64_t b = l.byte;
      for (; b < end; b += l.stride) block[b - first] &= l.mask;
      l.byte = b;
    }
    for (uint64_t i = first; i < end; ++i) words_[i / 8] |= static_cast<uint64_t>(block[i - first]) << (8 * (i % 8));
  }
  words_[0] &= ~1ull;  // 1 is not a prime
  uint64_t& last = words_.back();
  const uint64_t last_base = 240 * static_cast<uint64_t>(words_.size() - 1);
  for (uint32_t t = 0; t < 64; ++t)
    if (last_base + wheel30::value_of_bit[t] > limit) last &= ~(1ull << t);
}

sieving_primes::reader::reader(const sieving_primes& table, uint32_t from) : words_(&table.words_) {
  const uint64_t byte = from / 30;
  word_ = byte / 8;
  if (word_ >= words_->size()) {
    word_ = words_->size();
    bits_ = 0;
    return;
  }
  bits_ = (*words_)[word_];
  // Drop the bits of the numbers below from within that word.
  for (uint32_t t = 0; t < 64; ++t)
    if (240ull * word_ + wheel30::value_of_bit[t] < from) bits_ &= ~(1ull << t);
}
