// The sieve driver. After the set-up it settles the prime range, builds the
// prime table once for the final pmax and runs two phases: the primes up to
// the small-prime limit with 32-bit arithmetic, then every larger prime with
// the 64-bit step the set-up chose. The 64-bit phase is run in two parts
// when its range crosses 2^51: the step the set-up chose for the primes up
// to max_sieve_prime, the last prime below 2^51 (floating point, or the
// exact one where it is estimated faster), then the exact Montgomery step
// from 2^51 to pmax (which may be as large as 2^64 - 1). A new sieve
// starts with base b^1; once the small primes have thinned it, the
// survivors are split again so that the 64-bit phase, where nearly all the
// time goes, runs with the best b^Q.
// Orderly ends other than pmax (signals, the stop rate, no sequence left)
// go through report_stopped from the event handling, which then unwinds the
// prime loop to here with the reason.
//
// With --threads above 1 the 64-bit phase runs on that many workers, with
// results applied in prime order so that the run is indistinguishable from
// one thread; the small-prime phase stays on the main thread, as it is
// short and each of its primes learns the order of b^Q for itself.

#include "run/sieve_driver.hpp"

#include <algorithm>
#include <cinttypes>

#include "arith/arith64.hpp"
#include "arith/cpu_features.hpp"
#include "settings/sieve_options.hpp"
#include "messages/messages.hpp"
#include "run/events.hpp"
#include "run/status_reports.hpp"
#include "sequences/table_removals.hpp"
#include "sequences/subsequence_split.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/parallel_sieve.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"
#include "tuning.hpp"

namespace {

// The 64-bit phase over low..high with one step, on the main thread or on
// workers; truncating for the floating-point step, not for the
// exact one.
void sieve_64_bit_range(sieve_run& run, uint64_t low, uint64_t high, sieve_step step, sieve_state& state,
                        uint32_t workers, bool truncating) {
  sieve_plan& plan = run.plan;
  prime_loop loop = event_loop(run, step, state);
  loop.truncating_step = truncating;
  if (workers > 1) {
    parallel_sieve_run(plan, run.sequences, run.options, run.out, low, high, loop, workers);
  } else {
    plan.primes.run(low, high, loop, plan.filter.filter_modulus, plan.filter.filter_residues);
  }
}

// Releases the prime table and the set-up however the phases end.
struct phase_cleanup {
  sieve_plan& plan;
  sieve_state& state;
  ~phase_cleanup() {
    plan.primes.release();
    bsgs_teardown(state);
  }
};

void sieve_range(sieve_run& run, sieve_state& state) {
  sieve_options& options = run.options;
  sieve_plan& plan = run.plan;
  const prime_filter& filter = plan.filter;
  state.sink = run_factor_sink;
  state.sink_context = &run;
  sequence_tables& sequences = run.sequences;
  const console& out = run.out;
  const uint32_t workers = resolve_thread_count(options.threads);
  out.verbose("Sieving with %u thread%s.", workers, workers == 1 ? "" : "s");
  bsgs_setup(plan, sequences, options, out, state);

  if (options.pmin < 3) options.pmin = 3;
  if (options.pmax == 0) {
    // Held at 2^64 - 1 rather than wrapped past it.
    options.pmax = options.pmin + std::min(tuning::default_pmax_span, UINT64_MAX - options.pmin);
  }

  plan.primes.init(options.pmax, kernel_features(options.scalar_kernels));
  report_started(run);

  const uint64_t small_end = std::min<uint64_t>(small_prime_limit(sequences), options.pmax);
  uint64_t next = options.pmin;
  if (options.pmin <= small_end) {
    out.verbose("Beginning small sieve at p=%" PRIu64 ".", options.pmin);
    plan.primes.run(options.pmin, small_end, event_loop(run, sieve_small_prime, state), filter.filter_modulus,
                    filter.filter_residues);
    next = small_end + 1;
    if (sequences.subseq_q == 1 && next < options.pmax) {
      bsgs_teardown(state);
      make_subsequences(sequences, options, out, false);
      // A sequence whose last term went at the final small prime has no
      // subsequence now; it must leave the table before the set-up.
      if (!remove_sequences_without_subsequences(sequences, out)) {
        const bool saved = report_stopped(run, "all candidate sequences were eliminated", next);
        throw run_stopped{{stop_reason::STOP_ALL_ELIMINATED, saved}};
      }
      bsgs_setup(plan, sequences, options, out, state);
    }
  }
  if (next <= options.pmax) {
    out.verbose("Beginning 64 bit sieve at p=%" PRIu64 ".", next);
    // No prime lies between max_sieve_prime and 2^51.
    constexpr uint64_t montgomery_start = 1ull << 51;
    static_assert(max_sieve_prime < montgomery_start);
    if (next < montgomery_start) {
      sieve_64_bit_range(run, next, std::min(options.pmax, montgomery_start - 1), plan.bsgs.step_below_2_51, state,
                         workers, !plan.bsgs.exact_below_2_51);
      next = montgomery_start;
      if (next <= options.pmax) out.verbose("Switching to exact 64 bit arithmetic at p=%" PRIu64 ".", next);
    }
    if (next <= options.pmax) sieve_64_bit_range(run, next, options.pmax, plan.bsgs.selected_step_montgomery, state, workers,
                                                   false);
  }
}

}  // namespace

run_end run_sieve(sieve_run& run) {
  sieve_state state;
  {
    const phase_cleanup cleanup{run.plan, state};
    try {
      sieve_range(run, state);
    } catch (const run_stopped& stop) {
      return stop.end;
    }
  }
  // The last primes may have emptied a subsequence with no prime left to act
  // on the event; the final files must not list a sequence with no terms,
  // which could not be read back into an existing sieve.
  const uint64_t pmax = run.options.pmax;
  if (run.events.take_event(EVENT_EMPTY_SUBSEQUENCE) && !remove_empty_subsequences(run.sequences, run.out))
    return {stop_reason::STOP_ALL_ELIMINATED, report_stopped(run, "all candidate sequences were eliminated", pmax)};
  return {stop_reason::STOP_PMAX_REACHED, report_stopped(run, "--pmax was reached", pmax)};
}
