// The baby-step giant-step plan of one set-up.
//
// A subsequence's terms k*b^(Q*m + d) + c are divisible by p exactly when
// (b^Q)^m = -c/(k*b^d) (mod p). The steps store baby_count powers of b^Q and
// look up every subsequence's right-hand side once per giant step, so a prime
// costs about baby_count + giant_count * (searched subsequences) products.
// With M values of m that is balanced by giant_count = sqrt(M / (S * g)),
// where S is the subsequence count and g the share of primes an average
// subsequence is searched for (the filter classes). --babystep shifts the
// balance towards baby steps. The power-residue skip (sieve/residue_skip)
// is tried on the first primes of the run and kept when it saves more work
// than it costs, and so, with more orders, is the skip with the residue of
// m, kept when its estimated work is clearly below the better of the
// others; the skip wraps the preparations of both arithmetics, and the
// factor by which it thins the pairs per searched prime then joins g in the
// step counts, while every step hands the solutions of one prime on in the
// order of the unskipped counts. Below 2^51 the step runs the arithmetic
// that sieve/step_arithmetic_choice estimates faster for the plan. The
// hashtable's 15-bit element indexes bound the baby steps to 32767.
//
// The plan is read-only while primes are sieved; everything a prime writes
// lives in a sieve_state, so several workers can share one plan.
#include "sieve/bsgs_setup.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "arith/arith64_vector.hpp"
#include "arith/cpu_features.hpp"
#include "messages/messages.hpp"
#include "sieve/filter_classes.hpp"
#include "sieve/hashtable.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/residue_skip.hpp"
#include "sieve/sample_primes.hpp"
#include "sieve/sieve_steps.hpp"
#include "sieve/step_arithmetic_choice.hpp"
#include "tuning.hpp"

namespace {

template <typename T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// Everything of a state but the hashtable, which needs the step counts;
// the state then reads plan and tables.
void prepare_work_arrays(const sieve_plan& plan, const sequence_tables& tables, sieve_state& state) {
  state.plan = &plan;
  state.tables = &tables;
  const uint32_t subsequences = tables.subsequence_count();
  state.index_list.assign(subsequences, 0);
  state.targets.assign(subsequences, 0);
  // One constant per sequence; every sequence has a subsequence, but the
  // larger of the two counts costs nothing and needs no such promise.
  state.sequence_constants.assign(std::max(subsequences, tables.sequence_count()), 0);
  state.inverse_powers.assign(tables.subseq_q, 0);
  plan.classes.prepare_class_state(state);
  residue_skip_prepare_state(state, plan.bsgs.residue_orders, plan.bsgs.unskipped_prepare,
                             plan.bsgs.unskipped_prepare_montgomery, plan.bsgs.residue_of_m);
}

struct step_counts {
  uint32_t baby, giant, span;
};

// The end of the range a set-up samples: pmax, or where the run will put it
// when none is given yet (pmax 0).
uint64_t sample_end(uint64_t start, uint64_t pmax) {
  if (pmax != 0) return pmax;
  return start + std::min(tuning::default_pmax_span, UINT64_MAX - start);
}

// The counts that balance baby and giant steps for m_values values of m
// when an average subsequence is searched for a share g of the primes.
// With out, the note that the table's bound cut the baby steps short.
step_counts balanced_counts(double m_values, const sequence_tables& tables, const sieve_options& options, double g,
                            uint32_t m_min, const console* out) {
  const double denominator = (static_cast<double>(tables.subsequence_count()) * options.babystep) * g;
  // More giant steps than m values would only repeat work (and could not be
  // stored for a tiny --babystep), so they are capped there.
  double giant = std::min(std::max(1.0, std::sqrt(m_values / denominator)), m_values);
  giant = std::trunc(giant);
  double baby = std::trunc(std::min(m_values, std::ceil(m_values / giant)));

  if (baby > hashtable_max_elements) {
    if (out != nullptr) {
      out->verbose("NOTE: Tolvane was compiled with SHORT_HASHTABLE=1. It may be");
      out->verbose("NOTE: worthwhile compiling with SHORT_HASHTABLE=0 for this job.");
    }
    giant = std::ceil(m_values * (1.0 / hashtable_max_elements));
    baby = std::ceil(m_values / giant);
    // Rounding of the two quotients can leave baby one above the bound.
    while (baby > hashtable_max_elements) {
      giant += 1.0;
      baby = std::ceil(m_values / giant);
    }
  }

  step_counts counts;
  counts.giant = static_cast<uint32_t>(giant);
  counts.baby = static_cast<uint32_t>(baby);
  // Every m_min + offset the steps report must be a 32-bit m. The cut keeps
  // the span at least M, since m_max <= 0xFFFFFFFE.
  const uint64_t span = static_cast<uint64_t>(counts.giant) * counts.baby;
  counts.span = static_cast<uint32_t>(std::min<uint64_t>(span, UINT32_MAX - static_cast<uint64_t>(m_min)));
  return counts;
}

}  // namespace

uint32_t small_prime_limit(const sequence_tables& tables) {
  const uint32_t limit = std::max(tables.base_b, tuning::small_prime_floor);
  if (tables.max_k > 65535 || tables.max_abs_c > 65535) return limit;
  return static_cast<uint32_t>(std::max<uint64_t>({limit, tables.max_k, tables.max_abs_c}));
}

void bsgs_setup(sieve_plan& plan, sequence_tables& tables, const sieve_options& options, const console& out,
                sieve_state& state) {
  bsgs_plan& bsgs = plan.bsgs;
  const double g = plan.classes.assign_filter_classes(tables, plan.filter, options, out);

  const uint32_t limit = small_prime_limit(tables);
  const bool reducing = limit < tables.max_k || limit < tables.max_abs_c;
  const bool filtered = std::any_of(tables.subsequence_table.begin(), tables.subsequence_table.end(),
                                    [](const subsequence& sub) { return sub.filter_code != 0; });
  if (filtered) {
    bsgs.selected_step_64 = sieve_prime_64_filtered;
    bsgs.selected_prepare = reducing ? prepare_filtered_reducing : prepare_filtered_direct;
    bsgs.selected_step_montgomery = sieve_prime_64_filtered_montgomery;
    bsgs.selected_prepare_montgomery =
        reducing ? prepare_filtered_reducing_montgomery : prepare_filtered_direct_montgomery;
  } else {
    bsgs.selected_step_64 = sieve_prime_64;
    bsgs.selected_prepare = reducing ? prepare_reducing : prepare_direct;
    bsgs.selected_step_montgomery = sieve_prime_64_montgomery;
    bsgs.selected_prepare_montgomery = reducing ? prepare_reducing_montgomery : prepare_direct_montgomery;
  }

  const uint32_t q = tables.subseq_q;
  const uint64_t m_last = options.nmax / q;
  const uint64_t m_first = options.nmin / q;
  // nmin <= nmax is checked at start-up; at least one m keeps the sizes sane.
  const double m_values = m_last >= m_first ? static_cast<double>(m_last + 1 - m_first) : 1.0;

  // The skip wraps the preparations of both arithmetics. It is sampled
  // alone (the orders of Q's primes) and with the residue of m (more
  // orders), and runs in the form estimated to do the least work, or as
  // the options force.
  bsgs.residue_orders = residue_skip_orders(tables, options);
  bsgs.unskipped_prepare = bsgs.selected_prepare;
  bsgs.unskipped_prepare_montgomery = bsgs.selected_prepare_montgomery;
  bsgs.residue_of_m = false;
  bsgs.babystep = options.babystep;
  double search_density = 1.0;
  double skip_kept_share = 1.0;
  const std::vector<uint32_t> skip_orders = bsgs.residue_orders;
  const std::vector<uint32_t> residue_orders = residue_of_m_orders(tables, options);
  if (!skip_orders.empty() || !residue_orders.empty()) {
    using choice = sieve_options::skip_choice;
    const double unskipped_giant = std::max(
        1.0, std::sqrt(m_values / (static_cast<double>(tables.subsequence_count()) * options.babystep * g)));
    const double unskipped_baby = std::min(m_values / unskipped_giant, static_cast<double>(hashtable_max_elements));
    // The sample: the first primes of the range the filter passes, fewer
    // for many subsequences (whose estimate needs fewer primes, and each
    // of whose primes costs the sample more), within the range and the
    // walk's budget. It is taken only where the range's primes repay it.
    const uint64_t start = std::max<uint64_t>(options.pmin, static_cast<uint64_t>(limit) + 1);
    const uint32_t wanted = static_cast<uint32_t>(std::clamp<uint64_t>(
        tuning::residue_skip_sample_pairs / std::max<uint64_t>(1, tables.subsequence_count()),
        tuning::residue_skip_sample_primes_min, tuning::residue_skip_sample_primes));
    const uint64_t end = sample_end(start, options.pmax);
    const sampled_primes sample = start <= end ? sample_primes(plan.filter, start, end, wanted,
                                                               tuning::residue_skip_sample_budget_ns)
                                               : sampled_primes{};
    const bool sample_pays =
        sample.range_primes >= tuning::residue_skip_sample_range_share * static_cast<double>(wanted);
    residue_skip_estimate e;
    if (!skip_orders.empty() && (sample_pays || options.residue_skip == choice::SKIP_ALWAYS)) {
      prepare_work_arrays(plan, tables, state);
      e = residue_skip_sample(state, sample.primes, filtered, m_values / unskipped_giant, unskipped_giant);
    }
    const bool skip_on = !skip_orders.empty() && (e.pays() || options.residue_skip == choice::SKIP_ALWAYS);
    bool residue_on = false;
    residue_of_m_estimate r;
    if (!residue_orders.empty() && options.residue_of_m != choice::SKIP_NEVER &&
        (sample_pays || options.residue_of_m == choice::SKIP_ALWAYS)) {
      bsgs.residue_orders = residue_orders;
      bsgs.residue_of_m = true;
      prepare_work_arrays(plan, tables, state);
      r = residue_of_m_sample(state, sample.primes, filtered, unskipped_baby, unskipped_giant, m_values,
                              options.babystep);
      // The skip alone saves e.saved_ns for e.cost_ns; the residue must do
      // clearly better than the better of the two others.
      const double skip_ns = skip_on ? r.plain_ns - e.saved_ns + e.cost_ns : r.plain_ns;
      residue_on = options.residue_of_m == choice::SKIP_ALWAYS ||
                   r.residue_ns < tuning::residue_of_m_margin * std::min(r.plain_ns, skip_ns);
    }
    bsgs.residue_of_m = residue_on;
    bsgs.residue_orders = residue_on ? residue_orders : skip_orders;
    skip_kept_share = residue_on ? r.kept_share : e.kept_share;
    if (skip_on || residue_on) {
      // The skipped step names its entries through index_list.
      bsgs.selected_prepare = residue_skip_prepare(filtered);
      bsgs.selected_step_64 = sieve_prime_64_filtered;
      bsgs.selected_prepare_montgomery = residue_skip_prepare_montgomery(filtered);
      bsgs.selected_step_montgomery = sieve_prime_64_filtered_montgomery;
      // Fewer pairs per searched prime balance with fewer baby steps; the
      // step hands each prime's solutions on in the unskipped counts' order.
      search_density = residue_on ? r.search_density_share : e.search_density_share;
    } else {
      bsgs.residue_orders.clear();
    }
  }

  // The unskipped counts first, quietly; the note on the table's bound is
  // for the counts the steps use.
  const uint32_t m_min = tables.m_min;
  const step_counts unskipped = balanced_counts(m_values, tables, options, g, m_min, nullptr);
  const step_counts used = balanced_counts(m_values, tables, options, g * search_density, m_min, &out);
  bsgs.baby_count = used.baby;
  bsgs.giant_count = used.giant;
  // Both products cover every m; the shorter one is the span of all steps,
  // so that each reports the same solutions.
  bsgs.bsgs_span = std::min(used.span, unskipped.span);
  bsgs.unskipped_baby_count = unskipped.baby;
  bsgs.unskipped_giant_count = unskipped.giant;

  // The primes below 2^51: the exact step where it is estimated faster.
  // Both steps report the same factors in the same order, so the choice,
  // which may depend on the processor, changes no output.
  const double pairs_per_prime = static_cast<double>(tables.subsequence_count()) * g *
                                 (bsgs.residue_orders.empty() ? 1.0 : skip_kept_share);
  bsgs.exact_below_2_51 = exact_step_below_2_51(
      options, {bsgs.baby_count, bsgs.giant_count, pairs_per_prime,
                arith64_path_for(kernel_features(options.scalar_kernels)) == arith64_path::PATH_VECTOR});
  bsgs.step_below_2_51 = bsgs.exact_below_2_51 ? bsgs.selected_step_montgomery : bsgs.selected_step_64;

  print_prime_filter(out, plan.filter.filter_modulus, plan.filter.filter_residues);
  out.verbose("Sieve range is %" PRIu64 " to %" PRIu64 ", using %u baby steps, %u giant steps.",
              static_cast<uint64_t>(q) * m_min,
              static_cast<uint64_t>(q) * (static_cast<uint64_t>(m_min) + bsgs.bsgs_span) - 1, bsgs.baby_count,
              bsgs.giant_count);

  bsgs_prepare_state(plan, tables, options, out, state);
}

void bsgs_prepare_state(const sieve_plan& plan, const sequence_tables& tables, const sieve_options& options,
                        const console& out, sieve_state& state) {
  prepare_work_arrays(plan, tables, state);
  state.kernel_path = arith64_path_for(kernel_features(options.scalar_kernels));
  hashtable_create(state.hashtable, plan.bsgs.baby_count, options.hashtable_density, out);
}

void bsgs_teardown(sieve_state& state) {
  hashtable_destroy(state.hashtable);
  release(state.index_list);
  release(state.targets);
  release(state.sequence_constants);
  release(state.inverse_powers);
  release(state.held);
  residue_skip_release(state);
}
