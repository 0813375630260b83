// The prime source: a segment sieve (segment_sieve.hpp) over a table of
// the sieving primes up to sqrt(pmax), or up to tuning::sieving_primes_stored
// when that is less (the sieve finds the larger ones itself), both built at
// init. Each batch of the
// sieve's primes goes to the loop's step one prime at a time and is followed
// by the loop's batch hook.
#include "sieve/prime_source.hpp"

#include <algorithm>
#include <memory>

#include "arith/arith64.hpp"
#include "sieve/segment_sieve.hpp"
#include "sieve/sieving_primes.hpp"
#include "tuning.hpp"

namespace {

// Rounding toward zero over a batch of a truncating step, none otherwise.
struct batch_mode {
  const bool held;
  explicit batch_mode(bool truncating) : held(truncating) {
    if (held) enter_truncating_mode();
  }
  ~batch_mode() {
    if (held) leave_truncating_mode();
  }
  batch_mode(const batch_mode&) = delete;
  batch_mode& operator=(const batch_mode&) = delete;
};

// The caller's mode for the event hook inside a batch_mode, rounding toward
// zero again afterwards (also when the hook throws, so that the batch's
// leave stays paired).
struct caller_mode {
  const bool held;
  explicit caller_mode(bool truncating) : held(truncating) {
    if (held) leave_truncating_mode();
  }
  ~caller_mode() {
    if (held) enter_truncating_mode();
  }
  caller_mode(const caller_mode&) = delete;
  caller_mode& operator=(const caller_mode&) = delete;
};

// Hands q on: the filter, then pending events (in the caller's rounding
// mode), then the sieve step.
template <typename Accept>
inline void deliver(uint64_t q, const Accept& accept, const prime_loop& loop) {
  if (!accept(q)) return;
  if (*loop.events_pending) [[unlikely]] {
    const caller_mode mode(loop.truncating_step);
    loop.on_events(loop.context, q);
  }
  loop.step(*loop.state, q);
}

template <typename Accept>
void hand_on(segment_sieve& sieve, const Accept& accept, const prime_loop& loop) {
  for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch()) {
    {
      const batch_mode mode(loop.truncating_step);
      // Four at a time: one loop branch per four calls of the step.
      const uint64_t* q = batch.data();
      const uint64_t* const end = q + batch.size();
      for (; end - q >= 4; q += 4) {
        deliver(q[0], accept, loop);
        deliver(q[1], accept, loop);
        deliver(q[2], accept, loop);
        deliver(q[3], accept, loop);
      }
      for (; q != end; ++q) deliver(*q, accept, loop);
    }
    loop.after_batch(loop.context);
  }
}

}  // namespace

void prime_source::init(uint64_t pmax, const cpu_features& features) {
  sieve_.reset();
  features_ = features;
  table_coverage_ = pmax > 10 ? pmax : 10;
  table_ = std::make_unique<sieving_primes>(
      std::min(sieving_primes::limit_for(table_coverage_), tuning::sieving_primes_stored));
  sieve_ = std::make_unique<segment_sieve>(*table_, features_);
}

const sieving_primes& prime_source::table_for(uint64_t high) {
  // A table that does not reach sqrt(high) would let composites through:
  // build it for this range instead.
  if (!sieve_ || high > table_coverage_) init(high > table_coverage_ ? high : table_coverage_, features_);
  return *table_;
}

void prime_source_hand_on(segment_sieve& sieve, const prime_loop& loop, uint32_t filter_modulus,
                          const bit_array& filter_residues) {
  // The sieve leaves out what it can by whole words; the rest is tested
  // here, one prime at a time.
  sieve.set_prime_filter(filter_modulus, filter_residues);
  if (filter_modulus == 0) {
    hand_on(sieve, [](uint64_t) { return true; }, loop);
  } else if (filter_residues.empty()) {
    const uint64_t mask = filter_modulus;
    hand_on(sieve, [mask](uint64_t q) { return (q & mask) == 0; }, loop);
  } else {
    const uint32_t modulus = filter_modulus;
    hand_on(sieve, [modulus, &filter_residues](uint64_t q) {
      return filter_residues.test(static_cast<uint32_t>(q % modulus));
    }, loop);
  }
}

void prime_source::run(uint64_t low, uint64_t high, const prime_loop& loop, uint32_t filter_modulus,
                       const bit_array& filter_residues) {
  table_for(high);
  if (low > high) return;
  // The range of a whole run (or its rest): a short one far up may be
  // tested rather than sieved by every sieving prime.
  sieve_->start(low < 3 ? 3 : low, high, true);
  prime_source_hand_on(*sieve_, loop, filter_modulus, filter_residues);
}

void prime_source::release() {
  sieve_.reset();
  table_.reset();
  table_coverage_ = 0;
}
