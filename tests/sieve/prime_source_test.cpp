// The prime source: exactly the odd primes of a range, in increasing order,
// through the table phase and the segments; the prime filters; events acted
// on before a prime; the bound that sizes the prime table.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "support/forced_kernels.hpp"
#include "run/events.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"
#include "tuning.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;

// What a run handed to the step, collected through the state's context.
struct collected {
  std::vector<uint64_t> primes;
  uint64_t count = 0;
  uint64_t last = 0;
  bool ordered = true;
  bool keep = true;             // false: count only
  uint64_t raise_at = 0;        // set events_pending when this prime arrives
  std::vector<uint64_t> seen_pending;  // primes that arrived with events_pending set
  run_events* events = nullptr;        // the run's
};

void collect(sieve_state& state, uint64_t q) {
  collected& c = *static_cast<collected*>(state.sink_context);
  if (c.events->events_pending) c.seen_pending.push_back(q);
  if (q <= c.last) c.ordered = false;
  c.last = q;
  ++c.count;
  if (c.keep) c.primes.push_back(q);
  if (q == c.raise_at) c.events->events_pending = 1;
}

// The startup event is consumed so that handle_pending_events, which runs
// whenever events_pending is set, starts no timers.
class prime_source_test : public testing::Test {
 protected:
  void SetUp() override {
    events_.take_event(EVENT_STARTUP);
    events_.events_pending = 0;
    state_.sink_context = &result_;
  }
  void TearDown() override { primes_.release(); }
  const collected& run(uint64_t pmax, uint64_t low, uint64_t high, uint32_t modulus = 0,
                       const bit_array& residues = bit_array{}) {
    fresh_result();
    primes_.init(pmax, test_support::test_kernels());
    primes_.run(low, high, event_loop(run_, collect, state_), modulus, residues);
    return result_;
  }
  void fresh_result() {
    result_ = collected{};
    result_.events = &events_;
  }
  prime_source primes_;
  sieve_run run_;
  run_events& events_ = run_.events;
  sieve_state state_;
  collected result_;
};

using oracle::is_prime;

// The odd primes of [low, high] by a plain sieve of that window.
std::vector<uint64_t> reference_primes(uint64_t low, uint64_t high) {
  std::vector<uint64_t> primes;
  if (low < 3) low = 3;
  if (low > high) return primes;
  const uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(high))) + 1;
  std::vector<bool> small_composite(root + 1, false);
  std::vector<bool> composite(high - low + 1, false);
  for (uint64_t d = 2; d <= root; ++d) {
    if (small_composite[d]) continue;
    for (uint64_t j = d * d; j <= root; j += d) small_composite[j] = true;
    for (uint64_t j = std::max(d * d, (low + d - 1) / d * d); j <= high; j += d) composite[j - low] = true;
  }
  for (uint64_t q = low; q <= high; ++q)
    if (q % 2 == 1 && !composite[q - low]) primes.push_back(q);
  return primes;
}

// A pmax whose table reaches a quarter beyond the largest sieving prime
// crossed out round by round, into the bucketed ones.
constexpr uint64_t bucket_root = 5 * tuning::wheel_medium_bound / 4;
constexpr uint64_t bucket_pmax = bucket_root * bucket_root;

TEST_F(prime_source_test, produces_exactly_the_odd_primes_of_a_range) {
  const struct {
    uint64_t pmax, low, high;
  } cases[] = {
      {10, 2, 10},                  // the table is 3 alone
      {5, 3, 5},
      {48, 3, 48},                  // table 3, 5
      {49, 3, 49},                  // table 3, 5, 7: 49 is crossed out
      {49, 40, 49},                 // the range begins above the table
      {168, 3, 168},                // table just short of 13
      {169, 3, 169},
      {10000000, 2, 10000000},      // many segments, all activation groups
      {10000000, 999983, 1000003},  // low and high are primes, low above the table
      {10000000, 1000000, 1240000}, // low even, exactly one segment
      {10000000, 1000001, 1240001},
      {10000000, 3000, 3500},       // begins inside the table, ends in the first segment
      {1000000000000ull, 3, 1000},  // wholly inside the table
      {1000000000000ull, 999990000000ull, 999990400000ull},  // two segments far above the table
      {1000000000000ull, 999999000000ull, 1000000000000ull},
      // Table primes in the buckets hit several segments each: their wheel
      // position must carry over from segment to segment.
      {bucket_pmax, bucket_pmax - 39999999, bucket_pmax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pmax " << c.pmax << " range " << c.low << ".." << c.high);
    const collected& got = run(c.pmax, c.low, c.high);
    EXPECT_EQ(got.primes, reference_primes(c.low, c.high));
    primes_.release();
  }
}

TEST_F(prime_source_test, reaches_the_largest_admissible_prime) {
  const uint64_t pmax = 2251799813685119ull;  // 2^51 - 129
  const collected& got = run(pmax, pmax - 300000, pmax);
  std::vector<uint64_t> want;
  for (uint64_t q = pmax - 300000; q <= pmax; q += 2)
    if (is_prime(q)) want.push_back(q);
  EXPECT_EQ(got.primes, want);
  ASSERT_FALSE(got.primes.empty());
  EXPECT_EQ(got.primes.back(), pmax);
}

// pmax = 2^64 - 1: the sieving primes reach 2^32 - 5, the largest below
// 2^32, and the range ends at the last 64-bit number without wrapping.
TEST_F(prime_source_test, reaches_the_largest_prime_below_2_to_64) {
  const uint64_t pmax = UINT64_MAX;
  const uint64_t low = pmax - 200000;
  const collected& got = run(pmax, low, pmax);
  std::vector<uint64_t> want;
  for (uint64_t q = low; q < pmax; q += 2)
    if (is_prime(q)) want.push_back(q);
  EXPECT_EQ(got.primes, want);
  ASSERT_FALSE(got.primes.empty());
  EXPECT_EQ(got.primes.back(), 18446744073709551557ull);
}

// The shared table stops at the stored bound, however high pmax lies: a
// run near 2^64 keeps the primes to 2^26 (2.2 MB), not the 143 MB of all
// primes below 2^32, and its sieve finds the rest (as above).
TEST_F(prime_source_test, table_stops_at_the_stored_bound) {
  const struct {
    uint64_t pmax;
    uint32_t limit;
  } cases[] = {
      {1000000000000ull, 1000000},
      {4503599493152769ull, 67108863},  // (2^26 - 1)^2
      {4503599627370496ull, tuning::sieving_primes_stored},  // 2^52
      {UINT64_MAX, tuning::sieving_primes_stored},
  };
  for (const auto& c : cases) {
    primes_.init(c.pmax, test_support::test_kernels());
    EXPECT_EQ(primes_.table_for(c.pmax).limit(), c.limit) << c.pmax;
  }
}

TEST_F(prime_source_test, empty_ranges) {
  EXPECT_TRUE(run(1000000, 1000, 999).primes.empty());
  EXPECT_TRUE(run(1000000, 500000, 3).primes.empty());
  EXPECT_TRUE(run(1000000, 2, 2).primes.empty());
  EXPECT_TRUE(run(1000000, 524, 540).primes.empty());  // no prime between 523 and 541
}

TEST_F(prime_source_test, counts_the_odd_primes_below_one_billion) {
  fresh_result();
  result_.keep = false;
  primes_.init(1000000000, test_support::test_kernels());
  primes_.run(2, 1000000000, event_loop(run_, collect, state_), 0, bit_array{});
  EXPECT_EQ(result_.count, 50847533u);
  EXPECT_TRUE(result_.ordered);
  EXPECT_EQ(result_.last, 999999937u);
}

TEST_F(prime_source_test, filters_by_residue_or_mask) {
  bit_array four = bit_array_new(4);
  four.set(1);
  const collected& by_residue = run(10000000, 3, 2000000, 4, four);
  std::vector<uint64_t> want;
  for (uint64_t q : reference_primes(3, 2000000))
    if (q % 4 == 1) want.push_back(q);
  EXPECT_EQ(by_residue.primes, want);

  const collected& by_mask = run(10000000, 3, 2000000, 6);
  want.clear();
  for (uint64_t q : reference_primes(3, 2000000))
    if (q % 8 == 1) want.push_back(q);
  EXPECT_EQ(by_mask.primes, want);
}

// A pending event is handled (handle_pending_events clears the flag) before
// the next prime reaches the step, in the table and in the segments.
TEST_F(prime_source_test, handles_pending_events_before_the_prime) {
  events_.events_pending = 1;
  fresh_result();
  result_.raise_at = 101;
  primes_.init(1000000, test_support::test_kernels());
  primes_.run(3, 200, event_loop(run_, collect, state_), 0, bit_array{});
  EXPECT_TRUE(result_.seen_pending.empty());
  EXPECT_EQ(events_.events_pending, 0);

  fresh_result();
  result_.raise_at = 500009;
  primes_.run(499000, 501000, event_loop(run_, collect, state_), 0, bit_array{});
  EXPECT_TRUE(result_.seen_pending.empty());
  EXPECT_EQ(events_.events_pending, 0);
}

// The rounding field of the SSE control register: 3 is toward zero, 0 to
// nearest (the caller's here).
unsigned sse_rounding() { return (_mm_getcsr() >> 13) & 3u; }

// What a truncating step's loop let each hook see.
struct modes_seen {
  std::vector<unsigned> step, events, batch;
  uint64_t raise_at = 0;  // events pending from this prime on, once
  bool throw_in_events = false;
  const volatile std::sig_atomic_t* pending_flag = nullptr;
};

// A step held under rounding toward zero over its batches sees that mode,
// whatever its own switch does; the event and batch hooks, and the caller
// after the run (also when the event hook throws), see the caller's mode.
TEST_F(prime_source_test, holds_rounding_toward_zero_only_for_a_truncating_step) {
  primes_.init(1000000, test_support::test_kernels());
  for (const bool truncating : {true, false}) {
    for (const bool throwing : {false, true}) {
      SCOPED_TRACE(testing::Message() << "truncating " << truncating << " throwing " << throwing);
      volatile std::sig_atomic_t pending = 0;
      modes_seen seen;
      seen.raise_at = 500009;
      seen.throw_in_events = throwing;
      seen.pending_flag = &pending;
      sieve_state state;
      state.sink_context = &seen;
      prime_loop loop;
      loop.state = &state;
      loop.truncating_step = truncating;
      loop.events_pending = &pending;
      loop.context = &seen;
      loop.step = [](sieve_state& st, uint64_t q) {
        modes_seen& m = *static_cast<modes_seen*>(st.sink_context);
        m.step.push_back(sse_rounding());
        if (q == m.raise_at) *const_cast<volatile std::sig_atomic_t*>(m.pending_flag) = 1;
      };
      loop.on_events = [](void* context, uint64_t) {
        modes_seen& m = *static_cast<modes_seen*>(context);
        m.events.push_back(sse_rounding());
        *const_cast<volatile std::sig_atomic_t*>(m.pending_flag) = 0;
        if (m.throw_in_events) throw std::runtime_error("stop");
      };
      loop.after_batch = [](void* context) { static_cast<modes_seen*>(context)->batch.push_back(sse_rounding()); };
      ASSERT_EQ(sse_rounding(), 0u);
      if (throwing) {
        EXPECT_THROW(primes_.run(400000, 600000, loop, 0, bit_array{}), std::runtime_error);
      } else {
        primes_.run(400000, 600000, loop, 0, bit_array{});
      }
      EXPECT_EQ(sse_rounding(), 0u);
      ASSERT_FALSE(seen.step.empty());
      const unsigned step_mode = truncating ? 3u : 0u;
      for (unsigned mode : seen.step) ASSERT_EQ(mode, step_mode);
      EXPECT_EQ(seen.events, std::vector<unsigned>{0u});
      if (!throwing) {
        EXPECT_FALSE(seen.batch.empty());
      }
      for (unsigned mode : seen.batch) ASSERT_EQ(mode, 0u);
    }
  }
}

// A run above the pmax the table was built for still crosses out every
// composite.
TEST_F(prime_source_test, run_beyond_the_table_rebuilds_it) {
  primes_.init(100, test_support::test_kernels());
  fresh_result();
  primes_.run(3, 2000000, event_loop(run_, collect, state_), 0, bit_array{});
  EXPECT_EQ(result_.primes, reference_primes(3, 2000000));
}

}  // namespace
