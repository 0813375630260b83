// One call of each sieve step on fixed set-ups: the 64-bit step on
// 1396*5^n-1 (n 1000..100000) split with a forced Q, at primes above 10^12
// and on both sides of 2^51 (floating-point below, exact above), and the
// small-prime step at primes below the small-prime limit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "arith/arith64.hpp"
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
  source.init(low + 100000);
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
    options.pmin = workload_low();
    file_context files = run.files();
    if (!read_sieve_file(files, path)) std::abort();
    check_sequences(tables, options, run.out);
    state.sink = count_sink;
    state.sink_context = &hits;
    bsgs_setup(plan, tables, options, run.out, state);
    // The odd primes of [low, low + 10^5], from the prime source.
    prime_source source;
    source.init(options.pmin + 100000);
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
  const sieve_step step = f.primes.front() > max_sieve_prime ? bsgs.selected_step_montgomery : bsgs.selected_step_64;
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
// modulus cap of the skip with the residue of m, with the residues. The active lists of 256 primes are made first, out
// of the timing. The counters give the share of active subsequences kept.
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
    for (uint32_t j = 0; j < count; ++j) active[i].push_back(filtered ? f.state.index_list[j] : j);
  }
  std::vector<uint8_t> keep(subs.size());
  std::vector<uint32_t> residues(subs.size());
  const bool with_residues = st.range(0) == 1 || st.range(0) == 3;
  const uint32_t cap = st.range(0) == 3 ? tuning::residue_of_m_modulus_cap : 0;
  size_t i = 0;
  double kept = 0, listed = 0;
  for (auto _ : st) {
    const uint64_t p = f.primes[i];
    const std::vector<uint32_t>& list = active[i];
    if (++i == primes) i = 0;
    if (list.empty()) continue;  // the step would not call it
    const truncating_mode_scope mode;
    kept += filter
                .decide_listed(floating_arithmetic(p, reciprocal64(p)), list.data(), static_cast<uint32_t>(list.size()),
                               keep.data(), with_residues ? residues.data() : nullptr, cap)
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

const bool workload_registered = [] {
  const char* path = std::getenv("TOLVANE_BENCH_SIEVE");
  if (!path) return false;
  benchmark::RegisterBenchmark("BM_workload_step", BM_workload_step, path);
  benchmark::RegisterBenchmark("BM_workload_prepare", BM_workload_prepare, path);
  benchmark::RegisterBenchmark("BM_workload_power_residue", BM_workload_power_residue, path)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
  return true;
}();

}  // namespace
