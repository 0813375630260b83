// One call of each sieve step on fixed set-ups: the 64-bit step on
// 1396*5^n-1 (n 1000..100000) split with a forced Q, at primes above 10^12
// and on both sides of 2^51 (floating-point below, exact above), and the
// small-prime step at primes below the small-prime limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <type_traits>
#include <vector>

#include "bench_kernels.hpp"
#include "arith/arith64.hpp"
#include "arith/arith64_vector.hpp"
#include "settings/sieve_options.hpp"
#include "files/input_reader.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_tables.hpp"
#include "sequences/subsequence_split.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/power_residue_filter.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/residue_skip.hpp"
#include "sieve/step_arithmetic.hpp"
#include "sieve/step_counts.hpp"
#include "tuning.hpp"
#include "run/events.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"

namespace {

void count_sink(sieve_state& state, uint32_t, uint32_t, uint64_t) {
  ++*static_cast<uint64_t*>(state.sink_context);
}

// Odd numbers tried as primes: the step's cost does not depend on primality
// except for the rare hits, so a fixed list of primes keeps runs comparable.
std::vector<uint64_t> primes_above(uint64_t start, size_t count) {
  std::vector<uint64_t> out;
  for (uint64_t q = start | 1; out.size() < count; q += 2) {
    bool prime = true;
    for (uint64_t d = 3; d * d <= q; d += 2)
      if (q % d == 0) { prime = false; break; }
    if (prime) out.push_back(q);
  }
  return out;
}

struct step_fixture {
  sieve_options options;
  const console out{options};
  sequence_tables tables;
  sieve_plan plan;
  sieve_state state;
  uint64_t hits = 0;
  explicit step_fixture(uint32_t force_q) {
    options.verbosity = 0;
    options.scalar_kernels = bench_scalar_forced();
    options.nmin = 1000;
    options.nmax = 100000;
    tables.parse_sequence("1396*5^n-1", "command line");
    check_sequences(tables, options, out);
    if (force_q > 1) {
      options.force_base = force_q;
      make_subsequences(tables, options, out, false);
    }
    state.sink = count_sink;
    state.sink_context = &hits;
    bsgs_setup(plan, tables, options, out, state);
  }
  ~step_fixture() { bsgs_teardown(state); }
};

void BM_sieve_prime_64(benchmark::State& st) {
  step_fixture f(static_cast<uint32_t>(st.range(0)));
  static const auto primes = primes_above(1000000000000ull, 256);
  size_t i = 0;
  for (auto _ : st) {
    f.plan.bsgs.selected_step_64(f.state, primes[i]);
    i = (i + 1) & 255;
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["baby"] = f.plan.bsgs.baby_count;
  st.counters["giant"] = f.plan.bsgs.giant_count;
  st.counters["subsequences"] = f.tables.subsequence_count();
}
BENCHMARK(BM_sieve_prime_64)->Arg(1)->Arg(6)->Arg(48);

void collect_prime(sieve_state&, uint64_t q);
std::vector<uint64_t>& collected_primes();

// The primes of [low, low + 10^5] from the prime source.
std::vector<uint64_t> primes_of_window(uint64_t low) {
  sieve_run run;
  run.options.verbosity = 0;
  sieve_state scratch;
  prime_source source;
  source.init(low + 100000, bench_kernel_features());
  source.run(low, low + 100000, event_loop(run, collect_prime, scratch), 0, bit_array{});
  source.release();
  std::vector<uint64_t> primes;
  primes.swap(collected_primes());
  primes.resize(256);
  return primes;
}

// The same set-ups on both sides of 2^51, where the driver changes the step.
// range(1) is the window: 0 the primes just below 2^51, 1 those just above,
// 2 those above 2^62, 3 those above 10^12; range(2) the arithmetic: 0 the
// floating-point step (windows 0 and 3 only), 1 the exact one, which is
// right on every window and so is measured below 2^51 as well.
void BM_sieve_prime_64_at_2_51(benchmark::State& st) {
  step_fixture f(static_cast<uint32_t>(st.range(0)));
  static const std::vector<uint64_t> windows[] = {primes_of_window((1ull << 51) - 100001),
                                                  primes_of_window(1ull << 51), primes_of_window(1ull << 62),
                                                  primes_of_window(1000000000000ull)};
  const std::vector<uint64_t>& primes = windows[st.range(1)];
  const bsgs_plan& bsgs = f.plan.bsgs;
  const sieve_step step = st.range(2) == 0 ? bsgs.selected_step_64 : bsgs.selected_step_montgomery;
  size_t i = 0;
  for (auto _ : st) {
    step(f.state, primes[i]);
    i = (i + 1) & 255;
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_sieve_prime_64_at_2_51)
    ->ArgNames({"Q", "window", "exact"})
    ->ArgsProduct({{1, 6, 48}, {0, 3}, {0, 1}})
    ->ArgsProduct({{1, 6, 48}, {1, 2}, {1}});

void BM_sieve_small_prime(benchmark::State& st) {
  step_fixture f(1);
  static const auto primes = primes_above(3, 300);
  size_t i = 0;
  for (auto _ : st) {
    sieve_small_prime(f.state, primes[i]);
    i = (i + 1) % primes.size();
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_sieve_small_prime);

}  // namespace

// The set-up of a workload's sieve file, as a run from the window's low end
// makes it (TOLVANE_BENCH_SIEVE names the file, TOLVANE_BENCH_LOW the low
// end, default 10^12): the whole 64-bit step per prime, and its preparation
// alone (the selected preparation and, when some subsequence is active, the
// three powers G = b^Q, h = G^m_min and b^(-Q*baby_count) and the table
// clear), which is the fixed per-prime term of the workload script's cost
// model. Only primes the prime filter accepts are used, as in a run; the
// counters give the share accepted, the mean number of active subsequences
// and the share of primes searched at all.
namespace {

uint64_t workload_low() {
  const char* low = std::getenv("TOLVANE_BENCH_LOW");
  return low ? std::strtoull(low, nullptr, 10) : 1000000000000ull;
}

std::vector<uint64_t>& collected_primes() {
  static std::vector<uint64_t> primes;
  return primes;
}
void collect_prime(sieve_state&, uint64_t q) { collected_primes().push_back(q); }

struct workload_fixture {
  sieve_run run;
  sieve_options& options = run.options;
  sequence_tables& tables = run.sequences;
  sieve_plan& plan = run.plan;
  sieve_state state;
  uint64_t hits = 0;
  std::vector<uint64_t> primes;  // accepted by the prime filter
  double accepted_share = 0;
  explicit workload_fixture(const char* path) {
    options.verbosity = 0;
    options.scalar_kernels = bench_scalar_forced();
    options.pmin = workload_low();
    file_context files = run.files();
    if (!read_sieve_file(files, path)) std::abort();
    check_sequences(tables, options, run.out);
    state.sink = count_sink;
    state.sink_context = &hits;
    bsgs_setup(plan, tables, options, run.out, state);
    // The odd primes of [low, low + 10^5], from the prime source.
    prime_source source;
    source.init(options.pmin + 100000, bench_kernel_features());
    source.run(options.pmin, options.pmin + 100000, event_loop(run, collect_prime, state), 0, bit_array{});
    source.release();
    std::vector<uint64_t> all;
    all.swap(collected_primes());
    for (uint64_t p : all)
      if (prime_filter_accepts(p, plan.filter.filter_modulus, plan.filter.filter_residues)) primes.push_back(p);
    accepted_share = static_cast<double>(primes.size()) / static_cast<double>(all.size());
    if (primes.empty()) std::abort();
  }
  ~workload_fixture() { bsgs_teardown(state); }
};

void BM_workload_step(benchmark::State& st, const char* path) {
  workload_fixture f(path);
  size_t i = 0;
  // The step the driver gives the window's primes.
  const bsgs_plan& bsgs = f.plan.bsgs;
  const sieve_step step = f.primes.front() > max_sieve_prime ? bsgs.selected_step_montgomery : bsgs.step_below_2_51;
  for (auto _ : st) {
    step(f.state, f.primes[i]);
    if (++i == f.primes.size()) i = 0;
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["baby"] = f.plan.bsgs.baby_count;
  st.counters["giant"] = f.plan.bsgs.giant_count;
  st.counters["subsequences"] = f.tables.subsequence_count();
}

void BM_workload_prepare(benchmark::State& st, const char* path) {
  workload_fixture f(path);
  if (f.primes.front() > max_sieve_prime) {
    st.SkipWithError("the preparation alone is measured below 2^51 only");
    return;
  }
  size_t i = 0;
  uint64_t sink = 0;
  double active = 0, searched = 0;
  for (auto _ : st) {
    const uint64_t p = f.primes[i];
    if (++i == f.primes.size()) i = 0;
    const truncating_mode_scope mode;
    f.state.recip_p = reciprocal64(p);
    const uint32_t count = f.plan.bsgs.selected_prepare(f.state, p);
    active += count;
    if (count == 0) continue;
    searched += 1;
    const uint64_t G = powmod64(f.tables.base_b, f.tables.subseq_q, p, f.state.recip_p);
    const uint64_t h = powmod64(G, f.tables.m_min, p, f.state.recip_p);
    const uint64_t mu = powmod64(f.state.inverse_base_q, f.plan.bsgs.baby_count, p, f.state.recip_p);
    // The clear after a prime's baby steps: the table holds baby_count
    // elements then, and a clear resets no more than it was given.
    f.state.hashtable.filled = std::min(f.plan.bsgs.baby_count, f.state.hashtable.element_limit);
    f.state.hashtable.clear();
    sink += count + h + mu;
    benchmark::DoNotOptimize(sink);
  }
  const double n = static_cast<double>(st.iterations());
  st.SetItemsProcessed(st.iterations());
  st.counters["accepted"] = f.accepted_share;
  st.counters["active"] = active / n;
  st.counters["searched"] = searched / n;
}

// The power-residue filter's decision per prime on the workload's set-up,
// over the subsequences the filter classes leave active, as the filtered
// step would call it. Argument 0: orders 3, 4, 5, 7, 8, 9, skips only; 1:
// the same with the residues of m; 2: skips only, with the orders 8, 9, 5, 7
// only for the primes 2, 3, 5, 7 that divide Q (G is then always an r-th
// power residue, so these are the orders that skip); 3: the orders and the
// modulus cap of the skip with the residue of m, with the residues; 4: the
// plan's own orders, with the residues and the cap when the plan takes the
// residue of m (skipped when the plan runs no skip); 5: the same with each
// list cut to its first entry, the filter's cost per prime (4 less 5 over
// the entries past the first is its cost per entry). The active lists of
// 256 primes are made first, out of the timing. The counters give the
// share of active subsequences kept.
void BM_workload_power_residue(benchmark::State& st, const char* path) {
  workload_fixture f(path);
  std::vector<power_residue_filter::sequence_terms> seqs;
  for (const candidate_sequence& s : f.tables.sequence_table) seqs.push_back({s.k, s.c});
  std::vector<power_residue_filter::subsequence_terms> subs;
  for (const subsequence& s : f.tables.subsequence_table) subs.push_back({s.seq, s.d});
  std::vector<uint32_t> orders = {3, 4, 5, 7, 8, 9};
  if (st.range(0) == 2) {
    orders.clear();
    for (uint32_t r : {8u, 9u, 5u, 7u})
      if (f.tables.subseq_q % (r == 8 ? 2 : r == 9 ? 3 : r) == 0) orders.push_back(r);
  }
  if (st.range(0) == 3) orders = residue_of_m_orders(f.tables, f.options);
  const bool plans = st.range(0) >= 4;
  if (plans) {
    orders = f.plan.bsgs.residue_orders;
    if (orders.empty()) {
      st.SkipWithError("the plan runs no power-residue skip");
      return;
    }
  }
  if (orders.empty()) orders.push_back(2);
  power_residue_filter filter(f.tables.base_b, f.tables.subseq_q, seqs, subs, orders);
  const bsgs_plan& bsgs = f.plan.bsgs;
  const bool filtered = bsgs.selected_step_64 == sieve_prime_64_filtered;
  const size_t primes = std::min<size_t>(256, f.primes.size());
  std::vector<std::vector<uint32_t>> active(primes);
  for (size_t i = 0; i < primes; ++i) {
    const truncating_mode_scope mode;
    f.state.recip_p = reciprocal64(f.primes[i]);
    const uint32_t count = bsgs.unskipped_prepare(f.state, f.primes[i]);
    const uint32_t taken = st.range(0) == 5 ? std::min(count, 1u) : count;
    for (uint32_t j = 0; j < taken; ++j) active[i].push_back(filtered ? f.state.index_list[j] : j);
  }
  std::vector<uint8_t> keep(subs.size());
  std::vector<uint32_t> residues(subs.size());
  const bool with_residues = st.range(0) == 1 || st.range(0) == 3 || (plans && bsgs.residue_of_m);
  const uint32_t cap = st.range(0) == 3 || (plans && bsgs.residue_of_m) ? tuning::residue_of_m_modulus_cap : 0;
  size_t i = 0;
  double kept = 0, listed = 0;
  for (auto _ : st) {
    const uint64_t p = f.primes[i];
    const std::vector<uint32_t>& list = active[i];
    if (++i == primes) i = 0;
    if (list.empty()) continue;  // the step would not call it
    const truncating_mode_scope mode;
    kept += filter
                .decide_listed(floating_arithmetic(p, reciprocal64(p), bench_kernel_path()), list.data(),
                               static_cast<uint32_t>(list.size()), keep.data(),
                               with_residues ? residues.data() : nullptr, cap)
                .kept;
    listed += static_cast<double>(list.size());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["kept"] = listed > 0 ? kept / listed : 0.0;
  st.counters["listed"] = listed / static_cast<double>(st.iterations());
  st.counters["bases"] = filter.base_count();
  st.counters["orders"] = static_cast<double>(orders.size());
}

// What the 64-bit step does per prime on a workload's set-up, counted for
// the workload script's cost model: the run's own preparation (with the
// power-residue skip when the plan has it) on every accepted prime of the
// fixture, and then the search's work by the step's own rule for its counts
// (step_counts.hpp), without running the search. The step itself is not
// touched. Per search: baby + 1 chain elements (the last only compared) and
// baby insertions (a baby step that cycles, which ends the insertions
// early, is not followed: for primes of 10^12 and more an order of G within
// a few thousand is rare), one look-up per entry after the baby steps and
// one per entry and giant step after the first, and the giant-step products
// as the step forms them: per entry and giant step for lanes or more
// entries, else a block of chains * entries products per block of chains
// giant steps. Each prime is then run through the real step, whose table
// tells how many baby elements it inserted: the share of searches where
// that is the count's baby is a counter of its own.
struct step_work {
  double primes = 0;           // accepted primes counted
  double searched = 0;         // primes the step searches
  double listed = 0;           // entries the classes admit, before the skip
  double filter_primes = 0;    // primes the skip's filter decides
  double filter_pairs = 0;     // the entries it decides on
  double direct_primes = 0;    // primes the direct test of few entries powers
  double direct_pairs = 0;     // its powers, one per entry
  double pairs = 0;            // entries searched
  double residue_searched = 0; // primes searched under the residue of m
  double shifts = 0;           // the residue search's shift products
  double chain = 0;            // baby chain elements formed
  double baby = 0;             // baby elements inserted
  double giant_products = 0;   // giant-step products
  double giant_calls = 0;      // the batched giant-step passes over them
  double lookups = 0;          // table look-ups
  double baby_agrees = 0;      // searches whose baby count the step's table confirms
  bool exact = false;          // the Montgomery step
  std::vector<uint8_t> searches;  // per prime of the fixture
  double per_prime(double x) const { return primes > 0 ? x / primes : 0.0; }
  uint32_t mean_baby() const { return static_cast<uint32_t>(std::max(1.0, baby / std::max(1.0, searched) + 0.5)); }
  uint32_t mean_direct() const {
    return static_cast<uint32_t>(std::max(1.0, direct_pairs / std::max(1.0, direct_primes) + 0.5));
  }
  uint32_t giant_width() const {
    return static_cast<uint32_t>(std::max(1.0, giant_products / std::max(1.0, giant_calls) + 0.5));
  }
};

bool runs_exact(const workload_fixture& f) {
  return f.primes.front() > max_sieve_prime || f.plan.bsgs.exact_below_2_51;
}

template <typename Arithmetic>
step_work count_step_work(workload_fixture& f) {
  constexpr bool floating = std::is_same_v<Arithmetic, floating_arithmetic>;
  constexpr uint32_t lanes = tuning::step_64_lanes;
  const bsgs_plan& bsgs = f.plan.bsgs;
  sieve_state& state = f.state;
  const sieve_state::residue_skip_state& skip = state.residue_skip;
  const sieve_step step = floating ? bsgs.selected_step_64 : bsgs.selected_step_montgomery;
  const bool filtered = step == sieve_prime_64_filtered || step == sieve_prime_64_filtered_montgomery;
  const bool skipping = !bsgs.residue_orders.empty();
  const prepare_function unskipped = floating ? bsgs.unskipped_prepare : bsgs.unskipped_prepare_montgomery;
  const prepare_function selected = floating ? bsgs.selected_prepare : bsgs.selected_prepare_montgomery;
  const uint64_t span = bsgs.bsgs_span;
  step_work w;
  w.exact = !floating;
  for (const uint64_t p : f.primes) {
    const typename Arithmetic::mode_scope mode;
    Arithmetic::set_up(state, p);
    w.primes += 1;
    uint32_t count = 0;
    if (skipping) {
      const uint32_t listed = unskipped(state, p);
      count = selected(state, p);
      if (listed != 0) {
        w.listed += listed;
        if (skip.residue_of_m || listed >= skip.filter->base_count()) {
          w.filter_primes += 1;
          w.filter_pairs += listed;
        } else {
          // The direct test powers every target when some r applies.
          uint64_t s = 1;
          for (size_t i = 0; i < skip.q_primes.size(); ++i) {
            uint64_t rest = p - 1;
            for (uint32_t n = 1; n < skip.q_parts[i] && rest % skip.q_primes[i] == 0; n *= skip.q_primes[i])
              rest /= skip.q_primes[i], s *= skip.q_primes[i];
          }
          if (s != 1) {
            w.direct_primes += 1;
            w.direct_pairs += listed;
          }
        }
      }
    } else {
      count = selected(state, p);
    }
    const bool searches = !filtered || count != 0;
    w.searches.push_back(searches);
    if (!searches) continue;
    w.searched += 1;
    w.pairs += count;
    step_counts counts = filtered ? counts_for_prime(bsgs, span, count, span) : counts_of(bsgs);
    if (filtered && skip.m_modulus > 1) {
      const uint32_t used = residue_of_m_modulus_used(skip.m_modulus, tuning::residue_of_m_modulus_cap);
      if (used > 1) {
        w.residue_searched += 1;
        counts = counts_for_prime(bsgs, (span + used - 1) / used, count, span);
        const uint32_t first_residue = f.tables.m_min % used;
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t r = skip.m_residue[i] % used;
          const uint32_t o = r >= first_residue ? r - first_residue : r + used - first_residue;
          w.shifts += o >= 16 ? 2 : 1;
        }
      }
    }
    // The real step on the same prime: the table it leaves holds the baby
    // elements it inserted last, which the counts must give (a cycling G
    // or the rare table of G's own powers for held solutions aside).
    step(state, p);
    w.baby_agrees += state.hashtable.filled == counts.baby;
    w.chain += counts.baby + 1;
    w.baby += counts.baby;
    w.lookups += count;
    if (counts.giant >= 2) {
      const double steps = counts.giant - 1;
      w.lookups += steps * count;
      if (count >= lanes) {
        w.giant_products += steps * count;
        w.giant_calls += steps;
      } else {
        const uint32_t chains = (lanes + count - 1) / count;
        const double blocks = std::ceil(steps / chains);
        w.giant_products += blocks * chains * count;
        w.giant_calls += blocks;
      }
    }
  }
  return w;
}

step_work count_step_work(workload_fixture& f) {
  return runs_exact(f) ? count_step_work<montgomery_arithmetic>(f) : count_step_work<floating_arithmetic>(f);
}

// The counts, per accepted prime (one pass over the fixture's primes).
void BM_workload_counts(benchmark::State& st, const char* path) {
  workload_fixture f(path);
  step_work w;
  for (auto _ : st) w = count_step_work(f);
  st.counters["accepted"] = f.accepted_share;
  st.counters["exact"] = w.exact;
  st.counters["table"] = f.state.hashtable.element_limit;
  for (const auto& [name, value] :
       {std::pair{"searched", w.searched}, {"listed", w.listed}, {"filter_primes", w.filter_primes},
        {"filter_pairs", w.filter_pairs}, {"direct_primes", w.direct_primes}, {"direct_pairs", w.direct_pairs},
        {"pairs", w.pairs}, {"residue_searched", w.residue_searched}, {"shifts", w.shifts}, {"chain", w.chain},
        {"baby", w.baby}, {"giant_products", w.giant_products}, {"lookups", w.lookups}})
    st.counters[name] = w.per_prime(value);
  st.counters["mean_baby"] = w.mean_baby();
  st.counters["baby_agrees"] = w.searched > 0 ? w.baby_agrees / w.searched : 1.0;
  st.counters["giant_width"] = w.giant_width();
}

// The unit costs of the step's pieces on the workload's own table and first
// prime, at the sizes the counts give (the mean baby count of a search, the
// mean width of a giant-step pass), per element: range(0) 0 the baby chain
// (below 2^51 baby_chain64 of mean_baby + 1 elements; for the exact step
// the Montgomery products of its rounds of lanes chains), 1 the insertion
// of mean_baby elements after the clear (insert_stored_until; the exact
// step's insert per element), 2 the giant-step products over giant_width
// targets (giant_step64; the exact step's product loop), 3 the look-ups
// (mostly misses) in the table filled with mean_baby elements, 4 the direct
// test's powers, per target, as many together as a prime it decides has on
// average, with an exponent (p - 1)/4.
void BM_workload_unit(benchmark::State& st, const char* path) {
  workload_fixture f(path);
  const step_work w = count_step_work(f);
  const uint64_t p = f.primes.front();
  bsgs_hashtable& table = f.state.hashtable;
  const uint32_t baby = std::min(w.mean_baby(), table.element_limit - 1);
  const uint32_t width = w.giant_width();
  std::mt19937_64 rng(5);
  auto residue = [&] { return rng() % p; };
  const truncating_mode_scope mode;
  const double recip = reciprocal64(p);
  const montgomery64 m(p);
  const uint64_t G = residue(), h = residue(), mu = residue();
  // The table's values as the chain leaves them, and its slots filled.
  if (!w.exact) baby_chain64(bench_kernel_path(), table.values.data(), baby + 1, h, G, p, recip);
  table.values[table.element_limit] = bsgs_hashtable::sentinel;
  if (w.exact)  // the floating chain is exact below 2^51 only; any residues do
    for (uint32_t e = 0; e <= baby; ++e) table.values[e] = residue();
  std::vector<uint64_t> stored(table.values.begin(), table.values.begin() + baby);
  table.clear();
  table.insert_stored_until(baby, h);
  int64_t items = 0;
  switch (st.range(0)) {
    case 0:
      if (!w.exact) {
        for (auto _ : st) {
          baby_chain64(bench_kernel_path(), table.values.data(), baby + 1, h, G, p, recip);
          benchmark::ClobberMemory();
        }
        table.values[table.element_limit] = bsgs_hashtable::sentinel;
        items = baby + 1;
      } else {
        constexpr uint32_t lanes = tuning::step_64_lanes;
        uint64_t x[lanes];
        for (uint32_t c = 0; c < lanes; ++c) x[c] = residue();
        const uint32_t rounds = (baby + lanes) / lanes;
        for (auto _ : st) {
          for (uint32_t r = 0; r < rounds; ++r)
            for (uint32_t c = 0; c < lanes; ++c) x[c] = mulmod64(x[c], G, m);
          benchmark::DoNotOptimize(x);
        }
        items = static_cast<int64_t>(rounds) * lanes;
      }
      break;
    case 1:
      for (auto _ : st) {
        table.clear();
        if (!w.exact) {
          table.insert_stored_until(baby, h);
        } else {
          for (uint32_t e = 0; e < baby; ++e) {
            if (stored[e] == h && e != 0) break;
            table.insert(stored[e], e);
          }
        }
        benchmark::ClobberMemory();
      }
      items = baby;
      break;
    case 2: {
      std::vector<uint64_t> targets(width);
      for (uint64_t& t : targets) t = residue();
      for (auto _ : st) {
        if (!w.exact) {
          giant_step64(bench_kernel_path(), targets.data(), width, mu, p, recip);
        } else {
          for (uint64_t& t : targets) t = mulmod64(t, mu, m);
        }
        benchmark::ClobberMemory();
      }
      items = width;
      break;
    }
    case 4: {
      const uint32_t n = w.mean_direct();
      std::vector<uint64_t> bases(n), powers(n);
      for (uint64_t& x : bases) x = residue();
      const uint64_t exponent = (p - 1) / 4;
      for (auto _ : st) {
        if (!w.exact)
          floating_arithmetic(p, recip, bench_kernel_path()).pow_many(powers.data(), bases.data(), exponent, n);
        else
          montgomery_arithmetic(m).pow_many(powers.data(), bases.data(), exponent, n);
        benchmark::ClobberMemory();
      }
      items = n;
      break;
    }
    default: {
      std::vector<uint64_t> probes(4096);
      for (uint64_t& x : probes) x = residue();
      const bsgs_hashtable_view view(table);
      uint64_t found = 0;
      for (auto _ : st) {
        for (const uint64_t x : probes) found += view.lookup(x) != hashtable_none;
        benchmark::DoNotOptimize(found);
      }
      items = static_cast<int64_t>(probes.size());
    }
  }
  st.SetItemsProcessed(st.iterations() * items);
  st.counters["baby"] = baby;
  st.counters["width"] = width;
  st.counters["direct"] = w.mean_direct();
}

// The preparation of the run's arithmetic without the skip's filter (the
// unskipped preparation, which forms the targets of every entry the classes
// admit) and, for a prime the step searches, its three powers (b^Q, G^m_min
// and b^(-Q*baby)): the cost model's per-prime term besides the filter,
// whose own costs BM_workload_power_residue/4 and /5 give. The table's
// clear is in BM_workload_unit/1.
template <typename Arithmetic>
void prepare_unskipped(benchmark::State& st, workload_fixture& f, const std::vector<uint8_t>& searches) {
  constexpr bool floating = std::is_same_v<Arithmetic, floating_arithmetic>;
  const bsgs_plan& bsgs = f.plan.bsgs;
  const prepare_function prepare = floating ? bsgs.unskipped_prepare : bsgs.unskipped_prepare_montgomery;
  size_t i = 0;
  uint64_t sink = 0;
  for (auto _ : st) {
    const uint64_t p = f.primes[i];
    const bool search = searches[i] != 0;
    if (++i == f.primes.size()) i = 0;
    const typename Arithmetic::mode_scope mode;
    Arithmetic::set_up(f.state, p);
    sink += prepare(f.state, p);
    if (search) {
      const Arithmetic arith(f.state, p);
      const uint64_t beta = arith.of_small(f.tables.base_b);
      const uint64_t G = arith.pow(beta, f.tables.subseq_q);
      sink += arith.pow(G, f.tables.m_min) + arith.pow(f.state.inverse_base_q, bsgs.baby_count);
    }
    benchmark::DoNotOptimize(sink);
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_workload_prepare_unskipped(benchmark::State& st, const char* path) {
  workload_fixture f(path);
  const step_work w = count_step_work(f);
  if (w.exact)
    prepare_unskipped<montgomery_arithmetic>(st, f, w.searches);
  else
    prepare_unskipped<floating_arithmetic>(st, f, w.searches);
}

const bool workload_registered = [] {
  const char* path = std::getenv("TOLVANE_BENCH_SIEVE");
  if (!path) return false;
  benchmark::RegisterBenchmark("BM_workload_step", BM_workload_step, path);
  benchmark::RegisterBenchmark("BM_workload_prepare", BM_workload_prepare, path);
  benchmark::RegisterBenchmark("BM_workload_power_residue", BM_workload_power_residue, path)
      ->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5);
  benchmark::RegisterBenchmark("BM_workload_counts", BM_workload_counts, path)->Iterations(1);
  benchmark::RegisterBenchmark("BM_workload_unit", BM_workload_unit, path)->DenseRange(0, 4);
  benchmark::RegisterBenchmark("BM_workload_prepare_unskipped", BM_workload_prepare_unskipped, path);
  return true;
}();

}  // namespace
