#include "sieve/segment_sieve.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "sieve/miller_rabin.hpp"
#include "sieve/presieve.hpp"
#include "sieve/segment_readout.hpp"
#include "sieve/sieve_buckets.hpp"
#include "sieve/wheel210.hpp"
#include "sieve/wheel30.hpp"
#include "tuning.hpp"

namespace {

constexpr uint32_t segment_log2 = tuning::wheel_segment_log2;
constexpr uint32_t window_log2 = tuning::wheel_bucket_window_log2;
constexpr uint32_t window_bytes = 1u << window_log2;
constexpr uint32_t windows_per_segment = 1u << (segment_log2 - window_log2);
constexpr uint32_t segment_bytes = tuning::wheel_segment_bytes;
constexpr uint32_t chunk_bytes = tuning::wheel_chunk_bytes;
constexpr uint32_t small_bound = tuning::wheel_small_bound;
constexpr uint32_t medium_bound = tuning::wheel_medium_bound;
constexpr uint32_t pad_bytes = medium_bound;       // in front of the segment
constexpr uint32_t carry_bytes = segment_bytes;  // behind it
// A bucket entry's `where`: the byte of the multiple in its window, and
// above it the wheel210 state.
constexpr uint32_t where_bits = 20;
constexpr uint32_t where_mask = (1u << where_bits) - 1;
constexpr uint32_t batch_target = segment_sieve::batch_capacity - 64;
constexpr uint32_t batch_room = segment_sieve::batch_capacity + 4;  // a word's last group of four may run over

static_assert(segment_bytes % chunk_bytes == 0 && chunk_bytes % 8 == 0, "chunks tile the segment in whole words");
static_assert(small_bound <= medium_bound && medium_bound <= carry_bytes, "the carry reaches one segment on");
static_assert(2 * small_bound <= chunk_bytes, "a chunk's rounds reach no further than the next chunk");
static_assert(medium_bound / 30 < (1u << 16) && segment_bytes / 167 + 1 < (1u << 16), "round_prime fields");
static_assert(window_bytes <= (1u << where_bits) && wheel210::states <= (1u << (32 - where_bits)),
              "a bucket entry holds a byte of its window and a wheel210 state");
static_assert(window_log2 <= segment_log2, "bucket windows tile the segment");
static_assert(presieve_max < small_bound && presieve_max >= 30, "the round-wise primes have k >= 30 in their rounds");

// The primes the patterns stand for.
constexpr auto presieved_primes = [] {
  std::array<uint32_t, 35> primes{};
  uint32_t n = 0;
  for (uint32_t q = 7; q <= presieve_max; q += 2) {
    bool prime = true;
    for (uint32_t f = 3; f * f <= q; f += 2) prime = prime && q % f != 0;
    if (prime) primes[n++] = q;
  }
  return primes;
}();
static_assert(presieved_primes.back() == presieve_max, "35 primes from 7 to presieve_max");

// A prime crossed out a round at a time: d = p / 30, the number of rounds
// a visit does (one more than fit whole into the stretch it visits), and the
// byte, relative to the segment, of the current round's base p*c (the
// round's multiples lie at base + d*w_j + round_extra, all below base + p).
struct round_prime {
  uint16_t d;
  uint16_t rounds;
  int32_t at;
};

// Crosses out the rounds of the primes of class r that start before end,
// then leaves each prime's next round relative to a segment that begins
// rebase bytes on.
//
// A visit normally does a fixed number of rounds, so that its loop exit is
// predicted: with the round base b in [from, from + p) of a stretch of L
// bytes, the rounds that start in the stretch are floor(L/p) or one more,
// and the visit does one more than floor(L/p). A surplus round starts at or
// after end and stays below end + 2p: its clears fall in the next chunk or
// in the carry area, where they are right, and the next visit does it again
// (clearing a bit twice changes nothing). A base further ahead (a prime
// just taken on) or behind falls back to the plain loop.
template <uint32_t r>
void cross_rounds(uint8_t* segment, round_prime* first, round_prime* last, int32_t end, int32_t rebase) {
  using namespace wheel30;
  constexpr uint32_t R = residue[r];
  constexpr auto mask = [](uint32_t j) { return static_cast<uint8_t>(~(1u << round_bit[r][j])); };
  uint8_t* const stop = segment + end;
  for (round_prime* rp = first; rp != last; ++rp) {
    const uint32_t d = rp->d;
    const uint32_t p = 30 * d + R;
    const uint32_t o0 = d * residue[0] + round_extra[r][0];
    const uint32_t o1 = d * residue[1] + round_extra[r][1];
    const uint32_t o2 = d * residue[2] + round_extra[r][2];
    const uint32_t o3 = d * residue[3] + round_extra[r][3];
    const uint32_t o4 = d * residue[4] + round_extra[r][4];
    const uint32_t o5 = d * residue[5] + round_extra[r][5];
    const uint32_t o6 = d * residue[6] + round_extra[r][6];
    const uint32_t o7 = d * residue[7] + round_extra[r][7];
    auto round = [&](uint8_t* b) {
      b[o0] &= mask(0);
      b[o1] &= mask(1);
      b[o2] &= mask(2);
      b[o3] &= mask(3);
      b[o4] &= mask(4);
      b[o5] &= mask(5);
      b[o6] &= mask(6);
      b[o7] &= mask(7);
    };
    const int32_t rounds = rp->rounds;
    uint8_t* b = segment + rp->at;
    if (rounds != 0 && rp->at + (rounds - 2) * static_cast<int32_t>(p) < end) {
      uint8_t* const last = b + (rounds - 1) * p;
      for (; b != last; b += p) round(b);
      round(b);
      b = b >= stop ? b : b + p;  // the surplus round is done again next time
    }
    for (; b < stop; b += p) round(b);
    rp->at = static_cast<int32_t>(b - segment) - rebase;
  }
}

using cross_function = void (*)(uint8_t*, round_prime*, round_prime*, int32_t, int32_t);
constexpr cross_function cross_by_class[8] = {cross_rounds<0>, cross_rounds<1>, cross_rounds<2>, cross_rounds<3>,
                                              cross_rounds<4>, cross_rounds<5>, cross_rounds<6>, cross_rounds<7>};

void cross_all(std::array<std::vector<round_prime>, 8>& lists, uint8_t* segment, uint32_t end, uint32_t rebase) {
  for (uint32_t r = 0; r < 8; ++r) {
    std::vector<round_prime>& list = lists[r];
    cross_by_class[r](segment, list.data(), list.data() + list.size(), static_cast<int32_t>(end),
                      static_cast<int32_t>(rebase));
  }
}

// The wheel210 steps with the next state already shifted into its place
// in `where`.
constexpr auto bucket_steps = [] {
  std::array<wheel210::step, wheel210::states> table = wheel210::steps;
  for (wheel210::step& s : table) s.next <<= where_bits;
  return table;
}();

// One multiple per entry of a window's bucket: each entry, crossed out,
// goes to the bucket of the window of its next multiple, this window's own
// included, unless that lies beyond the last window.
void cross_bucket(uint8_t* bytes, const bucket_entry* e, const bucket_entry* stop, uint64_t window,
                  uint64_t last_window, sieve_buckets& buckets) {
  bucket_entry** const cursors = buckets.cursors();
  const uint64_t mask = buckets.mask();
  for (; e != stop; ++e) {
    const uint64_t bits = e->bits;
    const uint32_t d = static_cast<uint32_t>(bits >> 32);
    const uint32_t where = static_cast<uint32_t>(bits);
    const uint32_t at = where & where_mask;
    const wheel210::step s = bucket_steps[where >> where_bits];
    bytes[at] &= s.mask;
    const uint32_t next = at + d * s.gap + s.extra;  // below 2^31
    const uint64_t target = window + (next >> window_log2);
    if (target <= last_window)
      buckets.push(cursors, mask, target, bucket_entry{bits - where + ((next & (window_bytes - 1)) | s.next)});
  }
}

// Whether testing the numbers of [low, high] that the primes up to bound
// leave costs less than taking on every sieving prime up to root (bound <
// root): about 0.5615 / ln(bound) of the numbers are left (Mertens), one
// Miller-Rabin round each, and the primes among them, one in ln(high)
// numbers, take six more; a start takes on about root / ln(root) primes,
// and sieves those above the table's limit first.
bool testing_pays(uint64_t low, uint64_t high, uint32_t root, uint32_t bound, uint32_t table_limit) {
  const double numbers = static_cast<double>(high - low) + 1;
  const double left = numbers * 0.5615 / std::log(static_cast<double>(bound));
  const double primes = numbers / std::log(static_cast<double>(high));
  const double testing = (left + 6 * primes) * tuning::tested_round_ns;
  auto count = [](double x) { return x / std::log(x); };
  double starting = count(root) * tuning::start_prime_ns;
  if (root > table_limit) starting += (count(root) - count(table_limit)) * tuning::start_sieved_prime_ns;
  return testing < starting;
}

}  // namespace

struct segment_sieve::state {
  state(const sieving_primes& t, const cpu_features& f)
      : table(t),
        features(f),
        readout_all(segment_readout_for(f, false)),
        readout_filtered(segment_readout_for(f, true)),
        memory(pad_bytes + segment_bytes + carry_bytes),
        out(batch_room) {}

  const sieving_primes& table;
  const cpu_features features;
  const segment_readout readout_all, readout_filtered;
  std::vector<uint8_t> memory;
  uint8_t* segment() { return memory.data() + pad_bytes; }
  std::array<std::vector<round_prime>, 8> small, medium;
  sieve_buckets buckets;
  std::vector<uint64_t> out;

  uint64_t low = 0, high = 0;
  uint64_t high_byte = 0;
  uint64_t next_byte = 0;   // first byte of the segment to sieve next
  uint64_t next_index = 0;  // its number, counted from the start of the range
  uint64_t last_index = 0;   // the number of the segment that holds high
  uint64_t last_window = 0;  // the number of the bucket window that holds high
  uint32_t root = 0;        // floor(sqrt(high)), or the sieving bound of a tested range
  // A tested range: its numbers above root^2 that the sieve leaves are
  // tested for primality.
  bool tested = false;
  uint64_t tested_above = 0;
  sieving_primes::reader reader{table, 0};
  bool reading_table = false;  // the reader has primes left up to root
  // The sieving primes above the table's limit, from a sieve of their own
  // over the same table, started when the reader runs out.
  std::unique_ptr<segment_sieve> beyond;
  std::span<const uint64_t> beyond_batch;
  std::size_t beyond_next = 0;
  bool beyond_wanted = false;   // root lies above the table's limit
  bool beyond_started = false;
  uint32_t pending_prime = 0;  // the next sieving prime to activate, 0 for none
  bool small_primes_pending = false;  // 2, 3, 5 not handed on yet
  bool sieved_all = true;

  // The segment being read out.
  uint64_t read_byte = 0;
  uint32_t read_word = 0;
  uint32_t read_words = 0;

  // The prime filter by residue modulo filter_period (0: none): whether a
  // residue passes, and per residue r of a word's base (its byte times 30)
  // the bits of the word whose numbers pass; filter_step = 240 mod period.
  uint32_t filter_period = 0;
  uint32_t filter_step = 0;
  std::vector<uint8_t> filter_accepts;
  std::vector<uint64_t> filter_masks;

  // The sieving primes up to root in increasing order, then 0: the
  // table's, then those its own sieve finds above the table's limit.
  uint32_t next_sieving_prime() {
    if (reading_table) {
      const uint32_t p = reader.next();
      if (p != 0 && p <= root) return p;
      reading_table = false;
      beyond_wanted = p == 0 && root > table.limit();
    }
    if (beyond_next < beyond_batch.size()) return static_cast<uint32_t>(beyond_batch[beyond_next++]);
    return beyond_wanted ? next_beyond() : 0;
  }
  uint32_t next_beyond();
  void activate(uint64_t segment_byte, uint64_t index);
  void sieve_segment();
  uint32_t extract(uint32_t n);
  uint32_t keep_primes(uint32_t from, uint32_t n);
};

segment_sieve::segment_sieve(const sieving_primes& table, const cpu_features& features)
    : state_(std::make_unique<state>(table, features)) {}
segment_sieve::~segment_sieve() = default;

void segment_sieve::start(uint64_t low, uint64_t high, bool may_test) {
  state& s = *state_;
  s.low = low;
  s.high = high;
  s.read_word = s.read_words = 0;
  s.sieved_all = low > high;
  s.tested = false;
  s.small_primes_pending = low <= high && low <= 5 && high >= 2;
  for (auto& list : s.small) list.clear();
  for (auto& list : s.medium) list.clear();
  if (low > high) {
    s.pending_prime = 0;
    return;
  }
  s.root = sieving_primes::limit_for(high);
  const uint32_t tested_bound = std::min(tuning::tested_sieving_bound, s.table.limit());
  s.tested = may_test && s.root > tested_bound && testing_pays(low, high, s.root, tested_bound, s.table.limit());
  if (s.tested) {
    s.root = tested_bound;
    s.tested_above = uint64_t{tested_bound} * tested_bound;
  } else if (sieving_primes::limit_for(s.root) > s.table.limit()) {
    throw std::invalid_argument("segment_sieve: the table of sieving primes does not reach sqrt(sqrt(high))");
  }
  s.high_byte = high / 30;
  s.next_byte = low / 30;
  s.next_index = 0;
  s.last_index = (s.high_byte - s.next_byte) >> segment_log2;
  s.reader = sieving_primes::reader(s.table, presieve_max + 1);
  s.reading_table = true;
  s.beyond_wanted = false;
  s.beyond_started = false;
  s.beyond_batch = {};
  s.beyond_next = 0;
  s.pending_prime = s.next_sieving_prime();
  s.last_window = (s.high_byte - s.next_byte) >> window_log2;
  // A kept bucket entry is at most last_window windows ahead, and never
  // more than (segment_bytes + root / 4) / window_bytes + 2.
  const uint64_t reach =
      std::min<uint64_t>(s.last_window, (segment_bytes + s.root / 4ull) / window_bytes + 2);
  s.buckets.reset(static_cast<uint32_t>(std::bit_ceil(reach + 1)));
  // The sieving primes of the first segment are taken on here rather than
  // by its sieving (which finds nothing left to take on), so that the cost
  // of a start is all in start.
  s.activate(s.next_byte, 0);
}

// The sieving primes above the table's limit, a batch of the sieve's own
// sieve of them at a time (started on the first call), then 0.
uint32_t segment_sieve::state::next_beyond() {
  if (!beyond_started) {
    if (!beyond) beyond = std::make_unique<segment_sieve>(table, features);
    beyond->start(std::max<uint64_t>(table.limit(), presieve_max) + 1, root);
    beyond_started = true;
  }
  beyond_batch = beyond->next_batch();
  beyond_next = 0;
  if (beyond_batch.empty()) return 0;
  return static_cast<uint32_t>(beyond_batch[beyond_next++]);
}

// Takes on the sieving primes whose square lies before the end of this
// segment.
void segment_sieve::state::activate(uint64_t segment_byte, uint64_t index) {
  using namespace wheel30;
  const uint64_t end_byte = segment_byte + segment_bytes;
  auto due = [&](uint32_t p) { return p != 0 && static_cast<uint64_t>(p) * p / 30 < end_byte; };
  for (; due(pending_prime) && pending_prime < medium_bound; pending_prime = next_sieving_prime()) {
    const uint32_t p = pending_prime;
    const uint32_t d = p / 30;
    const uint32_t r = bit_of[p % 30];
    // The first round that reaches the segment, but none before p's own
    // (whose multiples below p*p are crossed out harmlessly).
    const uint64_t c = std::max<uint64_t>(d, segment_byte / p);
    const int32_t at = static_cast<int32_t>(static_cast<int64_t>(p * c - segment_byte));
    const uint32_t stretch = p < small_bound ? chunk_bytes : segment_bytes;
    (p < small_bound ? small : medium)[r].push_back(
        round_prime{static_cast<uint16_t>(d), static_cast<uint16_t>(2 * p <= carry_bytes ? stretch / p + 1 : 0), at});
  }
  // The first multiple p*k >= max(p*p, 30 * segment_byte), k coprime to 210.
  // Most primes of a short range far up have no multiple in it: they leave
  // once the first multiple of all lies beyond high, before the wheel.
  const uint64_t low_number = 30 * segment_byte;
  const uint64_t span = high - low_number;
  for (; due(pending_prime); pending_prime = next_sieving_prime()) {
    const uint32_t p = pending_prime;
    uint64_t k = low_number / p;
    const uint64_t rest = low_number - k * p;
    k += rest != 0;
    // p*k - low_number, or p*p - low_number when k < p.
    uint64_t first = rest != 0 ? p - rest : 0;
    if (k < p) k = p, first = uint64_t{p} * p - low_number;
    if (first > span) continue;
    const uint32_t d = p / 30;
    const uint32_t r = bit_of[p % 30];
    const wheel210::alignment a = wheel210::align[k % 210];
    k += a.advance;
    const uint64_t w = k % 30;
    const uint64_t byte = p * (k / 30) + d * w + (p % 30) * w / 30;
    if (byte <= high_byte) {
      // below segment_bytes + p/4: p*p before the segment's end, or p*k
      // within 11p of its start
      const uint64_t offset = byte - segment_byte;
      const uint32_t state = wheel210::count * r + a.j;
      buckets.push(
          index * windows_per_segment + (offset >> window_log2),
          bucket_entry{uint64_t{d} << 32 | (offset & (window_bytes - 1)) | state << where_bits});
    }
  }
}

void segment_sieve::state::sieve_segment() {
  using namespace wheel30;
  uint8_t* const seg = segment();
  const uint64_t segment_byte = next_byte;
  const uint64_t index = next_index;
  const bool last = index == last_index;
  const uint32_t used = last ? static_cast<uint32_t>(high_byte - segment_byte + 1) : segment_bytes;
  const uint32_t end = (used + 7) & ~7u;

  activate(segment_byte, index);

  // Chunk by chunk, each pre-sieved (and given the carry of the previous
  // segment, whose area is then cleared for this one's) before the small
  // primes cross out the chunk before it, whose rounds reach into it.
  const auto prepare = [&](uint32_t from, uint32_t to) {
    if (index == 0) std::memset(seg + segment_bytes + from, 0xFF, to - from);
    presieve(seg + from, segment_byte + from, to - from, index > 0 ? seg + segment_bytes + from : nullptr);
  };
  prepare(0, std::min(chunk_bytes, end));
  for (uint32_t from = 0; from < end; from += chunk_bytes) {
    const uint32_t to = std::min(from + chunk_bytes, end);
    if (to < end) prepare(to, std::min(to + chunk_bytes, end));
    cross_all(small, seg, to, to == segment_bytes ? segment_bytes : 0);
  }
  cross_all(medium, seg, end, end == segment_bytes ? segment_bytes : 0);

  // The bucketed primes, window by window of the segment (so that the
  // bytes they clear stay in the first-level cache).
  for (uint64_t window = index * windows_per_segment; window < (index + 1) * windows_per_segment && window <= last_window;
       ++window) {
    uint8_t* const bytes = seg + (window - index * windows_per_segment) * window_bytes;
    buckets.drain(window, [&](const bucket_entry* e, const bucket_entry* stop) {
      cross_bucket(bytes, e, stop, window, last_window, buckets);
    });
  }

  if (segment_byte <= presieve_max / 30) {
    // The patterns cleared the pre-sieved primes, the first byte holds 1.
    if (segment_byte == 0) seg[0] &= 0xFE;
    for (uint32_t q : presieved_primes)
      if (q / 30 >= segment_byte) seg[q / 30 - segment_byte] |= static_cast<uint8_t>(1u << bit_of[q % 30]);
  }
  if (index == 0) {
    const uint32_t below = static_cast<uint32_t>(low % 30);
    for (uint32_t t = 0; t < 8; ++t)
      if (residue[t] < below) seg[0] &= static_cast<uint8_t>(~(1u << t));
  }
  if (last) {
    const uint32_t above = static_cast<uint32_t>(high % 30);
    for (uint32_t t = 0; t < 8; ++t)
      if (residue[t] > above) seg[used - 1] &= static_cast<uint8_t>(~(1u << t));
    std::memset(seg + used, 0, end - used);
    sieved_all = true;
  }

  read_byte = segment_byte;
  read_word = 0;
  read_words = end / 8;
  next_byte = segment_byte + segment_bytes;
  next_index = index + 1;
}

// Appends primes of the segment being read to out from position n until
// the batch is full or the segment is read out; returns the new count.
uint32_t segment_sieve::state::extract(uint32_t n) {
  const word_filter filter{filter_masks.data(), filter_period, filter_step};
  return (filter_period != 0 ? readout_filtered : readout_all)(segment(), read_word, read_words, read_byte, out.data(),
                                                               n, batch_target, filter);
}

// Compacts the candidates [from, n) of out to the primes among them.
uint32_t segment_sieve::state::keep_primes(uint32_t from, uint32_t n) {
  uint64_t* const q = out.data();
  uint32_t kept = from;
  uint32_t rounds = 0;
  for (uint32_t i = from; i < n; ++i)
    if (q[i] <= tested_above || miller_rabin_test(q[i], rounds)) q[kept++] = q[i];
  return kept;
}

bool segment_sieve::testing() const { return state_->tested; }

void segment_sieve::set_prime_filter(uint32_t filter_modulus, const bit_array& filter_residues) {
  state& s = *state_;
  uint64_t period = 0;
  if (filter_modulus != 0) period = filter_residues.empty() ? std::bit_ceil(uint64_t{filter_modulus} + 1) : filter_modulus;
  if (period > filter_period_max) period = 0;
  std::vector<uint8_t> accepts(period);
  for (uint32_t r = 0; r < period; ++r)
    accepts[r] = filter_residues.empty() ? (r & filter_modulus) == 0 : filter_residues.test(r);
  if (period == s.filter_period && accepts == s.filter_accepts) return;
  s.filter_period = static_cast<uint32_t>(period);
  s.filter_step = period != 0 ? static_cast<uint32_t>(240 % period) : 0;
  s.filter_accepts = std::move(accepts);
  s.filter_masks.assign(period, 0);
  for (uint32_t r = 0; r < period; ++r)
    for (uint32_t t = 0; t < 64; ++t)
      if (s.filter_accepts[(r + wheel30::value_of_bit[t]) % period]) s.filter_masks[r] |= 1ull << t;
}

std::span<const uint64_t> segment_sieve::next_batch() {
  state& s = *state_;
  uint32_t n = 0;
  if (s.small_primes_pending) {
    for (uint64_t q : {2, 3, 5})
      if (s.low <= q && q <= s.high && (s.filter_period == 0 || s.filter_accepts[q % s.filter_period])) s.out[n++] = q;
    s.small_primes_pending = false;
  }
  for (;;) {
    if (s.read_word < s.read_words) {
      const uint32_t from = n;
      n = s.extract(n);
      if (s.tested) n = s.keep_primes(from, n);
      if (n >= batch_target) break;
    } else if (!s.sieved_all) {
      s.sieve_segment();
    } else {
      break;
    }
  }
  return {s.out.data(), n};
}
