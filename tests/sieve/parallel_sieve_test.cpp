// Parallel sieving with the prime source in the workers, or on the main
// thread handing out lists: with 1 to 8 workers, every accepted prime of a
// range reaches the main thread once and in increasing order, exactly as
// from one thread; exact lists over ranges
// that start and end inside and across segment edges, known prime counts,
// the prime filter, a chunk whose solutions overflow its buffer, and the
// event hook run at the same primes as with one thread.
//
// The step reports one solution (or many) per prime, so that the main
// thread's sink sees every prime the workers sieved.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <vector>

#include "engine_fixture.hpp"
#include "sieve/parallel_sieve.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"
#include "tuning.hpp"

namespace {

// What reached the main thread.
struct record {
  std::vector<uint64_t> primes;  // once per prime, when kept
  uint64_t count = 0;            // solutions
  uint64_t last = 0;
  bool ordered = true;
  bool keep = true;
  std::vector<uint64_t> raise_after;  // sorted: set the pending flag at these primes' solutions
  std::vector<uint64_t> acted_at;     // the primes the event hook ran before
  std::vector<unsigned> event_modes;  // the SSE rounding field the event hook saw each time
  volatile std::sig_atomic_t pending = 0;

  bool operator==(const record& o) const {
    return primes == o.primes && count == o.count && last == o.last && ordered == o.ordered &&
           acted_at == o.acted_at;
  }
};

// Set before a run and only read while it runs.
uint32_t solutions_per_prime = 1;
std::vector<uint64_t> with_solutions;  // sorted; empty: every prime has solutions

void report_prime(sieve_state& state, uint64_t q) {
  if (!with_solutions.empty() && !std::binary_search(with_solutions.begin(), with_solutions.end(), q)) return;
  for (uint32_t m = 0; m < solutions_per_prime; ++m) state.report(0, m, q);
}

void collect(sieve_state& state, uint32_t, uint32_t m, uint64_t q) {
  record& r = *static_cast<record*>(state.sink_context);
  ++r.count;
  if (m != 0) return;
  if (q <= r.last) r.ordered = false;
  r.last = q;
  if (r.keep) r.primes.push_back(q);
  if (std::binary_search(r.raise_after.begin(), r.raise_after.end(), q)) r.pending = 1;
}

// Plain sieve: the odd primes up to n.
std::vector<uint64_t> odd_primes_to(uint64_t n) {
  std::vector<bool> composite(n / 2 + 1, false);  // bit j: 2j + 1
  std::vector<uint64_t> primes;
  for (uint64_t j = 1; 2 * j + 1 <= n; ++j) {
    if (composite[j]) continue;
    const uint64_t p = 2 * j + 1;
    primes.push_back(p);
    for (uint64_t k = p * p / 2; k <= n / 2; k += p) composite[k] = true;
  }
  return primes;
}

class parallel_sieve_test : public testing::Test {
 protected:
  void SetUp() override {
    solutions_per_prime = 1;
    with_solutions.clear();
  }
  void TearDown() override {
    engine_.plan.primes.release();
    solutions_per_prime = 1;
    with_solutions.clear();
  }

  // workers 0: one thread, the plan's prime source alone.
  record run(uint32_t workers, uint64_t low, uint64_t high, bool keep = true,
             const std::vector<uint64_t>& raise_after = {}, uint32_t modulus = 0,
             const bit_array& residues = bit_array{}) {
    return run_at(prime_source_place::SOURCE_WORKERS, workers, low, high, keep, raise_after, modulus, residues);
  }
  record run_at(prime_source_place place, uint32_t workers, uint64_t low, uint64_t high, bool keep = true,
                const std::vector<uint64_t>& raise_after = {}, uint32_t modulus = 0,
                const bit_array& residues = bit_array{}) {
    record r;
    r.keep = keep;
    r.raise_after = raise_after;
    sieve_state state;
    state.sink = collect;
    state.sink_context = &r;
    prime_loop loop;
    loop.step = report_prime;
    loop.state = &state;
    loop.events_pending = &r.pending;
    loop.truncating_step = truncating_;
    loop.on_events = [](void* context, uint64_t q) {
      record& rec = *static_cast<record*>(context);
      rec.acted_at.push_back(q);
      rec.event_modes.push_back((_mm_getcsr() >> 13) & 3u);
      rec.pending = 0;
    };
    loop.after_batch = [](void*) {};
    loop.context = &r;
    engine_.plan.filter.filter_modulus = modulus;
    engine_.plan.filter.filter_residues = residues;
    engine_.plan.primes.init(high, test_support::test_kernels());
    if (workers == 0)
      engine_.plan.primes.run(low, high, loop, modulus, residues);
    else
      parallel_sieve_run(engine_.plan, engine_.tables, engine_.options, engine_.out, low, high, loop, workers, place);
    return r;
  }

  engine_test::engine_fixture engine_{2, {{1, 1}}, 1, 1, 10};  // one subsequence
  bool truncating_ = false;  // the loop's truncating_step
};

constexpr uint64_t segment_span = 30ull * tuning::wheel_segment_bytes;

std::vector<uint64_t> primes_in(const std::vector<uint64_t>& primes, uint64_t low, uint64_t high) {
  return {std::lower_bound(primes.begin(), primes.end(), low), std::upper_bound(primes.begin(), primes.end(), high)};
}

// Ranges whose ends lie on, next to and between the edges of segments
// (counted from the start of the range, as each chunk's sieve counts them),
// of whole numbers of the first chunks, one prime long, and empty.
TEST_F(parallel_sieve_test, exact_lists_as_one_thread_with_one_to_eight_workers) {
  const uint64_t S = segment_span;
  const std::vector<uint64_t> reference = odd_primes_to(3 * S + 100);
  struct range {
    uint64_t low, high;
  };
  const range ranges[] = {
      {3, 3 * S + 1},         {S - 1, 2 * S + 1}, {1000003, 1000003 + S},  {7, 4102},
      {2, 2},                 {2, 3},             {1000003, 1000003},       {1000004, 1000032},
      {S + 1, S - 1},         {3, 40000},
  };
  for (const range& g : ranges) {
    SCOPED_TRACE(testing::Message() << "[" << g.low << ", " << g.high << "]");
    const record one = run(0, g.low, g.high);
    EXPECT_EQ(one.primes, primes_in(reference, g.low, g.high));
    for (uint32_t workers = 1; workers <= 8; ++workers) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      EXPECT_EQ(run(workers, g.low, g.high), one);
    }
    // Settled on the way, and on the main thread throughout.
    EXPECT_EQ(run_at(prime_source_place::SOURCE_AUTOMATIC, 4, g.low, g.high), one);
    EXPECT_EQ(run_at(prime_source_place::SOURCE_MAIN_THREAD, 3, g.low, g.high), one);
  }
}

// Known counts: the odd primes in (10^8, 10^9] (pi(10^9) - pi(10^8)).
TEST_F(parallel_sieve_test, counts_the_odd_primes_between_ten_to_the_eight_and_nine) {
  for (uint32_t workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    const record r = run(workers, 100000001, 1000000000, false);
    EXPECT_EQ(r.count, 45086079u);
    EXPECT_TRUE(r.ordered);
    EXPECT_EQ(r.last, 999999937u);
  }
}

// Both forms of the filter: a bit mask (p = 1 mod 4) and residues of a
// modulus (p = 3 or 5 mod 7).
TEST_F(parallel_sieve_test, prime_filter_as_one_thread) {
  const uint64_t low = 1000000000000ull, high = low + 30000000;
  bit_array residues = bit_array_new(7);
  residues.set(3);
  residues.set(5);
  struct filter {
    uint32_t modulus;
    const bit_array* residues;
    uint64_t want_mod, want_residue_a, want_residue_b;
  };
  const bit_array none{};
  const filter filters[] = {{2, &none, 4, 1, 1}, {7, &residues, 7, 3, 5}};
  for (const filter& f : filters) {
    SCOPED_TRACE(testing::Message() << "modulus " << f.modulus);
    const record one = run(0, low, high, true, {}, f.modulus, *f.residues);
    ASSERT_GT(one.primes.size(), 100000u);
    for (uint64_t q : one.primes) {
      ASSERT_TRUE(q % f.want_mod == f.want_residue_a || q % f.want_mod == f.want_residue_b) << q;
    }
    for (uint32_t workers : {1u, 2u, 5u, 8u}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      EXPECT_EQ(run(workers, low, high, true, {}, f.modulus, *f.residues), one);
      EXPECT_EQ(run_at(prime_source_place::SOURCE_MAIN_THREAD, workers, low, high, true, {}, f.modulus, *f.residues),
                one);
    }
  }
}

// Events raised by the solutions of a prime are acted on before the next
// accepted prime, wherever the chunks are cut: after every 997th prime, the
// first and the last, and after a run of consecutive primes. Only those
// primes have solutions, so the workers must keep the prime after each.
TEST_F(parallel_sieve_test, event_hook_runs_at_the_same_primes_as_one_thread) {
  const uint64_t low = 1000000000000ull, high = low + 20000000;
  const record all = run(0, low, high);
  std::vector<uint64_t> raise;
  for (size_t i = 0; i < all.primes.size(); i += 997) raise.push_back(all.primes[i]);
  for (size_t i = 5000; i < 5010; ++i) raise.push_back(all.primes[i]);
  raise.push_back(all.primes.back());
  std::sort(raise.begin(), raise.end());
  raise.erase(std::unique(raise.begin(), raise.end()), raise.end());

  with_solutions = raise;
  const record one = run(0, low, high, true, raise);
  EXPECT_EQ(one.primes, raise);
  // One thread: right before the prime after each, none after the last.
  std::vector<uint64_t> want;
  for (uint64_t q : raise) {
    const auto next = std::upper_bound(all.primes.begin(), all.primes.end(), q);
    if (next != all.primes.end()) want.push_back(*next);
  }
  EXPECT_EQ(one.acted_at, want);
  // A truncating step changes neither where the events come nor the mode
  // the event hook sees: the caller's (to nearest here), also when the main
  // thread applies the workers' results from within its own prime loop.
  for (const bool truncating : {false, true}) {
    truncating_ = truncating;
    for (uint32_t workers : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, truncating " << truncating);
      for (const auto place : {prime_source_place::SOURCE_WORKERS, prime_source_place::SOURCE_MAIN_THREAD}) {
        const record r = run_at(place, workers, low, high, true, raise);
        EXPECT_EQ(r, one);
        EXPECT_EQ(r.event_modes, std::vector<unsigned>(want.size(), 0u));
        EXPECT_EQ((_mm_getcsr() >> 13) & 3u, 0u);
      }
    }
  }
}

// 200 solutions a prime overflow the solution buffer of the first chunk
// (4096 numbers from 3, 563 odd primes): the workers end their chunks
// early and the main thread sieves the rest of each.
TEST_F(parallel_sieve_test, chunks_ended_early_are_finished_by_the_main_thread) {
  solutions_per_prime = 200;
  const record one = run(0, 3, 2000000);
  EXPECT_EQ(one.count, 200u * one.primes.size());
  for (uint32_t workers : {1u, 4u, 8u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    for (const auto place : {prime_source_place::SOURCE_WORKERS, prime_source_place::SOURCE_MAIN_THREAD})
      EXPECT_EQ(run_at(place, workers, 3, 2000000), one);
  }
}

// Long: run with --gtest_also_run_disabled_tests. The windows of 10^10
// above 10^12 and 10^15.
TEST_F(parallel_sieve_test, DISABLED_counts_the_windows_of_ten_billion_above_ten_to_the_twelve_and_fifteen) {
  struct window {
    uint64_t low;
    uint64_t count;
  };
  for (const window w : {window{1000000000000ull, 361840208u}, window{1000000000000000ull, 289531946u}}) {
    for (uint32_t workers : {1u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << w.low << ", " << workers << " workers");
      const record r = run(workers, w.low, w.low + 10000000000ull, false);
      EXPECT_EQ(r.count, w.count);
      EXPECT_TRUE(r.ordered);
    }
  }
}

}  // namespace
