// The power-residue skip: the orders, the wrapped preparation and the share
// of pairs it leaves.
#include "sieve/residue_skip.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_steps.hpp"
#include "sieve/step_arithmetic.hpp"
#include "tuning.hpp"

namespace {

std::vector<power_residue_filter::sequence_terms> sequence_terms_now(const sequence_tables& tables) {
  std::vector<power_residue_filter::sequence_terms> seqs;
  seqs.reserve(tables.sequence_table.size());
  for (const candidate_sequence& s : tables.sequence_table) seqs.push_back({s.k, s.c});
  return seqs;
}

std::vector<power_residue_filter::subsequence_terms> subsequence_terms_now(const sequence_tables& tables) {
  std::vector<power_residue_filter::subsequence_terms> subs;
  subs.reserve(tables.subsequence_table.size());
  for (const subsequence& s : tables.subsequence_table) subs.push_back({s.seq, s.d});
  return subs;
}

// Removals during the run move entries of both tables, and each removal
// shortens at least one of them (a subsequence that leaves, or a sequence
// that leaves and renumbers the rest): the filter is renumbered when either
// size has changed since it was last numbered.
void follow_tables(sieve_state::residue_skip_state& skip, const sequence_tables& tables) {
  const auto seqs = sequence_terms_now(tables);
  const auto subs = subsequence_terms_now(tables);
  if (!skip.filter->renumber(seqs, subs))
    skip.filter.emplace(tables.base_b, tables.subseq_q, seqs, subs, skip.orders);
  skip.subsequences = tables.subsequence_count();
  skip.sequences = tables.sequence_count();
}

// The test for few targets: with s the product over the primes r of the
// orders of the r-part of gcd(Q, p - 1), G = b^Q is an s-th power, so a
// target with a solution is one too: t^((p-1)/s) = 1. One power per target
// instead of one per base and the discrete logarithms of the filter; it
// leaves out only what the components dividing Q leave out. Fills keep and
// returns false when no r applies (everything kept).
template <typename Arithmetic>
bool direct_test(sieve_state& state, const Arithmetic& arith, uint64_t p, uint32_t count) {
  const sieve_state::residue_skip_state& skip = state.residue_skip;
  uint64_t s = 1;
  for (size_t i = 0; i < skip.q_primes.size(); ++i) {
    const uint32_t r = skip.q_primes[i];
    uint64_t rest = p - 1;
    for (uint32_t n = 1; n < skip.q_parts[i] && rest % r == 0; n *= r) rest /= r, s *= r;
  }
  if (s == 1) return false;
  uint64_t* powers = state.residue_skip.powers.data();
  arith.pow_many(powers, state.targets.data(), (p - 1) / s, count);
  uint8_t* keep = state.residue_skip.keep.data();
  const uint64_t one = arith.one();
  for (uint32_t i = 0; i < count; ++i) keep[i] = powers[i] == one;
  return true;
}

// Drops the entries of the count active ones whose keep byte is 0, in
// order. listed: index_list already names them; otherwise entry i is
// subsequence i. The arithmetic is set up for p in the state.
template <typename Arithmetic>
uint32_t skip_unsolvable(sieve_state& state, uint64_t p, uint32_t count, bool listed) {
  const Arithmetic arith(state, p);
  uint32_t* list = state.index_list.data();
  if (!listed)
    for (uint32_t i = 0; i < count; ++i) list[i] = i;
  sieve_state::residue_skip_state& skip = state.residue_skip;
  const sequence_tables& tables = *state.tables;
  if (skip.subsequences != tables.subsequence_count() || skip.sequences != tables.sequence_count())
    follow_tables(skip, tables);
  uint64_t* targets = state.targets.data();
  if (skip.residue_of_m) {
    // The residues of m come from the filter's characters only.
    const power_residue_filter::decision d = skip.filter->decide_compacting(
        arith, list, count, targets, skip.m_residue.data(), tuning::residue_of_m_modulus_cap);
    skip.m_modulus = d.m_modulus;
    return d.kept;
  }
  if (count >= skip.filter->base_count()) return skip.filter->decide_compacting(arith, list, count, targets).kept;
  if (!direct_test(state, arith, p, count)) return count;
  const uint8_t* keep = skip.keep.data();
  uint32_t a = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Branch-free: a skip is a coin toss.
    list[a] = list[i];
    targets[a] = targets[i];
    a += keep[i];
  }
  return a;
}

// The entries of the count listed (index_list, their targets not yet
// formed) that the filter leaves, then their targets: where the filter
// decides (always with the residue of m, else for at least as many entries
// as it has bases), the entries it leaves out never get a target. The
// direct test needs the targets of all.
uint32_t skip_then_target(sieve_state& state, uint64_t p, uint32_t count) {
  sieve_state::residue_skip_state& skip = state.residue_skip;
  const sequence_tables& tables = *state.tables;
  if (skip.subsequences != tables.subsequence_count() || skip.sequences != tables.sequence_count())
    follow_tables(skip, tables);
  if (!skip.residue_of_m && count < skip.filter->base_count()) {
    prepare_listed_targets(state, p, count);
    return skip_unsolvable<floating_arithmetic>(state, p, count, true);
  }
  const floating_arithmetic arith(state, p);
  uint32_t* list = state.index_list.data();
  // The targets array only rides along as the compaction's payload: the
  // targets are formed after it.
  uint64_t* scratch = state.targets.data();
  const power_residue_filter::decision d =
      skip.residue_of_m ? skip.filter->decide_compacting(arith, list, count, scratch, skip.m_residue.data(),
                                                         tuning::residue_of_m_modulus_cap)
                        : skip.filter->decide_compacting(arith, list, count, scratch);
  if (skip.residue_of_m) skip.m_modulus = d.m_modulus;
  prepare_listed_targets(state, p, d.kept);
  return d.kept;
}

template <typename Arithmetic, bool listed>
uint32_t prepare_skipping(sieve_state& state, uint64_t p) {
  sieve_state::residue_skip_state& skip = state.residue_skip;
  skip.m_modulus = 1;
  if constexpr (std::is_same_v<Arithmetic, floating_arithmetic> && listed) {
    if (skip.unskipped_listing != nullptr) {
      const uint32_t count = skip.unskipped_listing(state, p);
      if (count != listing_unavailable) return count == 0 ? 0 : skip_then_target(state, p, count);
    }
  }
  const uint32_t count = std::is_same_v<Arithmetic, floating_arithmetic> ? skip.unskipped_prepare(state, p)
                                                                         : skip.unskipped_prepare_montgomery(state, p);
  if (count == 0) return 0;
  return skip_unsolvable<Arithmetic>(state, p, count, listed);
}

// The cost in ns of powers independent powers of one prime with exponents
// of bits bits: they run in vector lanes, 8 or 16 at a time, or from 17 on
// (with 12 bits or more) by windows, at a cost per power; a single one
// waits on each of its products.
double power_cost(double powers, double bits) {
  if (powers == 0) return 0.0;
  if (powers == 1) return bits * tuning::residue_skip_single_power_bit_ns;
  if (powers <= 8) return bits * tuning::residue_skip_power_block_bit_ns;
  if (powers >= 17 && bits >= 12) return bits * powers * tuning::residue_skip_power_lane_bit_ns;
  return bits * tuning::residue_skip_power_block_bit_ns * std::ceil(powers / 16);
}

// The filter's cost on one prime as its last decision left it (for count
// entries): the power per base, when several components apply one more of
// s/n per component, the discrete logarithms per base and component, the
// work per sequence and per entry.
double filter_cost(const power_residue_filter& filter, uint64_t p, double count, double sequences) {
  const uint32_t components = filter.component_count();
  if (components == 0) return 0.0;
  const double bases = std::max(1.0, static_cast<double>(filter.base_count()));
  double cost = power_cost(bases, std::bit_width(p)) + tuning::residue_skip_pair_ns * count +
                tuning::residue_skip_sequence_ns * sequences + tuning::residue_skip_component_ns * bases * components;
  if (components > 1) {
    uint64_t s = 1;
    for (uint32_t i = 0; i < components; ++i) s *= filter.component_n(i);
    for (uint32_t i = 0; i < components; ++i) cost += power_cost(bases, std::bit_width(s / filter.component_n(i)));
  }
  return cost;
}

// The sample of the set-up: for each of the sampled primes, the unskipped
// preparation in the exact arithmetic, then visit(p, count) where it leaves
// count > 0 entries.
template <typename Visit>
void for_each_sample_prime(sieve_state& state, std::span<const uint64_t> primes, Visit visit) {
  for (const uint64_t p : primes) {
    montgomery_arithmetic::set_up(state, p);
    const uint32_t count = state.residue_skip.unskipped_prepare_montgomery(state, p);
    if (count != 0) visit(p, count);
  }
}

}  // namespace

std::vector<uint32_t> residue_skip_orders(const sequence_tables& tables, const sieve_options& options) {
  std::vector<uint32_t> orders;
  if (options.no_filter || options.residue_skip == sieve_options::skip_choice::SKIP_NEVER) return orders;
  uint32_t q = tables.subseq_q;
  for (uint32_t r : {2u, 3u, 5u, 7u, 11u, 13u}) {
    uint32_t part = 1;
    while (q % r == 0) q /= r, part *= r;
    if (part == 1 || (r == 2 && part == 2)) continue;
    uint32_t order = part * r;
    while (order > 64) order /= r;
    orders.push_back(order);
  }
  return orders;
}

void residue_skip_prepare_state(sieve_state& state, const std::vector<uint32_t>& orders,
                                residue_skip_prepare_function unskipped,
                                residue_skip_prepare_function unskipped_montgomery, bool residue_of_m) {
  sieve_state::residue_skip_state& skip = state.residue_skip;
  skip.filter.reset();
  skip.unskipped_prepare = unskipped;
  skip.unskipped_prepare_montgomery = unskipped_montgomery;
  skip.unskipped_listing = listing_of(unskipped);
  skip.m_modulus = 1;
  skip.residue_of_m = residue_of_m && !orders.empty();
  if (orders.empty()) {
    std::vector<uint8_t>().swap(skip.keep);
    std::vector<uint32_t>().swap(skip.m_residue);
    return;
  }
  const sequence_tables& tables = *state.tables;
  skip.orders = orders;
  skip.filter.emplace(tables.base_b, tables.subseq_q, sequence_terms_now(tables), subsequence_terms_now(tables),
                      orders);
  skip.keep.assign(tables.subsequence_table.size(), 0);
  skip.powers.assign(tables.subsequence_table.size(), 0);
  if (skip.residue_of_m)
    skip.m_residue.assign(tables.subsequence_table.size(), 0);
  else
    std::vector<uint32_t>().swap(skip.m_residue);
  skip.q_primes.clear();
  skip.q_parts.clear();
  for (uint32_t order : orders) {
    uint32_t r = 2;
    while (order % r != 0) ++r;
    uint32_t part = 1, q = tables.subseq_q;
    while (q % r == 0) q /= r, part *= r;
    skip.q_primes.push_back(r);
    skip.q_parts.push_back(part);
  }
  skip.subsequences = tables.subsequence_count();
  skip.sequences = tables.sequence_count();
}

std::vector<uint32_t> residue_of_m_orders(const sequence_tables& tables, const sieve_options& options) {
  if (options.no_filter || options.residue_skip == sieve_options::skip_choice::SKIP_NEVER ||
      options.residue_of_m == sieve_options::skip_choice::SKIP_NEVER)
    return {};
  // Per prime r the larger of the skip's order and the default; the orders
  // of the skip come first (they may not be dropped).
  std::vector<uint32_t> orders = residue_skip_orders(tables, options);
  auto prime_of = [](uint32_t order) {
    uint32_t r = 2;
    while (order % r != 0) ++r;
    return r;
  };
  for (uint32_t order : {64u, 27u, 5u, 7u, 11u, 13u, 17u, 19u}) {
    const uint32_t r = prime_of(order);
    auto it = std::find_if(orders.begin(), orders.end(), [&](uint32_t o) { return prime_of(o) == r; });
    if (it == orders.end())
      orders.push_back(order);
    else
      *it = std::max(*it, order);
  }
  // The filter's bound on the product: the largest primes not dividing Q
  // go first.
  auto product = [&] {
    uint64_t x = 1;
    for (uint32_t o : orders) x *= o;
    return x;
  };
  while (product() > UINT32_MAX) {
    size_t drop = orders.size();
    for (size_t i = 0; i < orders.size(); ++i)
      if (tables.subseq_q % prime_of(orders[i]) != 0 && (drop == orders.size() || orders[i] > orders[drop])) drop = i;
    if (drop == orders.size()) break;
    orders.erase(orders.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  return orders;
}

uint32_t residue_of_m_modulus_used(uint32_t modulus, uint32_t cap) {
  if (modulus <= cap) return modulus;
  uint32_t used = 1;
  for (uint32_t r : {19u, 17u, 13u, 11u, 7u, 5u, 3u, 2u})
    for (; modulus % r == 0; modulus /= r)
      if (used * r <= cap) used *= r;
  return used;
}

void residue_skip_release(sieve_state& state) { state.residue_skip = {}; }

residue_skip_prepare_function residue_skip_prepare(bool listed) {
  return listed ? prepare_skipping<floating_arithmetic, true> : prepare_skipping<floating_arithmetic, false>;
}

residue_skip_prepare_function residue_skip_prepare_montgomery(bool listed) {
  return listed ? prepare_skipping<montgomery_arithmetic, true> : prepare_skipping<montgomery_arithmetic, false>;
}

residue_skip_estimate residue_skip_sample(sieve_state& state, std::span<const uint64_t> sample, bool listed,
                                          double baby, double giant) {
  const sieve_state::residue_skip_state& skip = state.residue_skip;
  const double bases = skip.filter->base_count();
  const double sequences = state.tables->sequence_count();
  double active = 0, kept = 0, searched = 0, searched_after = 0, cost = 0;
  const double primes = static_cast<double>(sample.size());
  for_each_sample_prime(state, sample, [&](uint64_t p, uint32_t count) {
    active += count;
    ++searched;
    uint32_t components = 0;
    for (uint32_t r : skip.q_primes) components += (p - 1) % r == 0;
    const uint32_t left = skip_unsolvable<montgomery_arithmetic>(state, p, count, listed);
    // Few entries take the direct test, one power per target; else the
    // filter decides.
    if (components != 0)
      cost += count < bases ? power_cost(count, std::bit_width(p)) + tuning::residue_skip_pair_ns * count
                            : filter_cost(*skip.filter, p, count, sequences);
    kept += left;
    searched_after += left != 0;
  });
  residue_skip_estimate e;
  if (primes == 0 || active == 0) return e;
  e.kept_share = kept / active;
  if (kept != 0) e.search_density_share = (kept / searched_after) / (active / searched);
  e.saved_ns = ((searched - searched_after) * (baby * tuning::residue_skip_baby_ns + tuning::residue_skip_search_ns) +
                (active - kept) * giant * tuning::residue_skip_giant_ns) /
               primes;
  e.cost_ns = cost / primes;
  return e;
}

residue_of_m_estimate residue_of_m_sample(sieve_state& state, std::span<const uint64_t> sample, bool listed,
                                          double baby, double giant, double span, double babystep) {
  sieve_state::residue_skip_state& skip = state.residue_skip;
  const double sequences = state.tables->sequence_count();
  // A search of entries pairs over values m, balanced as the step does.
  auto search_cost = [&](double entries, double values) {
    const double b = std::clamp(std::ceil(std::sqrt(values * entries * babystep)), 1.0, std::max(1.0, baby));
    return b * tuning::residue_skip_baby_ns + entries * std::ceil(values / b) * tuning::residue_skip_giant_ns +
           tuning::residue_skip_search_ns;
  };
  double plain = 0, work = 0, active = 0, kept = 0, searched = 0, searched_after = 0;
  const double primes = static_cast<double>(sample.size());
  for_each_sample_prime(state, sample, [&](uint64_t p, uint32_t count) {
    active += count;
    ++searched;
    plain += baby * tuning::residue_skip_baby_ns + count * giant * tuning::residue_skip_giant_ns +
             tuning::residue_skip_search_ns;
    const uint32_t left = skip_unsolvable<montgomery_arithmetic>(state, p, count, listed);
    // The filter (the residue takes every component, also those that
    // leave no pair out).
    work += filter_cost(*skip.filter, p, count, sequences);
    kept += left;
    searched_after += left != 0;
    if (left == 0) return;
    const uint32_t used = residue_of_m_modulus_used(skip.m_modulus, tuning::residue_of_m_modulus_cap);
    work += search_cost(left, std::ceil(span / used));
    if (used > 1) work += tuning::residue_of_m_search_ns + tuning::residue_of_m_shift_ns * left;
  });
  residue_of_m_estimate e;
  if (primes == 0 || active == 0) return e;
  e.kept_share = kept / active;
  if (kept != 0) e.search_density_share = (kept / searched_after) / (active / searched);
  e.plain_ns = plain / primes;
  e.residue_ns = work / primes;
  return e;
}
