// The prime source: a table of the odd primes up to sqrt(pmax), built once
// by trial division and a plain sieve, and a segmented sieve of Eratosthenes
// over odd numbers that uses it.
//
// A segment is 120000 bits for 240000 integers; bit j stands for
// start + 1 + 2j. Primes are handed on segment by segment, in batches of at
// most 20000 bit positions each followed by a timer tick. Table primes are
// activated in groups of 2000 as the sieve climbs past their squares. Every
// composite q <= high is crossed out, because its least prime factor p has
// p*p <= q and so is active by the time q's segment is sieved; no table
// prime is ever crossed out itself, since segments start above the table.
//
// The sieving itself is arranged for speed without changing which primes
// come out:
// - 8 segments are sieved as one block (120000 bytes, second-level cache),
//   then handed on one after the other exactly as single segments would be;
// - the five smallest table primes 3..13 are not crossed out one multiple at
//   a time but copied into each segment from a precomputed pattern (their
//   period is 15015 bits);
// - a prime below the block size keeps its next odd multiple from block to
//   block and is crossed out directly, unrolled eight multiples at a time
//   while they fit, since the bit positions of j, j + p, ..., j + 7p repeat
//   with the byte stride p;
// - a larger prime has at most one multiple per block, and most blocks have
//   none: such primes wait in buckets, one bucket per coming block (a ring
//   of them, enough for the largest jump), and each block takes only the
//   primes of its own bucket, crosses their multiple out and files each in
//   the bucket of the block of its next multiple. Buckets are chains of
//   fixed-size pieces from a free list, so memory stays proportional to the
//   number of such primes.
#include "sieve/prime_source.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "run/events.hpp"
#include "sieve/prime_filter.hpp"
#include "tuning.hpp"

void (*prime_source_event_handler)(uint64_t p) = handle_pending_events;

namespace {

std::vector<uint32_t> prime_table;    // odd primes 3, 5, 7, ... up to sqrt(max(pmax, 10))
std::vector<uint64_t> next_multiple;  // per table prime: next odd multiple to cross out
uint64_t table_coverage = 0;          // the max(pmax, 10) the table was built for

constexpr uint32_t segment_bits = tuning::segment_bits;
constexpr uint32_t segment_words = segment_bits / 32;
static_assert(segment_bits % 64 == 0, "the segment is filled and walked in whole 64-bit words");

// The pre-sieve pattern: bit g is set when the odd number 2g + 1 has none
// of the factors 3, 5, 7, 11, 13. It repeats every 15015 bits; it is stored
// one segment plus a word longer than a period so that a segment can be
// read from any phase without wrapping.
constexpr uint32_t presieve_count = 5;  // table entries 3, 5, 7, 11, 13
constexpr uint32_t presieve_period = 3 * 5 * 7 * 11 * 13;
constexpr uint32_t presieve_bits = presieve_period + segment_bits + 64;

const std::vector<uint64_t>& presieve_pattern() {
  static const std::vector<uint64_t> pattern = [] {
    std::vector<uint64_t> bits((presieve_bits + 63) / 64 + 1, 0);
    for (uint32_t g = 0; g < presieve_bits; ++g) {
      const uint32_t odd = 2 * (g % presieve_period) + 1;
      if (odd % 3 && odd % 5 && odd % 7 && odd % 11 && odd % 13) bits[g >> 6] |= 1ull << (g & 63);
    }
    return bits;
  }();
  return pattern;
}

// Fills the segment whose first bit stands for the odd number 2*g0 + 1 from
// the pattern, as if 3..13 had been crossed out.
void presieve_segment(uint32_t* words, uint64_t g0) {
  const std::vector<uint64_t>& pattern = presieve_pattern();
  const uint32_t phase = static_cast<uint32_t>(g0 % presieve_period);
  const uint32_t word = phase >> 6;
  const uint32_t shift = phase & 63;
  for (uint32_t k = 0; k < segment_words / 2; ++k) {
    const uint64_t low = pattern[word + k];
    const uint64_t value = shift == 0 ? low : (low >> shift) | (pattern[word + k + 1] << (64 - shift));
    std::memcpy(words + 2 * k, &value, 8);
  }
}

// Crosses out bits j, j + p, j + 2p, ... below the block end; returns the
// first index at or beyond it. While eight multiples still fit, they go
// eight at a time: the bits j + i*p (i = 0..7) fall at fixed bit positions
// of bytes that all advance by p bytes per round of 8p bits.
inline uint32_t cross_out(unsigned char* bytes, uint32_t j, uint32_t p) {
  constexpr uint32_t block_bits = segment_bits * tuning::sieve_block_segments;
  if (j + 7 * p < block_bits) {
    uint32_t offset[8];
    unsigned char keep[8];
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t bit = j + i * p;
      offset[i] = (bit >> 3) - (j >> 3);
      keep[i] = static_cast<unsigned char>(~(1u << (bit & 7)));
    }
    const uint32_t stop = block_bits - 7 * p;  // a round at j needs j + 7p < block_bits
    unsigned char* at = bytes + (j >> 3);
    for (; j < stop; j += 8 * p, at += p) {
      at[offset[0]] &= keep[0];
      at[offset[1]] &= keep[1];
      at[offset[2]] &= keep[2];
      at[offset[3]] &= keep[3];
      at[offset[4]] &= keep[4];
      at[offset[5]] &= keep[5];
      at[offset[6]] &= keep[6];
      at[offset[7]] &= keep[7];
    }
  }
  for (; j < block_bits; j += p) bytes[j >> 3] &= static_cast<unsigned char>(~(1u << (j & 7)));
  return j;
}

// Hands q on: the filter, then pending events, then the sieve step.
template <typename Accept>
inline void deliver(uint64_t q, const Accept& accept, void (*step)(sieve_state&, uint64_t), sieve_state& state) {
  if (!accept(q)) return;
  if (events_pending) prime_source_event_handler(q);
  step(state, q);
}

// Phase 1: primes straight from the table, in batches of 6666 entries.
// Returns false when high was passed (the run is over).
template <typename Accept>
bool run_table(uint64_t low, uint64_t high, const Accept& accept, void (*step)(sieve_state&, uint64_t),
               sieve_state& state) {
  const uint32_t count = static_cast<uint32_t>(prime_table.size());
  uint32_t i = static_cast<uint32_t>(std::lower_bound(prime_table.begin(), prime_table.end(), low) - prime_table.begin());
  while (i < count) {
    const uint32_t batch_end = count - i > tuning::table_batch ? i + tuning::table_batch : count;
    for (; i < batch_end; ++i) {
      const uint64_t p = prime_table[i];
      if (p > high) return false;
      deliver(p, accept, step, state);
    }
    timer_tick();
  }
  return true;
}

// Buckets of the primes above the block size: entry (p, j) crosses out bit
// j of the block its bucket stands for.
struct bucket_entry {
  uint32_t prime;
  uint32_t bit;
};

class bucket_ring {
 public:
  explicit bucket_ring(uint32_t slots) : heads_(slots, nullptr), mask_(slots - 1) {}

  void push(uint32_t slot, uint32_t prime, uint32_t bit) {
    piece* head = heads_[slot & mask_];
    if (head == nullptr || head->count == piece_entries) {
      piece* fresh = take();
      fresh->next = head;
      fresh->count = 0;
      heads_[slot & mask_] = fresh;
      head = fresh;
    }
    head->entries[head->count++] = {prime, bit};
  }

  // Calls f(entry) for every entry of the slot and empties it; f may push to
  // every other slot.
  template <typename F>
  void drain(uint32_t slot, const F& f) {
    piece* at = heads_[slot & mask_];
    heads_[slot & mask_] = nullptr;
    while (at != nullptr) {
      for (uint32_t e = 0; e < at->count; ++e) f(at->entries[e]);
      piece* next = at->next;
      at->next = free_;
      free_ = at;
      at = next;
    }
  }

 private:
  static constexpr uint32_t piece_entries = 1022;  // a piece is 8 KiB
  struct piece {
    piece* next;
    uint32_t count;
    bucket_entry entries[piece_entries];
  };

  piece* take() {
    if (free_ != nullptr) {
      piece* p = free_;
      free_ = p->next;
      return p;
    }
    owned_.push_back(std::make_unique<piece>());
    return owned_.back().get();
  }

  std::vector<piece*> heads_;
  uint32_t mask_;
  piece* free_ = nullptr;
  std::vector<std::unique_ptr<piece>> owned_;
};

constexpr uint32_t block_segments = tuning::sieve_block_segments;
constexpr uint32_t block_bits = segment_bits * block_segments;
constexpr uint64_t block_span = 2ull * block_bits;
static_assert(segment_bits % 64 == 0 && block_bits % 64 == 0, "segments are walked in whole 64-bit words");

// First set bit at or after i among the n bits of words, or n when none.
inline uint32_t next_set_bit(const uint64_t* words, uint32_t i, uint32_t n) {
  if (i >= n) return n;
  uint32_t w = i >> 6;
  uint64_t bits = words[w] & (~0ull << (i & 63));
  const uint32_t last = (n - 1) >> 6;
  while (bits == 0) {
    if (++w > last) return n;
    bits = words[w];
  }
  const uint32_t j = 64 * w + static_cast<uint32_t>(std::countr_zero(bits));
  return j < n ? j : n;
}

// Hands on the primes of one segment (words, standing for start + 1 + 2j),
// those not above high, in batches of 20000 bit positions that begin at a
// set bit, each followed by a timer tick.
template <typename Accept>
void deliver_segment(const uint64_t* words, uint64_t start, uint64_t high, const Accept& accept,
                     void (*step)(sieve_state&, uint64_t), sieve_state& state) {
  const uint64_t span_bits = (high + 1 - start) / 2;
  const uint32_t limit = span_bits < segment_bits ? static_cast<uint32_t>(span_bits) : segment_bits;
  for (uint32_t j0 = next_set_bit(words, 0, segment_bits); j0 < limit;) {
    const uint32_t batch_end = limit - j0 > tuning::segment_batch ? j0 + tuning::segment_batch : limit;
    const uint32_t last_word = (batch_end - 1) >> 6;
    for (uint32_t w = j0 >> 6; w <= last_word; ++w) {
      uint64_t bits = words[w];
      if (w == (j0 >> 6)) bits &= ~0ull << (j0 & 63);
      if (w == last_word && (batch_end & 63) != 0) bits &= (1ull << (batch_end & 63)) - 1;
      const uint64_t base = start + 1 + 128 * static_cast<uint64_t>(w);
      while (bits != 0) {
        deliver(base + 2 * static_cast<uint32_t>(std::countr_zero(bits)), accept, step, state);
        bits &= bits - 1;
      }
    }
    timer_tick();
    j0 = next_set_bit(words, batch_end, segment_bits);
  }
}

// Phase 2: the segments from start (even) until high is passed, sieved a
// block of segments at a time.
template <typename Accept>
void run_segments(uint64_t start, uint64_t high, const Accept& accept, void (*step)(sieve_state&, uint64_t),
                  sieve_state& state) {
  std::vector<uint64_t> block(block_bits / 64);
  uint64_t* words = block.data();
  unsigned char* bytes = reinterpret_cast<unsigned char*>(words);
  const uint32_t count = static_cast<uint32_t>(prime_table.size());
  // The pattern stands in for 3..13 only when all five are table primes;
  // they then lie below every segment, so the pattern never clears a prime.
  const bool presieve = count >= presieve_count;
  const uint32_t first_crossed = presieve ? presieve_count : 0;
  // Table primes from index direct_end on have at most one multiple per
  // block and go to the buckets.
  const uint32_t direct_end =
      static_cast<uint32_t>(std::lower_bound(prime_table.begin(), prime_table.end(), block_bits) - prime_table.begin());
  // A multiple is never more than (largest prime + block_bits) bits ahead.
  const uint32_t slots = std::bit_ceil(count > 0 ? prime_table.back() / block_bits + 2 : 2);
  bucket_ring buckets(slots);
  uint32_t active = 0;
  uint32_t direct_active = 0;

  for (uint32_t block_number = 0; start <= high; ++block_number, start += block_span) {
    const uint64_t end = start + block_span;

    if (active < count) {
      const uint32_t previous = active;
      if (active == 0) active = tuning::activation_group;
      while (active < count && static_cast<uint64_t>(prime_table[active - 1]) * prime_table[active - 1] <= end)
        active += tuning::activation_group;
      if (active > count) active = count;
      for (uint32_t i = previous; i < active; ++i) {
        const uint64_t p = prime_table[i];
        uint64_t m = (start / p + 1) * p;
        if ((m & 1) == 0) m += p;
        if (i < direct_end) {
          next_multiple[i] = m;
        } else {
          const uint64_t j = (m - start - 1) / 2;  // below p: m <= start + 2p
          buckets.push(block_number + static_cast<uint32_t>(j / block_bits), static_cast<uint32_t>(p),
                       static_cast<uint32_t>(j % block_bits));
        }
      }
      direct_active = std::min(active, direct_end);
    }

    for (uint32_t s = 0; s < block_segments; ++s) {
      uint32_t* segment_words = reinterpret_cast<uint32_t*>(words + s * (segment_bits / 64));
      if (presieve) {
        presieve_segment(segment_words, (start + s * tuning::segment_span) / 2);
      } else {
        std::fill_n(words + s * (segment_bits / 64), segment_bits / 64, ~0ull);
      }
    }

    for (uint32_t i = first_crossed; i < direct_active; ++i) {
      const uint64_t m = next_multiple[i];
      if (m >= end) continue;
      const uint32_t j = cross_out(bytes, static_cast<uint32_t>((m - start) >> 1), prime_table[i]);
      next_multiple[i] = start + 1 + 2 * static_cast<uint64_t>(j);
    }

    buckets.drain(block_number, [&](const bucket_entry& e) {
      bytes[e.bit >> 3] &= static_cast<unsigned char>(~(1u << (e.bit & 7)));
      const uint32_t next = e.bit + e.prime;  // no overflow: both below 2^26
      buckets.push(block_number + next / block_bits, e.prime, next % block_bits);
    });

    for (uint32_t s = 0; s < block_segments; ++s) {
      const uint64_t segment_start = start + s * tuning::segment_span;
      if (segment_start > high) break;
      deliver_segment(words + s * (segment_bits / 64), segment_start, high, accept, step, state);
    }
  }
}

template <typename Accept>
void run_with(uint64_t low, uint64_t high, const Accept& accept, void (*step)(sieve_state&, uint64_t),
              sieve_state& state) {
  uint64_t start;
  if (prime_table.back() < low) {
    start = low & ~1ull;
  } else {
    if (!run_table(low, high, accept, step, state)) return;
    start = static_cast<uint64_t>(prime_table.back()) + 1;
  }
  run_segments(start, high, accept, step, state);
}

}  // namespace

uint32_t prime_count_bound(uint32_t x) {
  if (x < 3) return 168;  // no odd prime below x; ln x would be 0 or undefined
  const double xd = static_cast<double>(x);
  return static_cast<uint32_t>(std::floor(xd * 1.088375 / std::log(xd) + 168.0));
}

void prime_source_init(uint64_t pmax) {
  prime_table.clear();
  const uint64_t x = pmax > 10 ? pmax : 10;
  const uint32_t S = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(x)) + 1.0));
  const uint32_t T = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(S)) + 1.0));

  // Divisors below T by trial division with the divisors found so far.
  std::vector<uint32_t> divisors;
  divisors.reserve(prime_count_bound(T));
  divisors.push_back(3);
  for (uint32_t i = 5; i < T; i += 2) {
    for (uint32_t d : divisors) {
      if (d * d > i) {
        divisors.push_back(i);
        break;
      }
      if (i % d == 0) break;
    }
  }

  // Odd numbers below S: bit j stands for 2j + 1; 1 is not a prime.
  const uint32_t h = S / 2;
  bit_array odd = bit_array_new(h);
  if (h > 1) bit_array_set_range(odd, 1, h - 1);
  for (uint32_t d : divisors)
    for (uint64_t j = (3ull * d - 1) / 2; j < h; j += d) odd.clear(static_cast<uint32_t>(j));

  prime_table.reserve(prime_count_bound(S));
  for (uint32_t j = bit_array_first_set(odd); j < h; j = bit_array_next_set(odd, j + 1))
    prime_table.push_back(2 * j + 1);

  next_multiple.assign(prime_table.size(), 0);
  table_coverage = x;
}

void prime_source_run(uint64_t low, uint64_t high, void (*step)(sieve_state&, uint64_t), sieve_state& state,
                      uint32_t filter_modulus, const bit_array& filter_residues) {
  // A table that does not reach sqrt(high) would let composites through:
  // build it for this range instead.
  if (prime_table.empty() || high > table_coverage) prime_source_init(high > table_coverage ? high : table_coverage);
  if (low > high) return;

  if (filter_modulus == 0) {
    run_with(low, high, [](uint64_t) { return true; }, step, state);
  } else if (filter_residues.empty()) {
    const uint64_t mask = filter_modulus;
    run_with(low, high, [mask](uint64_t q) { return (q & mask) == 0; }, step, state);
  } else {
    const uint32_t modulus = filter_modulus;
    run_with(low, high, [modulus, &filter_residues](uint64_t q) {
      return filter_residues.test(static_cast<uint32_t>(q % modulus));
    }, step, state);
  }
}

void prime_source_release() {
  std::vector<uint32_t>().swap(prime_table);
  std::vector<uint64_t>().swap(next_multiple);
  table_coverage = 0;
}
