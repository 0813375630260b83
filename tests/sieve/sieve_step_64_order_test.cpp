// The 64-bit step's interleaved loops against the plain ones they replace:
// the baby steps return the exact order of G and insert exactly the
// elements 0 .. min(order, baby_count) - 1, and the solutions reach the sink
// in the plain order (giant step by giant step, subsequence by subsequence;
// by subsequence then m when the baby steps cycle). With the power-residue
// skip the steps run with fewer baby steps, and still hand
// the solutions on in the order of the unskipped counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "arith/arith64.hpp"
#include "engine_fixture.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/hashtable.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/sieve_steps.hpp"
#include "support/oracle.hpp"

namespace {

using engine_test::engine_fixture;
using engine_test::magnitude;
using engine_test::sequence_spec;
using hit = std::pair<uint32_t, uint32_t>;  // (subsequence, m)
using u128 = unsigned __int128;

using oracle::mulmod;
using oracle::powmod;

// The least r in 1..limit with G^r = 1, else 0.
uint32_t order_up_to(uint64_t G, uint64_t p, uint32_t limit) {
  uint64_t x = G;
  for (uint32_t r = 1; r <= limit; ++r, x = mulmod(x, G, p))
    if (x == 1) return r;
  return 0;
}

TEST(baby_steps_64, stop_exactly_where_the_single_chain_stops) {
  // G of known order r modulo p; baby counts around r and around multiples
  // of the interleaving width.
  const struct {
    uint64_t p, G;
    uint32_t order;
  } groups[] = {{127, 2, 7},     {17, 2, 8},          {73, 2, 9},          {151, 2, 15},
                {257, 2, 16},    {131071, 2, 17},     {2147483647, 2, 31}, {2147483647, 5, 2147483646},
                {max_sieve_prime, 3, 0}};
  const uint64_t h = 3;
  for (const auto& g : groups) {
    for (uint32_t baby : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 30u, 31u, 32u, 40u, 100u}) {
      SCOPED_TRACE(testing::Message() << "p=" << g.p << " G=" << g.G << " baby=" << baby);
      const uint32_t order = order_up_to(g.G, g.p, baby);
      if (g.order != 0 && g.order <= baby) {
        ASSERT_EQ(order, g.order);
      }
      sieve_plan plan;
      plan.bsgs.baby_count = baby;
      sieve_state state;
      state.plan = &plan;
      sieve_options options;
      options.verbosity = 0;
      hashtable_create(state.hashtable, baby, options.hashtable_density, console(options));
      uint32_t returned;
      {
        const truncating_mode_scope mode;
        state.recip_p = reciprocal64(g.p);
        returned = baby_steps_64(state, g.G, h % g.p, g.p);
      }
      EXPECT_EQ(returned, order);
      const uint32_t inserted = order != 0 ? order : baby;
      uint64_t x = h % g.p;
      for (uint32_t i = 0; i < inserted; ++i, x = mulmod(x, g.G, g.p)) ASSERT_EQ(state.hashtable.lookup(x), i);
      // Nothing beyond: the element after the last one is not in the table
      // (unless it is h again), and no slot names a later index.
      if (order == 0) {
        EXPECT_EQ(state.hashtable.lookup(x), hashtable_none);
      }
      for (uint16_t e : state.hashtable.slots) {
        if (e != state.hashtable.empty_marker) {
          ASSERT_LT(e & 0x7fffu, inserted);
        }
      }
      hashtable_destroy(state.hashtable);
    }
  }
}

struct recorded {
  std::vector<hit> hits;
};

void record_sink(sieve_state& state, uint32_t sub, uint32_t m, uint64_t) {
  static_cast<recorded*>(state.sink_context)->hits.emplace_back(sub, m);
}

// The plan of engine set up, its warnings kept off the test's output, with
// state's solutions going to sink.
void set_up_recording(engine_fixture& engine, sieve_state& state, recorded& sink) {
  state.sink = record_sink;
  state.sink_context = &sink;
  testing::internal::CaptureStderr();
  bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
  testing::internal::GetCapturedStderr();
}

// Random sieves of 1 to 12 subsequences (both arrangements of the giant
// steps), with and without filter classes, direct and reducing, at primes
// with short orders of b^Q (the cycling path) and long ones, up to 2^64,
// in both arithmetics.
TEST(sieve_prime_64, reports_in_the_order_of_the_plain_loops) {
  std::mt19937_64 rng(777);
  // Short orders: 2 mod 1103, 2089, 8191, 131071, 178481, 524287, 2^31-1,
  // 616318177 (29, 29, 13, 17, 23, 19, 31, 37); 3 mod 1093, 3851 (7, 11);
  // 10 mod 271, 4649, 265371653 (5, 7, 13).
  const std::vector<uint64_t> primes = {271,       1093,      1103,       2089,       3851,      4649,
                                        8191,      131071,    178481,     524287,     2147483647, 616318177,
                                        265371653, 1000000007, 1099511627791ull, max_sieve_prime,
                                        // Exact step only: 2^61 - 1 (2 has order 61), the first prime
                                        // above 2^63, the largest below 2^64.
                                        2305843009213693951ull, 9223372036854775837ull,
                                        18446744073709551557ull};
  const uint32_t bases[] = {2, 3, 4, 10};
  uint32_t reported = 0, reported_cycling = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const uint32_t b = bases[rng() % std::size(bases)];
    const uint32_t q = 1 + static_cast<uint32_t>(rng() % 4);
    const int sequences = 1 + static_cast<int>(rng() % 3);
    std::vector<sequence_spec> seqs;
    for (int i = 0; i < sequences; ++i) {
      // Odd k and c = +-1 keep gcd(b, c) = gcd(k, c) = 1; a large k makes
      // the preparation a reducing one.
      // k = 3 * 1000000007 makes one of the primes divide it.
      const uint64_t pick = rng() % 7;
      const uint64_t k = pick == 0 ? 1000000000039ull + 2 * i : pick == 1 ? 3000000021ull : 1 + 2 * (rng() % 50);
      const int64_t c = rng() % 2 ? 1 : -1;
      if (std::any_of(seqs.begin(), seqs.end(), [&](const sequence_spec& s) { return s.k == k && s.c == c; })) continue;
      seqs.push_back({k, c});
    }
    const uint32_t nmin = static_cast<uint32_t>(rng() % 20);
    const uint32_t nmax = nmin + 50 + static_cast<uint32_t>(rng() % 400);
    engine_fixture engine(b, seqs, q, nmin, nmax);
    engine.options.babystep = rng() % 2 ? 0.25 : 2.0;
    engine.options.no_filter = rng() % 3 == 0;
    sieve_state state;
    recorded sink;
    set_up_recording(engine, state, sink);

    for (uint64_t p : primes) {
      if (p <= small_prime_limit(engine.tables) || !prime_filter_accepts(p, engine.plan.filter.filter_modulus, engine.plan.filter.filter_residues)) continue;
      SCOPED_TRACE(testing::Message() << "trial " << trial << " b=" << b << " Q=" << q << " p=" << p);
      // Every (sub, m) of the span whose term p divides, in the plain order.
      const uint64_t G = powmod(b, q, p);
      const uint32_t order = order_up_to(G, p, engine.plan.bsgs.baby_count);
      std::vector<std::tuple<uint64_t, uint64_t, hit>> keyed;
      for (uint32_t j = 0; j < engine.subsequence_table.size(); ++j) {
        const subsequence& sub = engine.subsequence_table[j];
        const candidate_sequence& seq = engine.sequence_table[sub.seq];
        const uint64_t c = seq.c < 0 ? p - 1 : 1;
        uint64_t power = powmod(b, uint64_t{q} * engine.m_min + sub.d, p);
        for (uint64_t offset = 0; offset < engine.plan.bsgs.bsgs_span; ++offset, power = mulmod(power, G, p)) {
          if ((static_cast<u128>(mulmod(seq.k % p, power, p)) + c) % p != 0) continue;
          const hit h(j, engine.m_min + static_cast<uint32_t>(offset));
          keyed.emplace_back(order != 0 ? j : offset / engine.plan.bsgs.baby_count, order != 0 ? offset : j, h);
        }
      }
      std::sort(keyed.begin(), keyed.end());
      std::vector<hit> expected;
      for (const auto& k : keyed) expected.push_back(std::get<2>(k));

      if (p <= max_sieve_prime) {
        sink.hits.clear();
        engine.plan.bsgs.selected_step_64(state, p);
        ASSERT_EQ(sink.hits, expected);
      }
      // The exact step, in the same order, at every prime.
      sink.hits.clear();
      engine.plan.bsgs.selected_step_montgomery(state, p);
      ASSERT_EQ(sink.hits, expected);
      reported += static_cast<uint32_t>(expected.size());
      if (order != 0) reported_cycling += static_cast<uint32_t>(expected.size());
    }
    bsgs_teardown(state);
  }
  EXPECT_GT(reported - reported_cycling, 100u);
  EXPECT_GT(reported_cycling, 100u);
}

// Every solution (subsequence, m) of the span's offsets 0 .. span - 1 at p,
// by exact powers: G^(m_min + offset) against -c / (k*b^d) per subsequence,
// keyed as the unskipped step with unskipped_baby baby steps reports them.
std::vector<hit> solutions_in_unskipped_order(const engine_fixture& engine, uint64_t p, uint64_t span,
                                              uint32_t unskipped_baby) {
  const uint32_t b = engine.base_b, q = engine.subseq_q;
  const uint64_t G = powmod(b, q, p);
  std::map<uint64_t, std::vector<uint64_t>> offsets;  // G^(m_min + offset) -> offsets
  uint64_t power = powmod(G, engine.m_min, p);
  for (uint64_t offset = 0; offset < span; ++offset, power = mulmod(power, G, p)) offsets[power].push_back(offset);
  const bool cycling = order_up_to(G, p, unskipped_baby) != 0;
  std::vector<std::tuple<uint64_t, uint64_t, hit>> keyed;
  for (uint32_t j = 0; j < engine.subsequence_table.size(); ++j) {
    const subsequence& sub = engine.subsequence_table[j];
    const candidate_sequence& seq = engine.sequence_table[sub.seq];
    const uint64_t divisor = mulmod(seq.k % p, powmod(b, sub.d, p), p);
    const uint64_t minus_c = seq.c < 0 ? magnitude(seq.c) % p : (p - static_cast<uint64_t>(seq.c) % p) % p;
    const uint64_t target = mulmod(minus_c, powmod(divisor, p - 2, p), p);
    const auto found = offsets.find(target);
    if (found == offsets.end()) continue;
    for (uint64_t offset : found->second) {
      const hit h(j, engine.m_min + static_cast<uint32_t>(offset));
      keyed.emplace_back(cycling ? j : offset / unskipped_baby, cycling ? offset : j, h);
    }
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<hit> in_order;
  for (const auto& k : keyed) in_order.push_back(std::get<2>(k));
  return in_order;
}

// Sieves of many sequences whose Q the skip uses, with the skip forced on:
// the steps run with fewer baby steps than the unskipped one, and a prime's solutions must still come in the unskipped order.
// The primes are chosen by the order of G: at most the step's own baby
// count (both steps cycle), above it but at most the unskipped count (only
// the unskipped step cycles, so the order decides the key), and above both
// (both run giant steps, whose boundaries differ); each with solutions of
// several subsequences. The Montgomery step runs with the same counts and
// is checked on the same primes. Each sieve runs with the skip alone and
// with the residue of m, whose searches go over the powers of G^M with a
// baby count of their own per prime.
class rebalanced_skip : public testing::TestWithParam<sieve_options::skip_choice> {};

TEST_P(rebalanced_skip, reports_in_the_unskipped_order) {
  std::mt19937_64 rng(4242);
  const struct {
    uint32_t b, q, sequences, nmin, nmax;
    double babystep;
  } sieves[] = {
      {2, 12, 24, 0, 6000, 1.0}, {3, 12, 16, 100, 9000, 1.0}, {10, 24, 12, 0, 12000, 0.5},
      {5, 20, 14, 40, 8000, 1.0}, {6, 36, 8, 0, 20000, 0.5},  {2, 8, 30, 300, 3000, 1.0},
  };
  // Primes with solutions of two or more subsequences, per class of order.
  uint32_t both_cycle = 0, only_unskipped_cycles = 0, neither_cycles = 0;
  for (const auto& sieve : sieves) {
    std::vector<sequence_spec> seqs;
    while (seqs.size() < sieve.sequences) {
      const uint64_t k = 1 + 2 * (rng() % 500);
      const int64_t c = rng() % 2 ? 1 : -1;
      if (std::any_of(seqs.begin(), seqs.end(), [&](const sequence_spec& x) { return x.k == k && x.c == c; }))
        continue;
      seqs.push_back({k, c});
    }
    engine_fixture engine(sieve.b, seqs, sieve.q, sieve.nmin, sieve.nmax);
    engine.options.residue_skip = sieve_options::skip_choice::SKIP_ALWAYS;
    engine.options.residue_of_m = GetParam();
    engine.options.babystep = sieve.babystep;
    sieve_state state;
    recorded sink;
    set_up_recording(engine, state, sink);
    const bsgs_plan& bsgs = engine.plan.bsgs;
    SCOPED_TRACE(testing::Message() << "b=" << sieve.b << " Q=" << sieve.q << " baby " << bsgs.baby_count
                                    << " of " << bsgs.unskipped_baby_count);
    ASSERT_FALSE(bsgs.residue_orders.empty());
    ASSERT_EQ(bsgs.residue_of_m, GetParam() == sieve_options::skip_choice::SKIP_ALWAYS);
    ASSERT_LT(bsgs.baby_count, bsgs.unskipped_baby_count) << "the skip's counts are rebalanced";
    ASSERT_GT(bsgs.giant_count, bsgs.unskipped_giant_count);

    uint32_t chosen[3] = {0, 0, 0};
    const uint64_t limit = small_prime_limit(engine.tables);
    for (uint64_t p : oracle::odd_primes(limit + 1, limit + 400000)) {
      if (chosen[0] >= 25 && chosen[1] >= 25 && chosen[2] >= 25) break;
      if (!prime_filter_accepts(p, engine.plan.filter.filter_modulus, engine.plan.filter.filter_residues)) continue;
      const uint64_t G = powmod(sieve.b, sieve.q, p);
      const uint32_t order = order_up_to(G, p, bsgs.unskipped_baby_count);
      const int group = order == 0 ? 2 : order <= bsgs.baby_count ? 0 : 1;
      // The order classes above are rare among the first primes; most
      // primes of the third class are skipped to keep the test quick.
      if (group == 2 && rng() % 8 != 0) continue;
      SCOPED_TRACE(testing::Message() << "p=" << p << " order " << order);
      const std::vector<hit> expected =
          solutions_in_unskipped_order(engine, p, bsgs.bsgs_span, bsgs.unskipped_baby_count);
      sink.hits.clear();
      bsgs.selected_step_64(state, p);
      ASSERT_EQ(sink.hits, expected);
      sink.hits.clear();
      bsgs.selected_step_montgomery(state, p);
      ASSERT_EQ(sink.hits, expected);
      const bool several = std::any_of(expected.begin(), expected.end(),
                                       [&](const hit& h) { return h.first != expected.front().first; });
      if (several) ++chosen[group];
    }
    both_cycle += chosen[0];
    only_unskipped_cycles += chosen[1];
    neither_cycles += chosen[2];
    bsgs_teardown(state);
  }
  EXPECT_GT(both_cycle, 20u);
  EXPECT_GT(only_unskipped_cycles, 20u);
  EXPECT_GT(neither_cycles, 20u);
}

INSTANTIATE_TEST_SUITE_P(residue_of_m, rebalanced_skip,
                         testing::Values(sieve_options::skip_choice::SKIP_NEVER,
                                         sieve_options::skip_choice::SKIP_ALWAYS),
                         [](const auto& info) {
                           return std::string(info.param == sieve_options::skip_choice::SKIP_NEVER ? "skip_alone"
                                                                                                   : "with_residue");
                         });

}  // namespace
