#include "sieve/sieving_primes.hpp"

#include <cmath>
#include <stdexcept>

#include "sieve/segment_sieve.hpp"

namespace {

constexpr uint32_t direct_limit = 1u << 16;  // tables up to here come from a plain sieve

void set_prime(std::vector<uint64_t>& words, uint32_t q) {
  const uint32_t byte = q / 30;
  const uint32_t bit = wheel30::bit_of[q % 30];
  words[byte / 8] |= 1ull << (8 * (byte % 8) + bit);
}

}  // namespace

uint32_t sieving_primes::limit_for(uint64_t x) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (static_cast<unsigned __int128>(r) * r > x) --r;
  while (static_cast<unsigned __int128>(r + 1) * (r + 1) <= x) ++r;
  return static_cast<uint32_t>(r);  // below 2^32 for every 64-bit x
}

sieving_primes::sieving_primes(uint32_t limit) : limit_(limit), words_(limit / 240 + 1, 0) {
  if (limit <= direct_limit) {
    std::vector<bool> composite(limit + 1, false);
    for (uint32_t i = 2; i <= limit; ++i) {
      if (composite[i]) continue;
      if (i >= 7) set_prime(words_, i);
      for (uint64_t j = static_cast<uint64_t>(i) * i; j <= limit; j += i) composite[j] = true;
    }
    return;
  }
  const sieving_primes roots(limit_for(limit));
  segment_sieve sieve(roots);
  sieve.start(7, limit);
  for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch())
    for (uint64_t q : batch) set_prime(words_, static_cast<uint32_t>(q));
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
