// The baby-step giant-step plan: step counts and the range message, the
// small-prime limit, the choice of step and preparation, and the state sizes.
#include "sieve/bsgs_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "sieve/power_residue_filter.hpp"
#include "sieve/residue_skip.hpp"
#include "sieve/sieve_steps.hpp"
#include "sieve/step_arithmetic_choice.hpp"

namespace {

using engine_test::engine_fixture;
using engine_test::sequence_spec;

struct plan_case {
  const char* name;
  uint32_t sequences;  // 2*5^n+1, 4*5^n+1, ...
  uint32_t q;
  uint32_t subsequences;  // the first ones kept; 0: all
  uint32_t nmin, nmax;
  double babystep;
  uint32_t baby, giant, span;
  const char* range_line;
  bool notes;
};

void PrintTo(const plan_case& c, std::ostream* os) { *os << c.name; }

const plan_case plan_cases[] = {
    {"ten subsequences", 2, 6, 10, 0, 99999, 1.0, 417, 40, 16680,
     "Sieve range is 0 to 100079, using 417 baby steps, 40 giant steps.", false},
    {"one term", 1, 1, 0, 100, 100, 1.0, 1, 1, 1, "Sieve range is 100 to 100, using 1 baby steps, 1 giant steps.",
     false},
    {"too many baby steps", 1, 1, 0, 0, 9999999, 1e6, 32680, 306, 32680u * 306u,
     "Sieve range is 0 to 10000079, using 32680 baby steps, 306 giant steps.", true},
    {"nmin not a multiple of Q", 1, 4, 0, 7, 100, 1.0, 13, 2, 26,
     "Sieve range is 4 to 107, using 13 baby steps, 2 giant steps.", false},
    // No more giant steps than m values, however small --babystep is.
    {"tiny babystep", 1, 1, 0, 0, 99, 1e-300, 1, 100, 100,
     "Sieve range is 0 to 99, using 1 baby steps, 100 giant steps.", false},
    // 17 * 18 = 306 offsets would run m past 2^32 - 1; the span stops at the
    // last 32-bit m instead of wrapping to small m.
    {"m range at the top of 32 bits", 1, 1, 0, 4294967000u, 4294967294u, 1.0, 18, 17, 295,
     "Sieve range is 4294967000 to 4294967294, using 18 baby steps, 17 giant steps.", false},
};

class plan_test : public testing::TestWithParam<plan_case> {};

TEST_P(plan_test, step_counts_and_message) {
  const plan_case& t = GetParam();
  std::vector<sequence_spec> seqs;
  for (uint32_t i = 0; i < t.sequences; ++i) seqs.push_back({2 + 2 * uint64_t{i}, 1});
  engine_fixture engine(5, seqs, t.q, t.nmin, t.nmax);
  if (t.subsequences != 0) engine.subsequence_table.resize(t.subsequences);
  engine.options.no_filter = true;
  engine.options.babystep = t.babystep;
  engine.options.verbosity = 2;
  sieve_state state;

  testing::internal::CaptureStdout();
  bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(engine.plan.bsgs.baby_count, t.baby);
  EXPECT_EQ(engine.plan.bsgs.giant_count, t.giant);
  EXPECT_EQ(engine.plan.bsgs.bsgs_span, t.span);
  EXPECT_NE(out.find(std::string(t.range_line) + "\n"), std::string::npos) << out;
  const bool notes = out.find("NOTE: Tolvane was compiled with SHORT_HASHTABLE=1. It may be\n"
                              "NOTE: worthwhile compiling with SHORT_HASHTABLE=0 for this job.\n") != std::string::npos;
  EXPECT_EQ(notes, t.notes) << out;
  EXPECT_EQ(state.hashtable.element_limit, std::max(t.baby, 8u));
  bsgs_teardown(state);
}

INSTANTIATE_TEST_SUITE_P(examples, plan_test, testing::ValuesIn(plan_cases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(small_prime_limit, follows_b_k_and_c) {
  struct limit_case {
    uint32_t b;
    std::vector<sequence_spec> seqs;
    uint32_t limit;
  };
  const limit_case cases[] = {
      {2, {{1000, 1}, {3, -1}}, 1000},
      {2, {{3, -1}}, 257},
      {2, {{70000, 1}, {999, 1}}, 257},
      {2, {{3, -65535}}, 65535},
      {2, {{3, 65536}, {1001, 1}}, 257},
      {300000, {{7, 1}}, 300000},
  };
  for (const limit_case& t : cases) {
    engine_fixture engine(t.b, t.seqs, 1, 1, 10);
    EXPECT_EQ(small_prime_limit(engine.tables), t.limit) << t.b << " " << t.seqs[0].k;
  }
}

TEST(step_selection, by_filter_codes_and_sizes_of_k_and_c) {
  struct selection_case {
    const char* name;
    uint32_t b;
    std::vector<sequence_spec> seqs;
    uint32_t q;
    bool mod_given;
    sieve_step step, step_montgomery;
    prepare_function prepare, prepare_montgomery;
  };
  const selection_case cases[] = {
      {"small k and c", 2, {{1000, 1}}, 1, false, sieve_prime_64, sieve_prime_64_montgomery, prepare_direct,
       prepare_direct_montgomery},
      {"k above the limit", 2, {{70000, 1}}, 1, false, sieve_prime_64, sieve_prime_64_montgomery, prepare_reducing,
       prepare_reducing_montgomery},
      {"c above the limit", 2, {{3, -70001}}, 1, false, sieve_prime_64, sieve_prime_64_montgomery, prepare_reducing,
       prepare_reducing_montgomery},
      {"filter class", 4, {{1, 1}}, 2, false, sieve_prime_64_filtered, sieve_prime_64_filtered_montgomery,
       prepare_filtered_direct, prepare_filtered_direct_montgomery},
      {"filter class, k above the limit", 4, {{1, 1}, {70001, 3}}, 2, false, sieve_prime_64_filtered,
       sieve_prime_64_filtered_montgomery, prepare_filtered_reducing, prepare_filtered_reducing_montgomery},
      {"prime filter only", 9, {{2, -1}}, 2, false, sieve_prime_64, sieve_prime_64_montgomery, prepare_direct,
       prepare_direct_montgomery},
      {"-M", 4, {{1, 1}}, 2, true, sieve_prime_64, sieve_prime_64_montgomery, prepare_direct,
       prepare_direct_montgomery},
  };
  for (const selection_case& t : cases) {
    engine_fixture engine(t.b, t.seqs, t.q, 0, 99);
    engine.options.mod_given = t.mod_given;
    sieve_state state;
    bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
    EXPECT_EQ(engine.plan.bsgs.selected_step_64, t.step) << t.name;
    EXPECT_EQ(engine.plan.bsgs.selected_prepare, t.prepare) << t.name;
    EXPECT_EQ(engine.plan.bsgs.selected_step_montgomery, t.step_montgomery) << t.name;
    EXPECT_EQ(engine.plan.bsgs.selected_prepare_montgomery, t.prepare_montgomery) << t.name;
    bsgs_teardown(state);
  }
}

// Below 2^51 the driver runs step_below_2_51: the floating-point step or
// the exact one, forced by the option or chosen by the estimate, with the
// skip's wrapped preparations when the skip is on.
TEST(step_selection, arithmetic_below_2_51_forced_either_way) {
  using arithmetic = sieve_options::arithmetic_choice;
  using skip = sieve_options::skip_choice;
  for (const arithmetic choice : {arithmetic::ARITHMETIC_FLOATING, arithmetic::ARITHMETIC_EXACT}) {
    for (const skip residue_skip : {skip::SKIP_NEVER, skip::SKIP_ALWAYS}) {
      const bool exact = choice == arithmetic::ARITHMETIC_EXACT, skipping = residue_skip == skip::SKIP_ALWAYS;
      SCOPED_TRACE(testing::Message() << (exact ? "exact" : "floating") << (skipping ? ", skip" : ""));
      engine_fixture engine(2, {{1000, 1}}, 12, 0, 2999);
      engine.options.step_arithmetic = choice;
      engine.options.residue_skip = residue_skip;
      sieve_state state;
      bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
      const bsgs_plan& bsgs = engine.plan.bsgs;
      EXPECT_EQ(bsgs.exact_below_2_51, exact);
      EXPECT_EQ(bsgs.step_below_2_51, exact ? bsgs.selected_step_montgomery : bsgs.selected_step_64);
      EXPECT_EQ(bsgs.residue_orders.empty(), !skipping);
      // The skip wraps the preparations of both arithmetics, and both steps
      // then name their entries through the index list.
      EXPECT_EQ(bsgs.selected_prepare == bsgs.unskipped_prepare, !skipping);
      EXPECT_EQ(bsgs.selected_prepare_montgomery == bsgs.unskipped_prepare_montgomery, !skipping);
      if (skipping) {
        EXPECT_EQ(bsgs.selected_step_64, sieve_prime_64_filtered);
        EXPECT_EQ(bsgs.selected_step_montgomery, sieve_prime_64_filtered_montgomery);
      }
      bsgs_teardown(state);
    }
  }
}

// The estimate: without the vector kernels the exact step is never
// slower; with them, the floating-point step wins on long baby-step chains
// and on giant steps over many targets.
TEST(step_arithmetic_estimate, follows_the_vector_kernels_and_the_counts) {
  struct estimate_case {
    const char* name;
    step_arithmetic_plan plan;
    bool exact;
  };
  const estimate_case cases[] = {
      {"no vector kernels, long chains", {4762, 7, 535, false}, true},
      {"no vector kernels, short steps", {65, 13, 4.5, false}, true},
      {"long baby-step chain", {4762, 7, 535, true}, false},
      {"many targets", {3334, 5, 518, true}, false},
      {"one target, short chains", {65, 128, 0.5, true}, true},
      {"short steps over a few targets", {65, 13, 4.5, true}, true},
      {"hardly any prime searched", {57, 55, 0.05, true}, true},
      {"one target, a few hundred baby steps", {400, 10, 1.0, true}, false},
  };
  for (const estimate_case& t : cases) EXPECT_EQ(floating_step_excess_ns(t.plan) > 0, t.exact) << t.name;
}

TEST(bsgs_state, sized_for_the_plan_and_released) {
  engine_fixture engine(2, {{3, 1}, {5, 1}, {7, 1}}, 4, 0, 999);
  sieve_state state, worker;
  bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
  bsgs_prepare_state(engine.plan, engine.tables, engine.options, engine.out, worker);
  for (const sieve_state* s : {&state, &worker}) {
    EXPECT_EQ(s->targets.size(), 12u);
    EXPECT_EQ(s->index_list.size(), 12u);
    EXPECT_GE(s->sequence_constants.size(), 3u);
    EXPECT_EQ(s->inverse_powers.size(), 4u);
    EXPECT_EQ(s->hashtable.element_limit, std::max(engine.plan.bsgs.baby_count, 8u));
  }
  bsgs_teardown(worker);
  bsgs_teardown(state);
  EXPECT_EQ(state.hashtable.slot_count, 0u);
  EXPECT_TRUE(state.targets.empty());
  EXPECT_TRUE(state.inverse_powers.empty());
}

}  // namespace

// The residue of m: on only with the skip (residue_skip never, or
// no_filter, leaves both off), forced either way by residue_of_m; its orders
// hold the skip's and fit the filter's bounds for any Q.
TEST(step_selection, residue_of_m_follows_the_options) {
  using skip = sieve_options::skip_choice;
  const struct {
    skip residue_skip, residue_of_m;
    bool no_filter, on;
  } cases[] = {
      {skip::SKIP_AUTOMATIC, skip::SKIP_ALWAYS, false, true}, {skip::SKIP_ALWAYS, skip::SKIP_ALWAYS, false, true},
      {skip::SKIP_ALWAYS, skip::SKIP_NEVER, false, false},    {skip::SKIP_NEVER, skip::SKIP_ALWAYS, false, false},
      {skip::SKIP_AUTOMATIC, skip::SKIP_ALWAYS, true, false},
  };
  for (const auto& c : cases) {
    engine_fixture engine(2, {{1000, 1}, {1001, -1}}, 12, 0, 2999);
    engine.options.residue_skip = c.residue_skip;
    engine.options.residue_of_m = c.residue_of_m;
    engine.options.no_filter = c.no_filter;
    sieve_state state;
    bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
    const bsgs_plan& bsgs = engine.plan.bsgs;
    EXPECT_EQ(bsgs.residue_of_m, c.on);
    if (c.on) {
      EXPECT_EQ(bsgs.residue_orders, residue_of_m_orders(engine.tables, engine.options));
      EXPECT_NE(bsgs.selected_prepare, bsgs.unskipped_prepare);
    }
    bsgs_teardown(state);
  }
  for (const uint32_t q : {1u, 12u, 720u, 30030u, 5u * 7 * 11 * 13 * 17 * 19}) {
    engine_fixture engine(3, {{2, 1}}, q, 0, 100);
    const std::vector<uint32_t> skip_orders = residue_skip_orders(engine.tables, engine.options);
    const std::vector<uint32_t> orders = residue_of_m_orders(engine.tables, engine.options);
    SCOPED_TRACE(testing::Message() << "Q=" << q);
    uint64_t product = 1;
    for (uint32_t o : orders) product *= o;
    EXPECT_LE(product, UINT32_MAX);
    EXPECT_GE(orders.size(), 5u);
    for (uint32_t s : skip_orders)
      EXPECT_TRUE(std::any_of(orders.begin(), orders.end(), [s](uint32_t o) { return o % s == 0; })) << s;
    const power_residue_filter::sequence_terms seqs[] = {{2, 1}};
    const power_residue_filter::subsequence_terms subs[] = {{0, 0}};
    EXPECT_NO_THROW(power_residue_filter(3, q, seqs, subs, orders));
  }
}

// A run whose 64-bit range holds too few primes to win back the set-up's
// sample of the skip (whose cost grows with the sequences) is not sampled
// and runs without the skip or the residue of m, unless they are forced.
TEST(step_selection, short_range_takes_no_sample_unless_forced) {
  using skip = sieve_options::skip_choice;
  // Five k*2^n-1 over Q = 6, whose skip and residue of m pay on a long range.
  const std::vector<sequence_spec> seqs = {{3, -1}, {5, -1}, {7, -1}, {9, -1}, {11, -1}};
  const struct {
    skip forced;
    uint64_t length;  // of the range from 10^12; 0: no end given
    bool on;
  } cases[] = {
      {skip::SKIP_AUTOMATIC, 0, true},
      {skip::SKIP_AUTOMATIC, 100000, false},  // about 3600 primes
      {skip::SKIP_ALWAYS, 100000, true},
  };
  for (const auto& c : cases) {
    engine_fixture engine(2, seqs, 6, 1, 200000);
    engine.options.pmin = 1000000000000ull;
    engine.options.pmax = c.length == 0 ? 0 : engine.options.pmin + c.length;
    engine.options.residue_skip = c.forced;
    engine.options.residue_of_m = c.forced;
    sieve_state state;
    bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
    const bsgs_plan& bsgs = engine.plan.bsgs;
    SCOPED_TRACE(testing::Message() << "range " << c.length << (c.forced == skip::SKIP_ALWAYS ? " forced" : ""));
    EXPECT_EQ(!bsgs.residue_orders.empty(), c.on);
    EXPECT_EQ(bsgs.residue_of_m, c.on);
    EXPECT_EQ(bsgs.selected_prepare != bsgs.unskipped_prepare, c.on);
    bsgs_teardown(state);
  }
}

// The modulus a search uses divides the filter's (else a residue modulo it
// would name the wrong m) and stays within the cap: every product of the
// orders' prime powers up to 64.
TEST(step_selection, residue_modulus_used_divides_within_the_cap) {
  const uint32_t powers[][4] = {{1, 2, 8, 64}, {1, 3, 9, 27}, {1, 5, 25, 25}, {1, 7, 49, 49},
                                {1, 11, 11, 11}, {1, 13, 13, 13}, {1, 17, 17, 17}, {1, 19, 19, 19}};
  for (uint32_t pick = 0; pick < (1u << 16); ++pick) {
    uint64_t modulus = 1;
    for (uint32_t i = 0; i < 8; ++i) modulus *= powers[i][pick >> (2 * i) & 3];
    if (modulus > UINT32_MAX) continue;
    const auto m = static_cast<uint32_t>(modulus);
    for (const uint32_t cap : {1u, 64u, 256u}) {
      const uint32_t used = residue_of_m_modulus_used(m, cap);
      ASSERT_EQ(m % used, 0u) << m << " cap " << cap;
      ASSERT_LE(used, std::max(cap, 1u));
      if (m <= cap) {
        ASSERT_EQ(used, m);
      }
    }
  }
}

// The sample of a forced skip takes only primes of the run's range: a
// range that holds none (10^12 + 40 .. 10^12 + 60 lies between two
// primes) gives it nothing to thin the pairs by, so the step counts stay
// the unskipped ones, while the same run without an end samples primes
// beyond it and balances its steps for fewer pairs.
TEST(step_selection, sample_takes_no_prime_above_pmax) {
  using skip = sieve_options::skip_choice;
  const std::vector<sequence_spec> seqs = {{3, -1}, {5, -1}, {7, -1}, {9, -1}, {11, -1}};
  for (const uint64_t pmax : {1000000000060ull, 0ull}) {
    engine_fixture engine(2, seqs, 6, 1, 200000);
    engine.options.pmin = 1000000000040ull;
    engine.options.pmax = pmax;
    engine.options.residue_skip = skip::SKIP_ALWAYS;
    engine.options.residue_of_m = skip::SKIP_ALWAYS;
    sieve_state state;
    bsgs_setup(engine.plan, engine.tables, engine.options, engine.out, state);
    const bsgs_plan& bsgs = engine.plan.bsgs;
    SCOPED_TRACE(testing::Message() << "pmax " << pmax);
    EXPECT_TRUE(bsgs.residue_of_m);
    const bool unskipped_counts =
        bsgs.baby_count == bsgs.unskipped_baby_count && bsgs.giant_count == bsgs.unskipped_giant_count;
    EXPECT_EQ(unskipped_counts, pmax != 0);
    bsgs_teardown(state);
  }
}
