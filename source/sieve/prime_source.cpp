// The prime source: a table of the odd primes up to sqrt(pmax), built once
// by trial division and a plain sieve (completed, for a large pmax, by the
// segmented sieve itself), and a segmented sieve of Eratosthenes over odd
// numbers that uses it.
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
// - 16 segments are sieved as one block (240000 bytes, second-level cache),
//   then handed on one after the other exactly as single segments would be;
// - the eleven smallest table primes 3..37 are not crossed out one multiple
//   at a time: each segment is filled from three precomputed patterns, of
//   3..13, 17..23 and 29..37 (periods 15015, 7429 and 33263 bits);
// - a prime below the block size keeps its next odd multiple from block to
//   block and is crossed out directly; those below 7500, segment by segment
//   and unrolled eight multiples at a time while they fit, since the bit positions of j, j + p, ..., j + 7p repeat
//   with the byte stride p;
// - the primes above the segment-level ones skip the multiples of 3 and 5
//   (a mod-30 wheel, see below), which the patterns have cleared already;
//   those with a few multiples per block step through them in a plain loop
//   rather than the unrolled one, whose entry by jump table mispredicts;
// - a larger prime has at most one multiple per block, and most blocks have
//   none: such primes wait in buckets, one bucket per coming block (a ring
//   of them, enough for the largest jump), and each block takes only the
//   primes of its own bucket, crosses their multiple out and files each in
//   the bucket of the block of its next multiple. Buckets are chains of
//   fixed-size pieces from a free list, so memory stays proportional to the
//   number of such primes.
#include "sieve/prime_source.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "sieve/prime_filter.hpp"
#include "tuning.hpp"

namespace {

std::vector<uint32_t> prime_table;    // odd primes 3, 5, 7, ... up to sqrt(max(pmax, 10))
std::vector<uint64_t> next_multiple;  // per table prime below the block size: next odd multiple to cross out
uint64_t table_coverage = 0;          // the max(pmax, 10) the table was built for

constexpr uint32_t segment_bits = tuning::segment_bits;
static_assert(segment_bits % 64 == 0, "the segment is filled and walked in whole 64-bit words");

// The pre-sieve patterns: in pattern i, bit g is set when the odd number
// 2g + 1 has none of that pattern's factors; it repeats with their product
// as period. Each is stored one segment plus a word longer than its period,
// so a segment can be read from any phase without wrapping. Together they
// stand for the eleven smallest table primes 3..37.
struct presieve_pattern {
  uint32_t period;
  std::vector<uint64_t> bits;
};

constexpr uint32_t presieve_count = 11;  // table entries 3 .. 37
constexpr uint32_t presieve_factors[3][5] = {{3, 5, 7, 11, 13}, {17, 19, 23, 1, 1}, {29, 31, 37, 1, 1}};

const std::vector<presieve_pattern>& presieve_patterns() {
  static const std::vector<presieve_pattern> patterns = [] {
    std::vector<presieve_pattern> out;
    for (const auto& factors : presieve_factors) {
      uint32_t period = 1;
      for (uint32_t f : factors) period *= f;
      const uint32_t length = period + segment_bits + 64;
      presieve_pattern pattern{period, std::vector<uint64_t>((length + 63) / 64 + 1, 0)};
      for (uint32_t g = 0; g < length; ++g) {
        const uint32_t odd = 2 * (g % period) + 1;
        bool coprime = true;
        for (uint32_t f : factors) coprime = coprime && (f == 1 || odd % f != 0);
        if (coprime) pattern.bits[g >> 6] |= 1ull << (g & 63);
      }
      out.push_back(std::move(pattern));
    }
    return out;
  }();
  return patterns;
}

// Fills the segment whose first bit stands for the odd number 2*g0 + 1 from
// the patterns, as if 3..37 had been crossed out.
void presieve_segment(uint64_t* words, uint64_t g0) {
  const std::vector<presieve_pattern>& patterns = presieve_patterns();
  const uint64_t* source[3];
  uint32_t shift[3];
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t phase = static_cast<uint32_t>(g0 % patterns[i].period);
    source[i] = patterns[i].bits.data() + (phase >> 6);
    shift[i] = phase & 63;
  }
  auto read = [](const uint64_t* at, uint32_t k, uint32_t sh) {
    return sh == 0 ? at[k] : (at[k] >> sh) | (at[k + 1] << (64 - sh));
  };
  for (uint32_t k = 0; k < segment_bits / 64; ++k)
    words[k] = read(source[0], k, shift[0]) & read(source[1], k, shift[1]) & read(source[2], k, shift[2]);
}

// Crosses out bits j, j + p, j + 2p, ... below limit; returns the first
// index at or beyond it. While eight multiples still fit, they go eight at
// a time: the bits j + i*p (i = 0..7) fall at fixed bit positions of bytes
// that all advance by p bytes per round of 8p bits. As p is odd, those eight
// bit positions are 0..7 in some order, so each round clears bit k of the
// byte at offset[k] with a constant mask, and only the offsets need
// registers.
inline uint32_t cross_out(unsigned char* bytes, uint32_t j, uint32_t p, uint32_t limit) {
  if (j + 7 * p < limit) {
    uint32_t offset[8];
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t bit = j + i * p;
      offset[bit & 7] = (bit >> 3) - (j >> 3);
    }
    const uint32_t stop = limit - 7 * p;  // a round at j needs j + 7p < limit
    unsigned char* at = bytes + (j >> 3);
    for (; j < stop; j += 8 * p, at += p) {
      at[offset[0]] &= 0xFE;
      at[offset[1]] &= 0xFD;
      at[offset[2]] &= 0xFB;
      at[offset[3]] &= 0xF7;
      at[offset[4]] &= 0xEF;
      at[offset[5]] &= 0xDF;
      at[offset[6]] &= 0xBF;
      at[offset[7]] &= 0x7F;
    }
  }
  for (; j < limit; j += p) bytes[j >> 3] &= static_cast<unsigned char>(~(1u << (j & 7)));
  return j;
}

// The mod-30 wheel of the medium and large sieving primes. Their multiples
// p*k with 3 | k or 5 | k are divisible by 3 or 5, which the pre-sieve
// patterns have cleared already, so only the k coprime to 30 are crossed
// out: 8 of every 15 odd k. Phase i stands for k = wheel_k[i] (mod 30); from
// it the next k is wheel_gap_bits[i] * 2 further on, i.e. that many times p
// bits ahead in the odd-only sieve.
constexpr uint32_t wheel_k[8] = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr uint32_t wheel_gap_bits[8] = {3, 2, 1, 2, 1, 2, 3, 1};
// The gaps as nibbles, for the bucket step, which reads them with a shift.
constexpr uint32_t wheel_gap_nibbles = [] {
  uint32_t packed = 0;
  for (uint32_t i = 0; i < 8; ++i) packed |= wheel_gap_bits[i] << (4 * i);
  return packed;
}();

// For an odd k mod 30: how far (in k) to the next k coprime to 30, and the
// phase of that k.
struct wheel_entry {
  uint8_t advance;
  uint8_t phase;
};
constexpr std::array<wheel_entry, 30> wheel_from_residue = [] {
  std::array<wheel_entry, 30> table{};
  for (uint32_t r = 1; r < 30; r += 2) {
    uint32_t i = 0;
    while (i < 8 && wheel_k[i] < r) ++i;
    table[r] = i < 8 ? wheel_entry{static_cast<uint8_t>(wheel_k[i] - r), static_cast<uint8_t>(i)}
                     : wheel_entry{static_cast<uint8_t>(31 - r), 0};
  }
  return table;
}();

// Moves the odd multiple m = k*p of p on to the next multiple p*k' with k'
// coprime to 30 (m itself when k is one) and returns that k's phase. k is
// passed, not m / p: near 2^64, m may have wrapped.
inline uint8_t align_to_wheel(uint64_t& m, uint64_t k, uint64_t p) {
  const wheel_entry w = wheel_from_residue[k % 30];
  m += w.advance * p;
  return w.phase;
}

// Crosses out the wheel multiples of p from bit j (of phase `phase`) below
// limit; returns the first bit at or beyond it and leaves its phase in
// `phase`. Entered in the middle of the unrolled round at the current phase.
inline uint32_t cross_out_wheel(unsigned char* bytes, uint32_t j, uint32_t p, uint32_t limit, uint8_t& phase) {
  const uint32_t p2 = 2 * p;
  const uint32_t p3 = 3 * p;
  auto clear = [bytes](uint32_t bit) { bytes[bit >> 3] &= static_cast<unsigned char>(~(1u << (bit & 7))); };
  switch (phase) {
    default:
      for (;;) {
        case 0:
          if (j >= limit) return phase = 0, j;
          clear(j);
          j += p3;
          [[fallthrough]];
        case 1:
          if (j >= limit) return phase = 1, j;
          clear(j);
          j += p2;
          [[fallthrough]];
        case 2:
          if (j >= limit) return phase = 2, j;
          clear(j);
          j += p;
          [[fallthrough]];
        case 3:
          if (j >= limit) return phase = 3, j;
          clear(j);
          j += p2;
          [[fallthrough]];
        case 4:
          if (j >= limit) return phase = 4, j;
          clear(j);
          j += p;
          [[fallthrough]];
        case 5:
          if (j >= limit) return phase = 5, j;
          clear(j);
          j += p2;
          [[fallthrough]];
        case 6:
          if (j >= limit) return phase = 6, j;
          clear(j);
          j += p3;
          [[fallthrough]];
        case 7:
          if (j >= limit) return phase = 7, j;
          clear(j);
          j += p;
      }
  }
}

// Hands q on: the filter, then pending events, then the sieve step.
template <typename Accept>
inline void deliver(uint64_t q, const Accept& accept, const prime_loop& loop) {
  if (!accept(q)) return;
  if (*loop.events_pending) loop.on_events(loop.context, q);
  loop.step(*loop.state, q);
}

// Phase 1: primes straight from the table, in batches of 6666 entries.
// Returns false when high was passed (the run is over).
template <typename Accept>
bool run_table(uint64_t low, uint64_t high, const Accept& accept, const prime_loop& loop) {
  const uint32_t count = static_cast<uint32_t>(prime_table.size());
  uint32_t i = static_cast<uint32_t>(std::lower_bound(prime_table.begin(), prime_table.end(), low) - prime_table.begin());
  while (i < count) {
    const uint32_t batch_end = count - i > tuning::table_batch ? i + tuning::table_batch : count;
    for (; i < batch_end; ++i) {
      const uint64_t p = prime_table[i];
      if (p > high) return false;
      deliver(p, accept, loop);
    }
    loop.after_batch(loop.context);
  }
  return true;
}

// Buckets of the primes above the block size: entry (p, j) crosses out bit
// j of the block its bucket stands for. Table primes take all 32 bits of
// `prime` (they reach 2^32 - 5); the top three bits of `bit` hold the wheel
// phase of that multiple (bit positions are below 2^21), so moving to the
// next phase is adding 1 << 29, which wraps from 7 to 0 by itself.
struct bucket_entry {
  uint32_t prime;
  uint32_t bit;
};
constexpr uint32_t bucket_phase_shift = 29;
constexpr uint32_t bucket_bit_mask = (1u << bucket_phase_shift) - 1;

class bucket_ring {
 public:
  explicit bucket_ring(uint32_t slots) : slots_(slots), mask_(slots - 1) {}

  // Each slot writes through a cursor into its newest piece; older pieces
  // of the slot, all full, hang behind it.
  void push(uint32_t slot, uint32_t prime, uint32_t bit) {
    slot_state& at = slots_[slot & mask_];
    if (at.cursor == at.end) open_piece(at);
    *at.cursor++ = {prime, bit};
  }

  // Calls f(entry) for every entry of the slot and empties it; f may push to
  // every other slot, never to this one.
  template <typename F>
  void drain(uint32_t slot, const F& f) {
    slot_state& at = slots_[slot & mask_];
    piece* p = at.newest;
    const bucket_entry* stop = at.cursor;
    at = slot_state{};
    while (p != nullptr) {
      for (const bucket_entry* e = p->entries; e != stop; ++e) f(*e);
      piece* older = p->older;
      p->older = free_;
      free_ = p;
      p = older;
      if (p != nullptr) stop = p->entries + piece_entries;
    }
  }

 private:
  static constexpr uint32_t piece_entries = 1023;  // a piece is 8 KiB
  struct piece {
    piece* older;
    bucket_entry entries[piece_entries];
  };
  struct slot_state {
    piece* newest = nullptr;
    bucket_entry* cursor = nullptr;
    bucket_entry* end = nullptr;
  };

  void open_piece(slot_state& at) {
    piece* fresh;
    if (free_ != nullptr) {
      fresh = free_;
      free_ = fresh->older;
    } else {
      owned_.push_back(std::make_unique<piece>());
      fresh = owned_.back().get();
    }
    fresh->older = at.newest;
    at.newest = fresh;
    at.cursor = fresh->entries;
    at.end = fresh->entries + piece_entries;
  }

  std::vector<slot_state> slots_;
  uint32_t mask_;
  piece* free_ = nullptr;
  std::vector<std::unique_ptr<piece>> owned_;
};

constexpr uint32_t block_segments = tuning::sieve_block_segments;
constexpr uint32_t block_bits = segment_bits * block_segments;
constexpr uint64_t block_span = 2ull * block_bits;
constexpr uint32_t small_prime_bound = segment_bits / 16;
constexpr uint32_t sparse_bound = block_bits / 32;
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
                     const prime_loop& loop) {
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
        deliver(base + 2 * static_cast<uint32_t>(std::countr_zero(bits)), accept, loop);
        bits &= bits - 1;
      }
    }
    loop.after_batch(loop.context);
    j0 = next_set_bit(words, batch_end, segment_bits);
  }
}

// Phase 2: the segments from start (even) until high is passed, sieved a
// block of segments at a time.
template <typename Accept>
void run_segments(uint64_t start, uint64_t high, const Accept& accept, const prime_loop& loop) {
  std::vector<uint64_t> block(block_bits / 64);
  uint64_t* words = block.data();
  unsigned char* bytes = reinterpret_cast<unsigned char*>(words);
  const uint32_t count = static_cast<uint32_t>(prime_table.size());
  // The patterns stand in for 3..37 only when all eleven are table primes;
  // they then lie below every segment, so a pattern never clears a prime.
  const bool presieve = count >= presieve_count;
  const uint32_t first_crossed = presieve ? presieve_count : 0;
  // Table primes from index direct_end on have at most one multiple per
  // block and go to the buckets.
  const uint32_t direct_end =
      static_cast<uint32_t>(std::lower_bound(prime_table.begin(), prime_table.end(), block_bits) - prime_table.begin());
  // Table primes below small_end have a multiple in every segment (and
  // usually many): they are crossed out segment by segment.
  const uint32_t small_end = static_cast<uint32_t>(
      std::lower_bound(prime_table.begin(), prime_table.end(), small_prime_bound) - prime_table.begin());
  // The primes from small_end on, medium and large, go round the wheel.
  // They exist only in a table that holds all of 3..37 (it holds every
  // prime up to its last), so the pre-sieve has cleared the multiples of 3
  // and 5 they skip.
  static_assert(small_prime_bound > 37, "wheel primes need the pre-sieve of 3 and 5");
  std::vector<uint8_t> wheel_phase(count);
  // A multiple is never more than 4 * (largest prime) bits ahead of the
  // block start: below 3p bits at activation (2p numbers to the first odd
  // multiple, then a wheel advance of at most 4p), and one wheel step of at
  // most 3p bits from inside the block.
  const uint32_t slots = std::bit_ceil(count > 0 ? 4 * (prime_table.back() / block_bits + 1) + 2 : 2);
  bucket_ring buckets(slots);
  uint32_t active = 0;
  uint32_t direct_active = 0;

  for (uint32_t block_number = 0; start <= high; ++block_number, start += block_span) {
    // The last block may reach past 2^64; its end is then held at 2^64 - 1.
    const uint64_t end = start + std::min(block_span, UINT64_MAX - start);

    if (active < count) {
      const uint32_t previous = active;
      if (active == 0) active = tuning::activation_group;
      while (active < count && static_cast<uint64_t>(prime_table[active - 1]) * prime_table[active - 1] <= end)
        active += tuning::activation_group;
      if (active > count) active = count;
      for (uint32_t i = previous; i < active; ++i) {
        // Multiples are kept modulo 2^64: near the top of the range they
        // may pass it, and only their distance from start is ever used.
        const uint64_t p = prime_table[i];
        uint64_t k = start / p + 1;
        if ((k & 1) == 0) ++k;
        uint64_t m = k * p;
        if (i < small_end) {
          next_multiple[i] = m;
        } else if (i < direct_end) {
          wheel_phase[i] = align_to_wheel(m, k, p);
          next_multiple[i] = m;
        } else {
          const uint32_t phase = align_to_wheel(m, k, p);
          const uint64_t j = (m - start - 1) / 2;  // below 3p: m <= start + 6p
          buckets.push(block_number + static_cast<uint32_t>(j / block_bits), static_cast<uint32_t>(p),
                       static_cast<uint32_t>(j % block_bits) | phase << bucket_phase_shift);
        }
      }
      direct_active = std::min(active, direct_end);
    }

    // Small primes segment by segment, while the segment is in the
    // first-level cache; the others over the whole block.
    const uint32_t small_active = std::min(direct_active, small_end);
    for (uint32_t s = 0; s < block_segments; ++s) {
      uint64_t* segment = words + s * (segment_bits / 64);
      const uint64_t segment_start = start + s * tuning::segment_span;
      if (presieve)
        presieve_segment(segment, segment_start / 2);
      else
        std::fill_n(segment, segment_bits / 64, ~0ull);
      unsigned char* segment_bytes = reinterpret_cast<unsigned char*>(segment);
      for (uint32_t i = first_crossed; i < small_active; ++i) {
        const uint64_t m = next_multiple[i];
        const uint32_t j =
            cross_out(segment_bytes, static_cast<uint32_t>((m - segment_start) >> 1), prime_table[i], segment_bits);
        next_multiple[i] = segment_start + 1 + 2 * static_cast<uint64_t>(j);
      }
    }

    for (uint32_t i = std::max(small_end, first_crossed); i < direct_active; ++i) {
      const uint64_t m = next_multiple[i];
      if (m - start >= block_span) continue;
      const uint32_t p = prime_table[i];
      uint32_t j = static_cast<uint32_t>((m - start) >> 1);
      if (p < sparse_bound) {
        j = cross_out_wheel(bytes, j, p, block_bits, wheel_phase[i]);
      } else {
        uint32_t phase = wheel_phase[i];
        do {
          bytes[j >> 3] &= static_cast<unsigned char>(~(1u << (j & 7)));
          j += p * ((wheel_gap_nibbles >> (4 * phase)) & 15);
          phase = (phase + 1) & 7;
        } while (j < block_bits);
        wheel_phase[i] = static_cast<uint8_t>(phase);
      }
      next_multiple[i] = start + 1 + 2 * static_cast<uint64_t>(j);
    }

    buckets.drain(block_number, [&](const bucket_entry& e) {
      const uint32_t bit = e.bit & bucket_bit_mask;
      bytes[bit >> 3] &= static_cast<unsigned char>(~(1u << (bit & 7)));
      const uint32_t phase = e.bit >> bucket_phase_shift;
      const uint32_t gap = (wheel_gap_nibbles >> (4 * phase)) & 15;
      const uint64_t next = bit + static_cast<uint64_t>(e.prime) * gap;  // below 2^21 + 3 * 2^32
      buckets.push(block_number + static_cast<uint32_t>(next / block_bits), e.prime,
                   static_cast<uint32_t>(next % block_bits) | ((e.bit & ~bucket_bit_mask) + (1u << bucket_phase_shift)));
    });

    for (uint32_t s = 0; s < block_segments; ++s) {
      // Offsets from start, as segment starts past 2^64 wrap.
      if (s * tuning::segment_span > high - start) break;
      const uint64_t segment_start = start + s * tuning::segment_span;
      deliver_segment(words + s * (segment_bits / 64), segment_start, high, accept, loop);
    }
    // The next start would pass high (or 2^64).
    if (high - start < block_span) break;
  }
}

template <typename Accept>
void run_with(uint64_t low, uint64_t high, const Accept& accept, const prime_loop& loop) {
  uint64_t start;
  if (prime_table.back() < low) {
    start = low & ~1ull;
  } else {
    if (!run_table(low, high, accept, loop)) return;
    start = static_cast<uint64_t>(prime_table.back()) + 1;
  }
  run_segments(start, high, accept, loop);
}

// The odd primes below S by a plain sieve over the odd numbers, with the
// divisors below sqrt(S) + 1 found by trial division.
std::vector<uint32_t> odd_primes_below(uint32_t S) {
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

  std::vector<uint32_t> primes;
  primes.reserve(prime_count_bound(S));
  for (uint32_t j = bit_array_first_set(odd); j < h; j = bit_array_next_set(odd, j + 1)) primes.push_back(2 * j + 1);
  return primes;
}

// The plain sieve builds tables below 2^22 (2^21 bits, within the
// second-level cache); larger ones are completed by the segmented sieve.
constexpr uint32_t plain_table_limit = 1u << 22;

// The loop the segmented sieve hands the table's larger primes to.
const volatile std::sig_atomic_t no_events = 0;
void collect_table_prime(sieve_state& collector, uint64_t q) {
  static_cast<std::vector<uint32_t>*>(collector.sink_context)->push_back(static_cast<uint32_t>(q));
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
  // The table holds the odd primes below S, S - 1 = floor(sqrt(x)) exactly:
  // above 2^53 the root of the double nearest x may come out one too large
  // (near 2^64 it is 2^32, which does not fit 32 bits). For x near 2^64 the
  // root is 2^32 - 1, an odd composite, so S stops one short of it.
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  if (root > UINT32_MAX) root = UINT32_MAX;
  while (root * root > x) --root;
  while (root < UINT32_MAX && (root + 1) * (root + 1) <= x) ++root;
  const uint32_t S = static_cast<uint32_t>(std::min<uint64_t>(root + 1, UINT32_MAX));

  if (S <= plain_table_limit) {
    prime_table = odd_primes_below(S);
  } else {
    // A plain sieve up to S would no longer fit the caches (up to 2^31
    // bits near 2^64): only the primes below sqrt(S) come from it, and the
    // segmented sieve, with those as its table, finds the rest.
    const uint32_t T = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(S)) + 1.0));
    prime_table = odd_primes_below(T);
    const size_t base_count = prime_table.size();
    next_multiple.assign(base_count, 0);
    std::vector<uint32_t> table = prime_table;
    table.reserve(prime_count_bound(S));
    sieve_state collector;
    collector.sink_context = &table;
    prime_loop loop;
    loop.step = collect_table_prime;
    loop.state = &collector;
    loop.events_pending = &no_events;
    loop.after_batch = [](void*) {};
    run_with(T, S - 1, [](uint64_t) { return true; }, loop);
    prime_table.swap(table);
  }

  // Only the primes below the block size keep a next multiple; the larger
  // ones wait in the buckets.
  next_multiple.assign(
      static_cast<size_t>(std::lower_bound(prime_table.begin(), prime_table.end(), block_bits) - prime_table.begin()), 0);
  table_coverage = x;
}

void prime_source_run(uint64_t low, uint64_t high, const prime_loop& loop,
                      uint32_t filter_modulus, const bit_array& filter_residues) {
  // A table that does not reach sqrt(high) would let composites through:
  // build it for this range instead.
  if (prime_table.empty() || high > table_coverage) prime_source_init(high > table_coverage ? high : table_coverage);
  if (low > high) return;

  if (filter_modulus == 0) {
    run_with(low, high, [](uint64_t) { return true; }, loop);
  } else if (filter_residues.empty()) {
    const uint64_t mask = filter_modulus;
    run_with(low, high, [mask](uint64_t q) { return (q & mask) == 0; }, loop);
  } else {
    const uint32_t modulus = filter_modulus;
    run_with(low, high, [modulus, &filter_residues](uint64_t q) {
      return filter_residues.test(static_cast<uint32_t>(q % modulus));
    }, loop);
  }
}

void prime_source_release() {
  std::vector<uint32_t>().swap(prime_table);
  std::vector<uint64_t>().swap(next_multiple);
  table_coverage = 0;
}
