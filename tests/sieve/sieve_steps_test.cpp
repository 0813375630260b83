// The sieve steps, judged by the solutions they hand to the sink: the worked
// examples, the primes that divide b, k or c, the filtered step, and random
// sieves compared term by term with direct evaluation over the whole span,
// for the floating-point steps below 2^51 and the Montgomery steps up to
// 2^64 (and below 2^51, where both must agree).
#include "sieve/sieve_steps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include <xmmintrin.h>

#include "arith/arith64.hpp"
#include "arith/arith64_vector.hpp"
#include "engine_fixture.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/prime_filter.hpp"
#include "support/oracle.hpp"

namespace {

using engine_test::engine_fixture;
using engine_test::sequence_spec;
using hit = std::pair<uint32_t, uint32_t>;  // (subsequence, m)
using hits = std::vector<hit>;
using u128 = unsigned __int128;

// The rounding field of the SSE control register, which the double products
// of the 64-bit arithmetic obey: 3 is toward zero, 0 to nearest.
unsigned sse_rounding() { return (_mm_getcsr() >> 13) & 3u; }

struct capture {
  hits found;
  bool all_truncating = true;  // every report ran under rounding toward zero
};

void capture_sink(sieve_state& state, uint32_t sub, uint32_t m, uint64_t) {
  auto& c = *static_cast<capture*>(state.sink_context);
  c.found.emplace_back(sub, m);
  if (sse_rounding() != 3) c.all_truncating = false;
}

using oracle::mulmod;
using oracle::powmod;

uint64_t residue(__int128 x, uint64_t p) {
  const __int128 r = x % static_cast<__int128>(p);
  return static_cast<uint64_t>(r < 0 ? r + p : r);
}

// wanted distinct sequences k*b^n+c of base b, k and |c| drawn by
// small_value, each with gcd(b, c) = gcd(k, c) = 1, the sign of c by rng.
template <typename Small>
std::vector<sequence_spec> random_sequences(std::mt19937_64& rng, uint32_t b, int wanted, Small& small_value) {
  std::vector<sequence_spec> seqs;
  while (static_cast<int>(seqs.size()) < wanted) {
    const uint64_t k = small_value();
    const uint64_t c_abs = small_value();
    const int64_t c = rng() % 2 ? static_cast<int64_t>(c_abs) : -static_cast<int64_t>(c_abs);
    if (std::gcd(uint64_t{b}, c_abs) != 1 || std::gcd(k, c_abs) != 1) continue;
    if (std::any_of(seqs.begin(), seqs.end(), [&](const sequence_spec& s) { return s.k == k && s.c == c; }))
      continue;
    seqs.push_back({k, c});
  }
  return seqs;
}

// A loaded sieve with a set-up plan and a capturing state.
struct step_fixture {
  engine_fixture engine;
  sieve_state state;
  capture sink;

  step_fixture(uint32_t b, const std::vector<sequence_spec>& seqs, uint32_t q, uint32_t nmin, uint32_t nmax,
               double babystep = 1.0, bool no_filter = false,
               sieve_options::skip_choice residue_skip = sieve_options::skip_choice::SKIP_AUTOMATIC,
               uint32_t subsequences = 0,
               sieve_options::skip_choice residue_of_m = sieve_options::skip_choice::SKIP_AUTOMATIC,
               bool scalar_kernels = test_support::scalar_forced())
      : engine(b, seqs, q, nmin, nmax) {
    if (subsequences != 0 && subsequences < engine.tables.subsequence_table.size())
      engine.tables.subsequence_table.resize(subsequences);
    engine.options.babystep = babystep;
    engine.options.no_filter = no_filter;
    engine.options.residue_skip = residue_skip;
    engine.options.residue_of_m = residue_of_m;
    engine.options.scalar_kernels = scalar_kernels;
    state.sink = capture_sink;
    state.sink_context = &sink;
    testing::internal::CaptureStderr();  // algebraic-factor warnings
    bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
    testing::internal::GetCapturedStderr();
  }
  ~step_fixture() { bsgs_teardown(state); }

  hits run(sieve_step step, uint64_t p) {
    sink.found.clear();
    step(state, p);
    hits out = sink.found;
    std::sort(out.begin(), out.end());
    return out;
  }
  hits small(uint64_t p) { return run(sieve_small_prime, p); }
  // The step the driver gives p: floating-point up to max_sieve_prime.
  hits large(uint64_t p) {
    const bsgs_plan& bsgs = engine.plan.bsgs;
    return run(p <= max_sieve_prime ? bsgs.selected_step_64 : bsgs.selected_step_montgomery, p);
  }
  hits montgomery(uint64_t p) { return run(engine.plan.bsgs.selected_step_montgomery, p); }

  // Every (subsequence, m) of the span whose term p divides, by direct
  // evaluation of k*b^(Q*m+d) + c mod p.
  hits brute(uint64_t p) const {
    hits out;
    const uint64_t step = powmod(engine.base_b, engine.subseq_q, p);
    for (uint32_t j = 0; j < engine.subsequence_table.size(); ++j) {
      const subsequence& sub = engine.subsequence_table[j];
      const candidate_sequence& seq = engine.sequence_table[sub.seq];
      const uint64_t k = seq.k % p;
      const uint64_t c = residue(seq.c, p);
      uint64_t power = powmod(engine.base_b, uint64_t{engine.subseq_q} * engine.m_min + sub.d, p);
      for (uint64_t offset = 0; offset < engine.plan.bsgs.bsgs_span; ++offset, power = mulmod(power, step, p)) {
        if ((u128(mulmod(k, power, p)) + c) % p == 0)
          out.emplace_back(j, engine.m_min + static_cast<uint32_t>(offset));
      }
    }
    return out;
  }
};

// Both 64-bit steps at p against the brute force: a prime the plan's
// filter rejects must divide no term; one it passes gets the brute force's
// hits from the floating and from the exact step.
void expect_64_bit_steps_right(step_fixture& f, uint64_t p) {
  const hits expected = f.brute(p);
  if (!prime_filter_accepts(p, f.engine.plan.filter.filter_modulus, f.engine.plan.filter.filter_residues)) {
    ASSERT_TRUE(expected.empty()) << "the prime filter rejects a prime that divides a term";
    return;
  }
  ASSERT_EQ(f.large(p), expected);
  ASSERT_EQ(f.montgomery(p), expected);
}

hits single_sequence(std::vector<uint32_t> ms) {
  hits out;
  for (uint32_t m : ms) out.emplace_back(0, m);
  return out;
}

std::vector<uint32_t> multiples(uint32_t step, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t m = step; m <= last; m += step) out.push_back(m);
  return out;
}

TEST(sieve_small_prime, worked_examples_on_2n_minus_1) {
  step_fixture f(2, {{1, -1}}, 1, 1, 100);
  ASSERT_EQ(f.engine.plan.bsgs.baby_count, 10u);
  ASSERT_EQ(f.engine.plan.bsgs.giant_count, 10u);
  // p = 7: the baby steps cycle with order 3.
  EXPECT_EQ(f.small(7), single_sequence(multiples(3, 99)));
  // p = 241: order 24, learnt from the giant steps.
  EXPECT_EQ(f.small(241), single_sequence({24, 48, 72, 96}));
}

TEST(sieve_prime_64, worked_examples_on_2n_minus_1) {
  {
    step_fixture f(2, {{1, -1}}, 1, 1, 100);
    ASSERT_EQ(f.engine.plan.bsgs.selected_step_64, sieve_prime_64);
    // No cycle: 31, 62, 93 come from giant steps 3, 6 and 9.
    EXPECT_EQ(f.large(2147483647), single_sequence({31, 62, 93}));
    EXPECT_TRUE(f.sink.all_truncating);
    EXPECT_EQ(sse_rounding(), 0u);
    EXPECT_EQ(f.montgomery(2147483647), single_sequence({31, 62, 93}));
  }
  {
    step_fixture f(2, {{1, -1}}, 1, 1, 10000);
    ASSERT_EQ(f.engine.plan.bsgs.baby_count, 100u);
    // Order 30: the baby steps cycle and the solutions stop at the span.
    EXPECT_EQ(f.large(331), single_sequence(multiples(30, 9990)));
    EXPECT_EQ(sse_rounding(), 0u);
    EXPECT_EQ(f.montgomery(331), single_sequence(multiples(30, 9990)));
  }
}

// Factors of the Fermat number 2^8192 + 1 above 2^51, with k = c = 1 (the
// direct preparations): 2 has order 16384 modulo each, so 2^n + 1 is
// divisible exactly for n = 8192 (mod 16384).
TEST(sieve_prime_64_montgomery, fermat_factors_of_2_8192_plus_1) {
  for (const uint64_t p : {2663848877152141313ull, 3603109844542291969ull}) {
    for (const uint32_t q : {1u, 4u}) {
      step_fixture f(2, {{1, 1}}, q, 8000, 8192 + 16384 + 10);
      const hits found = f.large(p);
      EXPECT_EQ(found, f.brute(p)) << p;
      std::vector<uint32_t> n;
      for (const hit& h : found) n.push_back(f.engine.subseq_q * h.second + f.engine.subsequence_table[h.first].d);
      std::sort(n.begin(), n.end());
      const uint32_t nmax = f.engine.options.nmax;
      n.erase(std::remove_if(n.begin(), n.end(), [nmax](uint32_t e) { return e > nmax; }), n.end());
      EXPECT_EQ(n, (std::vector<uint32_t>{8192, 8192 + 16384})) << p << " Q=" << q;
    }
  }
}

// A prime dividing b divides no term with n >= 1, but it may divide the n = 0
// term k + c, which must not survive.
TEST(sieve_steps, prime_dividing_b_removes_only_the_n0_term_it_divides) {
  struct base_case {
    const char* name;
    uint32_t b;
    std::vector<sequence_spec> seqs;
    uint32_t q, nmin;
    uint64_t p;
    hits expected;
  };
  const base_case cases[] = {
      {"4*6^0+5 = 9", 6, {{4, 5}}, 1, 0, 3, {{0, 0}}},
      {"n = 0 not in the range", 6, {{4, 5}}, 1, 1, 3, {}},
      {"k + c not divisible", 6, {{4, 7}}, 1, 0, 3, {}},
      {"only d = 0 has n = 0", 10, {{2, 3}}, 2, 0, 5, {{0, 0}}},
      {"two sequences, one a prime term", 12, {{2, 1}, {5, 1}, {7, 5}}, 1, 0, 3, {{0, 0}, {1, 0}, {2, 0}}},
      {"negative c", 6, {{11, -5}}, 1, 0, 3, {{0, 0}}},
  };
  for (const base_case& t : cases) {
    step_fixture f(t.b, t.seqs, t.q, t.nmin, t.nmin + 40);
    EXPECT_EQ(f.small(t.p), t.expected) << t.name;
    EXPECT_EQ(f.run(sieve_prime_64, t.p), t.expected) << t.name;
    EXPECT_EQ(f.run(sieve_prime_64_montgomery, t.p), t.expected) << t.name;
    EXPECT_EQ(f.brute(t.p), t.expected) << t.name;
  }
}

// The filtered step on two character classes (2*9^n-1 and 3*9^n-1, no prime
// filter): a prime that neither class admits costs only the preparation.
TEST(sieve_prime_64_filtered, skips_primes_no_class_admits) {
  step_fixture f(9, {{2, -1}, {3, -1}}, 2, 0, 2000);
  ASSERT_EQ(f.engine.plan.bsgs.selected_step_64, sieve_prime_64_filtered);
  ASSERT_EQ(f.engine.plan.filter.filter_modulus, 0u);
  // 269 = 5 (mod 8) and 5 (mod 12): neither 2 nor 3 is a square mod 269.
  f.state.hashtable.values[0] = 12345;
  EXPECT_TRUE(f.large(269).empty());
  EXPECT_EQ(f.state.hashtable.values[0], 12345u);
  // 263 = 7 (mod 8): the class of 2 is searched, and finds what is there.
  EXPECT_EQ(f.large(263), f.brute(263));
  EXPECT_FALSE(f.brute(263).empty());
  EXPECT_EQ(f.montgomery(263), f.brute(263));
  f.state.hashtable.values[0] = 12345;
  EXPECT_TRUE(f.montgomery(269).empty());
  EXPECT_EQ(f.state.hashtable.values[0], 12345u);
}

// Terms made divisible by large primes through c (and k) beyond p, so that
// the reducing preparations must take them modulo p first.
TEST(sieve_prime_64, finds_constructed_factors_with_reduction) {
  struct constructed_case {
    const char* name;
    uint32_t b;
    uint64_t k;
    uint32_t n;         // the term made divisible (0: none is)
    int64_t c_extra;    // multiple of p added to c, or c itself when n = 0
    uint32_t q;
    uint64_t p;
  };
  const uint64_t big = max_sieve_prime;
  // The first primes above 2^51 and 2^62, where k, c and their sums with
  // residues need the full 64 bits.
  const uint64_t exact = 2251799813685269ull, wide = 4611686018427388039ull;
  const constructed_case cases[] = {
      {"c below p", 3, 5, 1234, 0, 1, big},
      {"c beyond -p", 3, 5, 1234, -1000 * static_cast<int64_t>(big), 3, big},
      {"k beyond p", 3, 5 + 7 * big, 1500, 0, 4, big},
      {"p divides c", 5, 2, 0, 3 * static_cast<int64_t>(big), 2, big},
      {"p divides k", 5, 11 * big, 0, 1, 1, big},
      {"filtered, c beyond p", 4, 3, 1100, 5 * 1000000007ll, 2, 1000000007},
      {"exact, c beyond -p", 3, 5, 1234, -1000 * static_cast<int64_t>(exact), 3, exact},
      {"exact, k beyond p", 3, 5 + 7 * exact, 1500, 0, 4, exact},
      {"2^62, c beyond -p", 3, 5, 1234, -static_cast<int64_t>(wide), 1, wide},
      {"2^62, k beyond p", 7, 5 + 3 * wide, 1900, 0, 6, wide},
      {"2^62, p divides c", 5, 2, 0, static_cast<int64_t>(wide), 2, wide},
      {"2^62, p divides k", 5, 3 * wide, 0, 1, 1, wide},
      {"filtered, 2^62, k beyond p", 4, 3 + 2 * wide, 1100, 0, 2, wide},
  };
  for (const constructed_case& t : cases) {
    int64_t c = t.c_extra;
    if (t.n != 0) c -= static_cast<int64_t>(mulmod(t.k % t.p, powmod(t.b, t.n, t.p), t.p));
    std::vector<sequence_spec> seqs = {{t.k, c}};
    if (t.b == 4) seqs.insert(seqs.begin(), sequence_spec{1, 1});  // gives the filter classes
    step_fixture f(t.b, seqs, t.q, 1000, 2000);
    const hits found = f.large(t.p);
    EXPECT_EQ(found, f.brute(t.p)) << t.name;
    const bool has_n = std::any_of(found.begin(), found.end(), [&](const hit& h) {
      const subsequence& sub = f.engine.subsequence_table[h.first];
      return f.engine.sequence_table[sub.seq].k == t.k && uint64_t{f.engine.subseq_q} * h.second + sub.d == t.n;
    });
    EXPECT_EQ(has_n, t.n != 0) << t.name;
  }
}

// At the top of the 32-bit n range the span is cut short of giant*baby, so
// that no reported m wraps round to a small m that names a real term.
TEST(sieve_steps, span_cut_at_the_last_32_bit_m) {
  // Few baby steps, so that most primes find no cycle among them; k = 60001
  // raises the small-prime limit, so that both steps meet primes whose order
  // exceeds the span.
  step_fixture f(2, {{1, -1}, {3, 1}, {5, -1}, {7, 1}, {9, -1}, {60001, 1}}, 1, 4294967000u, 4294967294u, 0.05);
  ASSERT_LT(f.engine.plan.bsgs.bsgs_span, uint64_t{f.engine.plan.bsgs.baby_count} * f.engine.plan.bsgs.giant_count);
  uint32_t found = 0;
  for (uint64_t p : oracle::odd_primes(3, 80000)) {
    const hits expected = f.brute(p);
    ASSERT_EQ(p <= small_prime_limit(f.engine.tables) ? f.small(p) : f.large(p), expected) << "p=" << p;
    found += static_cast<uint32_t>(expected.size());
  }
  EXPECT_GT(found, 0u);
}

uint64_t first_prime_from(uint64_t x) { return oracle::odd_primes(x, x + 400).front(); }

// Random small sieves: for every prime up to a little above the small-prime
// limit and a few large ones up to 2^64, the step must report exactly the (sub, m) of
// the span whose term the prime divides, and a prime the prime filter
// rejects must divide no term.
TEST(sieve_steps, agree_with_direct_evaluation_on_random_sieves) {
  std::mt19937_64 rng(20240611);
  const uint32_t bases[] = {2, 3, 4, 5, 6, 7, 9, 10, 12, 16};
  const uint32_t qs[] = {1, 2, 3, 4, 6, 8};
  const double babysteps[] = {0.25, 1.0, 4.0};
  const std::vector<uint64_t> large_primes = {first_prime_from(1000000), 2147483647, first_prime_from(1ull << 32),
                                              first_prime_from(1ull << 40), max_sieve_prime,
                                              first_prime_from(1ull << 51), first_prime_from(1ull << 63),
                                              18446744073709551557ull};
  auto pick = [&](auto& values) { return values[rng() % std::size(values)]; };
  auto small_value = [&]() -> uint64_t {
    if (rng() % 3 == 0) {
      const uint64_t root = 1 + rng() % 6;
      return rng() % 2 ? root * root : root * root * root * root;
    }
    return 1 + rng() % 60;
  };

  for (int trial = 0; trial < 80; ++trial) {
    const uint32_t b = pick(bases);
    const int wanted = 1 + static_cast<int>(rng() % 3);
    const std::vector<sequence_spec> seqs = random_sequences(rng, b, wanted, small_value);
    const uint32_t q = pick(qs);
    const uint32_t nmin = static_cast<uint32_t>(rng() % 40);
    const uint32_t nmax = nmin + static_cast<uint32_t>(rng() % 300);
    step_fixture f(b, seqs, q, nmin, nmax, pick(babysteps), rng() % 4 == 0);

    const uint64_t limit = small_prime_limit(f.engine.tables);
    std::vector<uint64_t> primes = oracle::odd_primes(3, limit + 1500);
    primes.insert(primes.end(), large_primes.begin(), large_primes.end());
    for (uint64_t p : primes) {
      const hits expected = f.brute(p);
      SCOPED_TRACE(testing::Message() << "trial " << trial << " b=" << b << " Q=" << q << " n=" << nmin << ".."
                                      << nmax << " p=" << p);
      if (!prime_filter_accepts(p, f.engine.plan.filter.filter_modulus, f.engine.plan.filter.filter_residues)) {
        ASSERT_TRUE(expected.empty()) << "the prime filter rejects a prime that divides a term";
        continue;
      }
      ASSERT_EQ(p <= limit ? f.small(p) : f.large(p), expected);
      // The exact steps are right below 2^51 too.
      if (p > limit) {
        ASSERT_EQ(f.montgomery(p), expected);
      }
    }
  }
}

// A large Q with one or a few subsequences: the preparations form each
// target's b^(-d) from the squares of 1/b instead of all Q powers, and must
// find what the full table finds, just above the small-prime limit (the
// filtered step's active sets change from prime to prime there), near 2^40,
// below 2^51 and in the exact arithmetic above it up to 2^64.
TEST(sieve_steps, few_targets_over_a_large_q_agree_with_direct_evaluation) {
  const struct {
    uint32_t b;
    std::vector<sequence_spec> seqs;
    uint32_t q, nmin, nmax, kept;  // kept: subsequences kept, 0 for all
  } cases[] = {
      {4, {{1, 1}}, 64, 1000, 9000, 0},            // one subsequence of 64
      {2, {{3, 1}}, 720, 1, 30000, 2},             // Q with many bits, two d
      {5, {{1396, -1}}, 12, 1000, 3000, 1},        // Q just above the bits of one d
      {10, {{1, 1}, {1, -1}}, 120, 10, 9000, 3},   // two sequences, three d
      {3, {{2, 1}, {2, -1}, {4, 1}}, 48, 5, 6000, 0},  // all kept: the full table where most d are used
  };
  std::vector<uint64_t> large;
  for (uint64_t start : {uint64_t{1} << 40, max_sieve_prime - 3000, uint64_t{1} << 51, uint64_t{1} << 62,
                         UINT64_MAX - 3000}) {
    const std::vector<uint64_t> some = oracle::odd_primes(start, start + 3000);
    large.insert(large.end(), some.begin(), some.begin() + std::min<size_t>(some.size(), 10));
  }
  for (const auto& c : cases) {
    step_fixture f(c.b, c.seqs, c.q, c.nmin, c.nmax, 1.0, false, sieve_options::skip_choice::SKIP_AUTOMATIC, c.kept);
    const uint64_t limit = small_prime_limit(f.engine.tables);
    std::vector<uint64_t> primes = oracle::odd_primes(limit + 1, limit + 3000);
    primes.insert(primes.end(), large.begin(), large.end());
    for (uint64_t p : primes) {
      SCOPED_TRACE(testing::Message() << "b=" << c.b << " Q=" << c.q << " p=" << p);
      ASSERT_NO_FATAL_FAILURE(expect_64_bit_steps_right(f, p));
    }
  }
}

// Sequences that share k share its inverse in the filtered preparation,
// and c = -1 or 1 takes it or its negative: many k with both signs (the
// list of targets then spans many groups of four), one k with several c, a
// k beyond p (the reducing form) and one that a prime of the list divides,
// on both paths, against direct evaluation; the odd k below 4096 take
// their inverses from tables at the primes above 4096.
TEST(sieve_steps, sequences_sharing_k_agree_with_direct_evaluation) {
  const uint64_t divided = first_prime_from(1ull << 40);
  std::vector<sequence_spec> both_signs;
  for (uint64_t k = 3; k <= 61; k += 2) both_signs.insert(both_signs.end(), {{k, 1}, {k, -1}});
  const struct {
    const char* name;
    uint32_t b;
    std::vector<sequence_spec> seqs;
    uint32_t q;
  } cases[] = {
      {"k odd 3..61, c = 1 and -1", 2, both_signs, 12},
      {"one k, several c", 2, {{15, 1}, {15, -1}, {15, 7}, {15, -11}, {7, -1}}, 12},
      {"k near the tables' limit", 2, {{4093, 1}, {4093, -1}, {4095, 1}, {4095, -1}}, 12},
      {"k beyond p, and a k that p divides", 3,
       {{5 + 7 * max_sieve_prime, 1}, {5 + 7 * max_sieve_prime, -1}, {5 + 7 * max_sieve_prime, 2}, {3 * divided, 1},
        {3 * divided, -1}, {4, 1}},
       6},
  };
  std::vector<uint64_t> large = {divided, max_sieve_prime};
  for (uint64_t start : {uint64_t{1} << 40, max_sieve_prime - 4000}) {
    const std::vector<uint64_t> some = oracle::odd_primes(start, start + 4000);
    large.insert(large.end(), some.begin(), some.begin() + std::min<size_t>(some.size(), 8));
  }
  for (const auto& c : cases) {
    for (bool scalar : {false, true}) {
      step_fixture f(c.b, c.seqs, c.q, 10, 900, 1.0, false, sieve_options::skip_choice::SKIP_AUTOMATIC, 0,
                     sieve_options::skip_choice::SKIP_AUTOMATIC, scalar);
      ASSERT_EQ(f.state.kernel_path, scalar ? arith64_path::PATH_SCALAR : arith64_path_for(processor_features()));
      const uint64_t limit = small_prime_limit(f.engine.tables);
      std::vector<uint64_t> primes = oracle::odd_primes(limit + 1, limit + 3000);
      // Around the largest k of the tables of small inverses, which serve the
      // primes above it.
      const uint64_t table_limit = sieve_state::small_inverse_limit;
      const std::vector<uint64_t> around = oracle::odd_primes(table_limit - 1000, table_limit + 5000);
      primes.insert(primes.end(), around.begin(), around.end());
      primes.insert(primes.end(), large.begin(), large.end());
      for (uint64_t p : primes) {
        SCOPED_TRACE(testing::Message() << c.name << (scalar ? " scalar" : " vector") << " p=" << p);
        ASSERT_NO_FATAL_FAILURE(expect_64_bit_steps_right(f, p));
      }
    }
  }
}

// The power-residue skip, the residue of m and the vector kernels change how
// the 64-bit step gets its solutions, never which: each of the six ways
// (skip off, skip alone, skip with the residue of m; vector or forced
// scalar) must find exactly the brute-force solutions, in
// the floating-point step below 2^51 and in the exact step at every prime
// (the skip wraps the preparations of both), on
// sieves whose Q has the factors 3, 4 and 5 the skip uses, k and c that
// are often powers themselves, many or only one or two subsequences, and sets of primes from just above the
// small-prime limit (where the baby steps often cycle) and near 2^40 and
// 2^51. The residue of m is searched for a prime whose p - 1 has the
// factors 2, 3, 5, 7, 11, 13, 17 or 19 the filter's orders give it,
// whether or not they divide Q (Q = 8, 12, 24, 36 and 40 have neither 7
// nor 11), with the modulus of every such prime's search, or the divisor
// of it that the search uses, mostly not dividing the span; the baby steps
// of H = G^M cycle for the small primes.
struct step_way {
  const char* name;
  bool skip;
  bool scalar;
  bool residue = false;
};

class sieve_steps_ways : public testing::TestWithParam<step_way> {};

TEST_P(sieve_steps_ways, agree_with_direct_evaluation) {
  const step_way way = GetParam();
  if (!way.scalar && !processor_features().avx2_fma) GTEST_SKIP() << "no AVX2 and FMA here";
  std::mt19937_64 rng(20261222);
  const uint32_t bases[] = {2, 3, 5, 6, 7, 10};
  const uint32_t qs[] = {12, 24, 30, 36, 40, 60, 8};
  auto pick = [&](auto& values) { return values[rng() % std::size(values)]; };
  auto small_value = [&]() -> uint64_t {
    const uint64_t root = 1 + rng() % 5;
    switch (rng() % 4) {
      case 0: return root * root * root;
      case 1: return root * root;
      default: return 1 + rng() % 90;
    }
  };
  std::vector<uint64_t> large;
  for (uint64_t start : {uint64_t{1} << 40, max_sieve_prime - 4000}) {
    const std::vector<uint64_t> some = oracle::odd_primes(start, start + 4000);
    large.insert(large.end(), some.begin(), some.begin() + std::min<size_t>(some.size(), 12));
  }
  // Above 2^51 only the exact step runs.
  for (uint64_t p : {first_prime_from(1ull << 51), first_prime_from(1ull << 63), uint64_t{18446744073709551557ull}})
    large.push_back(p);

  uint32_t residue_searches = 0;
  for (int trial = 0; trial < 24; ++trial) {
    const uint32_t b = pick(bases);
    const int wanted = 1 + static_cast<int>(rng() % 4);
    const std::vector<sequence_spec> seqs = random_sequences(rng, b, wanted, small_value);
    const uint32_t q = pick(qs);
    const uint32_t nmin = static_cast<uint32_t>(rng() % 100);
    const uint32_t nmax = nmin + 50 + static_cast<uint32_t>(rng() % 1500);
    // Every third sieve keeps only its first one or two subsequences, so
    // that the skip tests the targets themselves rather than the bases.
    const uint32_t kept_subsequences = trial % 3 == 0 ? 1 + static_cast<uint32_t>(rng() % 2) : 0;
    using choice = sieve_options::skip_choice;
    step_fixture f(b, seqs, q, nmin, nmax, rng() % 2 ? 1.0 : 0.3, false,
                   way.skip ? choice::SKIP_ALWAYS : choice::SKIP_NEVER, kept_subsequences,
                   way.residue ? choice::SKIP_ALWAYS : choice::SKIP_NEVER, way.scalar);
    ASSERT_EQ(f.engine.plan.bsgs.residue_of_m, way.residue);
    // Only the orders that divide Q count, so Q = 8 has the 16 and
    // Q = 30 the 3 and 5; the skip is on whenever it is asked for.
    ASSERT_EQ(f.engine.plan.bsgs.residue_orders.empty(), !way.skip);

    const uint64_t limit = small_prime_limit(f.engine.tables);
    std::vector<uint64_t> primes = oracle::odd_primes(limit + 1, limit + 4000);
    primes.insert(primes.end(), large.begin(), large.end());
    for (uint64_t p : primes) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " b=" << b << " Q=" << q << " n=" << nmin << ".."
                                      << nmax << " p=" << p);
      const hits expected = f.brute(p);
      if (!prime_filter_accepts(p, f.engine.plan.filter.filter_modulus, f.engine.plan.filter.filter_residues)) {
        ASSERT_TRUE(expected.empty()) << "the prime filter rejects a prime that divides a term";
        continue;
      }
      ASSERT_EQ(f.large(p), expected);
      residue_searches += f.state.residue_skip.m_modulus > 1;
      ASSERT_EQ(f.montgomery(p), expected);
    }
  }
  // Most primes have a residue of m (2 | p - 1 alone gives one for most).
  if (way.residue) {
    EXPECT_GT(residue_searches, 1000u);
  }
}

const step_way step_ways[] = {
    {"skip_vector", true, false},
    {"skip_scalar", true, true},
    {"no_skip_vector", false, false},
    {"no_skip_scalar", false, true},
    {"residue_vector", true, false, true},
    {"residue_scalar", true, true, true},
};

INSTANTIATE_TEST_SUITE_P(ways, sieve_steps_ways, testing::ValuesIn(step_ways),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
