// Counts what the power-residue filter would do on a workload: on the set-up
// of a sieve file and the primes of a window (those the prime filter
// passes), how often r | p - 1, how often G = b^Q is then an r-th power
// residue, how many of the (prime, active subsequence) pairs the filter
// classes leave would be skipped, by each r alone and by all together, and
// what the residue of m modulo the smooth part (Pohlig-Hellman) would leave
// of the m range. It turns the counts into the step's cost model (unit costs
// in ns from the command line, by default those of docs/PERFORMANCE.md).
//
// usage: power_residue_count SIEVE_FILE LOW [PRIMES [MULMOD INSERT LOOKUP]]
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "bench_kernels.hpp"
#include "arith/arith64.hpp"
#include "files/input_reader.hpp"
#include "run/events.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/power_residue_filter.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_plan.hpp"
#include "run/sieve_run.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"

namespace {

std::vector<uint64_t> collected;
void collect(sieve_state&, uint64_t q) { collected.push_back(q); }
void no_sink(sieve_state&, uint32_t, uint32_t, uint64_t) {}

const uint32_t single_orders[] = {3, 4, 5, 7, 8, 9};
const std::vector<uint32_t> all_orders = {3, 4, 5, 7, 8, 9};

struct tally {
  uint64_t primes_divisible = 0;  // r | p - 1
  uint64_t residue_G = 0;         // and G^((p-1)/r) = 1
  uint64_t pairs_skipped = 0;     // active pairs the filter with {r} skips
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4 && argc != 7) {
    std::fprintf(stderr, "usage: %s SIEVE_FILE LOW [PRIMES [MULMOD INSERT LOOKUP]]\n", argv[0]);
    return 1;
  }
  sieve_run run;
  sieve_options& options = run.options;
  sequence_tables& tables = run.sequences;
  const bsgs_plan& bsgs = run.plan.bsgs;
  const prime_filter& filter = run.plan.filter;
  options.verbosity = 0;
  options.scalar_kernels = bench_scalar_forced();
  options.pmin = std::strtoull(argv[2], nullptr, 10);
  const uint64_t wanted = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 200000;
  file_context files = run.files();
  if (!read_sieve_file(files, argv[1])) return 1;
  check_sequences(tables, options, run.out);
  sieve_state state;
  state.sink = no_sink;
  bsgs_setup(run.plan, tables, options, run.out, state);
  // The preparation the power-residue skip of the plan wraps (or the
  // selected one when the plan does not skip): the pairs before any skip.
  const prepare_function prepare = bsgs.unskipped_prepare ? bsgs.unskipped_prepare : bsgs.selected_prepare;
  const bool filtered = prepare == prepare_filtered_direct || prepare == prepare_filtered_reducing;

  // The primes of the window the prime filter passes.
  std::vector<uint64_t> primes;
  for (uint64_t low = options.pmin; primes.size() < wanted; low += 10000000) {
    prime_source source;
    source.init(low + 10000000, bench_kernel_features());
    source.run(low, low + 10000000, event_loop(run, collect, state), 0, bit_array{});
    source.release();
    for (uint64_t p : collected)
      if (primes.size() < wanted && prime_filter_accepts(p, filter.filter_modulus, filter.filter_residues))
        primes.push_back(p);
    collected.clear();
  }

  std::vector<power_residue_filter::sequence_terms> seqs;
  for (const candidate_sequence& s : tables.sequence_table) seqs.push_back({s.k, s.c});
  std::vector<power_residue_filter::subsequence_terms> subs;
  for (const subsequence& s : tables.subsequence_table) subs.push_back({s.seq, s.d});
  power_residue_filter together(tables.base_b, tables.subseq_q, seqs, subs, all_orders);
  std::vector<power_residue_filter> alone;
  for (uint32_t r : single_orders) alone.emplace_back(tables.base_b, tables.subseq_q, seqs, subs, std::vector<uint32_t>{r});

  const uint32_t count = tables.subsequence_count();
  const double mulmod = argc == 7 ? std::atof(argv[4]) : 1.19;
  const double insert = argc == 7 ? std::atof(argv[5]) : (bsgs.baby_count < 1000 ? 2.25 : 1.56);
  const double lookup = argc == 7 ? std::atof(argv[6]) : (bsgs.baby_count < 1000 ? 0.97 : 1.18);
  const double baby_cost = mulmod + insert, giant_cost = mulmod + lookup;
  const double span = bsgs.bsgs_span;

  std::vector<uint8_t> keep(count), keep_alone(count), active(count);
  std::vector<uint32_t> residue(count);
  tally tallies[std::size(single_orders)];
  uint64_t active_pairs = 0, kept_pairs = 0, searched = 0, searched_after = 0;
  double cost_now = 0, cost_skip = 0, balanced_now = 0, balanced_skip = 0, balanced_ph = 0, range_left = 0;
  std::map<uint32_t, uint64_t> moduli;  // m_modulus over the primes still searched
  uint64_t bases_paid = 0;

  for (uint64_t p : primes) {
    const truncating_mode_scope mode;
    state.recip_p = reciprocal64(p);
    const double recip = state.recip_p;
    const uint32_t n_active = prepare(state, p);
    std::fill(active.begin(), active.end(), 0);
    for (uint32_t i = 0; i < n_active; ++i) active[filtered ? state.index_list[i] : i] = 1;
    active_pairs += n_active;
    searched += n_active > 0;

    const power_residue_filter::decision dec =
        together.decide(p, recip, bench_kernel_path(), keep.data(), residue.data());
    uint32_t kept = 0;
    for (uint32_t j = 0; j < count; ++j) kept += active[j] && keep[j];
    kept_pairs += kept;
    searched_after += kept > 0;
    if (dec.m_modulus > 1 || kept < count) bases_paid += together.base_count();

    const uint64_t G = powmod64(tables.base_b % p, tables.subseq_q, p, recip);
    for (size_t o = 0; o < std::size(single_orders); ++o) {
      const uint32_t r = single_orders[o];
      if ((p - 1) % r != 0) continue;
      ++tallies[o].primes_divisible;
      tallies[o].residue_G += powmod64(G, (p - 1) / r, p, recip) == 1;
      alone[o].decide(p, recip, bench_kernel_path(), keep_alone.data());
      for (uint32_t j = 0; j < count; ++j) tallies[o].pairs_skipped += active[j] && !keep_alone[j];
    }

    if (n_active) cost_now += bsgs.baby_count * baby_cost + bsgs.giant_count * n_active * giant_cost;
    if (kept) cost_skip += bsgs.baby_count * baby_cost + bsgs.giant_count * kept * giant_cost;
    // Baby and giant steps balanced for this prime's count and range: the
    // cost 2*sqrt(baby_cost * giant_cost * count * range), plus one product
    // per kept subsequence for the offset G^(-m0) of the residue class.
    balanced_now += 2 * std::sqrt(baby_cost * giant_cost * n_active * span);
    balanced_skip += 2 * std::sqrt(baby_cost * giant_cost * kept * span);
    if (kept) {
      ++moduli[dec.m_modulus];
      range_left += 1.0 / dec.m_modulus;
      balanced_ph += 2 * std::sqrt(baby_cost * giant_cost * kept * span / dec.m_modulus) +
                     (dec.m_modulus > 1 ? kept * mulmod : 0);
    }
  }

  const double n = static_cast<double>(primes.size());
  std::printf("set-up: b %u, Q %u, %u sequences, %u subsequences, baby %u, giant %u, span %u, %s\n", tables.base_b,
              tables.subseq_q, tables.sequence_count(), count, bsgs.baby_count, bsgs.giant_count, bsgs.bsgs_span,
              filtered ? "filter classes" : "no filter classes");
  std::printf("primes: %zu from %" PRIu64 " to %" PRIu64 " (passed by the prime filter)\n", primes.size(),
              primes.front(), primes.back());
  std::printf("bases: %u (one power x^((p-1)/s) each per prime with some n)\n", together.base_count());
  std::printf("\n| r | r divides p-1 | G an r-th power residue (of those) | active pairs skipped by r alone |\n");
  std::printf("|---|---|---|---|\n");
  for (size_t o = 0; o < std::size(single_orders); ++o) {
    const tally& t = tallies[o];
    std::printf("| %u | %.3f | %.3f | %.3f |\n", single_orders[o], t.primes_divisible / n,
                t.primes_divisible ? static_cast<double>(t.residue_G) / t.primes_divisible : 0.0,
                active_pairs ? static_cast<double>(t.pairs_skipped) / active_pairs : 0.0);
  }
  std::printf("\norders 3 4 5 7 8 9 together:\n");
  std::printf("  active pairs per prime: %.1f -> kept %.1f (%.3f of them skipped)\n", active_pairs / n,
              kept_pairs / n, active_pairs ? 1.0 - static_cast<double>(kept_pairs) / active_pairs : 0.0);
  std::printf("  primes searched: %.3f -> %.3f\n", searched / n, searched_after / n);
  std::printf("  bases powered per prime: %.1f\n", bases_paid / n);
  std::printf("  m range left by the residue of m (mean over searched primes): %.3f\n",
              searched_after ? range_left / searched_after : 1.0);
  std::printf("  m_modulus over the searched primes:");
  for (auto [m, c] : moduli) std::printf(" %u:%.3f", m, static_cast<double>(c) / searched_after);
  std::printf("\nmodel per prime (mulmod %.2f, insert %.2f, lookup %.2f ns), step work only:\n", mulmod, insert,
              lookup);
  std::printf("  fixed plan: now %.1f ns, with the skip %.1f ns (ratio %.3f)\n", cost_now / n, cost_skip / n,
              cost_now > 0 ? cost_skip / cost_now : 1.0);
  std::printf("  balanced per prime: now %.1f ns, skip %.1f ns (%.3f), skip + residue of m %.1f ns (%.3f)\n",
              balanced_now / n, balanced_skip / n, balanced_skip / balanced_now, balanced_ph / n,
              balanced_ph / balanced_now);
  bsgs_teardown(state);
  return 0;
}
