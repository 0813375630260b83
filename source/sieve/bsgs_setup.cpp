// The baby-step giant-step plan of one set-up.
//
// A subsequence's terms k*b^(Q*m + d) + c are divisible by p exactly when
// (b^Q)^m = -c/(k*b^d) (mod p). The steps store baby_count powers of b^Q and
// look up every subsequence's right-hand side once per giant step, so a prime
// costs about baby_count + giant_count * (searched subsequences) products.
// With M values of m that is balanced by giant_count = sqrt(M / (S * g)),
// where S is the subsequence count and g the share of primes an average
// subsequence is searched for (the filter classes). --babystep shifts the
// balance towards baby steps. The hashtable's 15-bit element indexes bound
// the baby steps to 32767.
//
// The plan is read-only while primes are sieved; everything a prime writes
// lives in a sieve_state, so several workers can share one plan.
#include "sieve/bsgs_setup.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "settings/sieve_options.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "sieve/filter_classes.hpp"
#include "sieve/hashtable.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/sieve_steps.hpp"
#include "tuning.hpp"

bsgs_plan bsgs;

namespace {

template <typename T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

uint32_t small_prime_limit() {
  const uint32_t limit = std::max(base_b, tuning::small_prime_floor);
  if (max_k > 65535 || max_abs_c > 65535) return limit;
  return static_cast<uint32_t>(std::max<uint64_t>({limit, max_k, max_abs_c}));
}

void bsgs_setup(sieve_state& state) {
  const double g = assign_filter_classes();

  const uint32_t q = subseq_q;
  const uint64_t m_last = options.nmax / q;
  const uint64_t m_first = options.nmin / q;
  // nmin <= nmax is checked at start-up; at least one m keeps the sizes sane.
  const double m_values = m_last >= m_first ? static_cast<double>(m_last + 1 - m_first) : 1.0;

  const double denominator = (static_cast<double>(subsequence_count()) * options.babystep) * g;
  // More giant steps than m values would only repeat work (and could not be
  // stored for a tiny --babystep), so they are capped there.
  double giant = std::min(std::max(1.0, std::sqrt(m_values / denominator)), m_values);
  giant = std::trunc(giant);
  double baby = std::trunc(std::min(m_values, std::ceil(m_values / giant)));

  if (baby > hashtable_max_elements) {
    print_verbose("NOTE: Tolvane was compiled with SHORT_HASHTABLE=1. It may be");
    print_verbose("NOTE: worthwhile compiling with SHORT_HASHTABLE=0 for this job.");
    giant = std::ceil(m_values * (1.0 / hashtable_max_elements));
    baby = std::ceil(m_values / giant);
    // Rounding of the two quotients can leave baby one above the bound.
    while (baby > hashtable_max_elements) {
      giant += 1.0;
      baby = std::ceil(m_values / giant);
    }
  }

  bsgs.giant_count = static_cast<uint32_t>(giant);
  bsgs.baby_count = static_cast<uint32_t>(baby);
  // Every m_min + offset the steps report must be a 32-bit m. The cut keeps
  // the span at least M, since m_max <= 0xFFFFFFFE.
  const uint64_t span = static_cast<uint64_t>(bsgs.giant_count) * bsgs.baby_count;
  bsgs.bsgs_span = static_cast<uint32_t>(std::min<uint64_t>(span, UINT32_MAX - static_cast<uint64_t>(m_min)));

  print_prime_filter(filter_modulus, filter_residues);
  print_verbose("Sieve range is %" PRIu64 " to %" PRIu64 ", using %u baby steps, %u giant steps.",
                static_cast<uint64_t>(q) * m_min,
                static_cast<uint64_t>(q) * (static_cast<uint64_t>(m_min) + bsgs.bsgs_span) - 1, bsgs.baby_count,
                bsgs.giant_count);

  const uint32_t limit = small_prime_limit();
  const bool reducing = limit < max_k || limit < max_abs_c;
  const bool filtered = std::any_of(subsequence_table.begin(), subsequence_table.end(),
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

  bsgs_prepare_state(state);
}

void bsgs_prepare_state(sieve_state& state) {
  const uint32_t subsequences = subsequence_count();
  state.index_list.assign(subsequences, 0);
  state.targets.assign(subsequences, 0);
  // One constant per sequence; every sequence has a subsequence, but the
  // larger of the two counts costs nothing and needs no such promise.
  state.sequence_constants.assign(std::max(subsequences, sequence_count()), 0);
  state.inverse_powers.assign(subseq_q, 0);
  prepare_class_state(state);
  hashtable_create(state.hashtable, bsgs.baby_count);
}

void bsgs_teardown(sieve_state& state) {
  hashtable_destroy(state.hashtable);
  release(state.index_list);
  release(state.targets);
  release(state.sequence_constants);
  release(state.inverse_powers);
}
