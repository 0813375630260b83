// The 64-bit sieve steps: primes above the small-prime limit, up to 2^64 - 1.
//
// The discrete logarithms G^m = t_j (mod p), G = b^Q, are solved as in the
// small-prime step, but without learning the order from the giant steps: a
// large prime rarely gives a subsequence two solutions in the span, so every
// subsequence is simply looked up in every giant step and every hit is
// reported. Only when the baby steps themselves cycle (the order of G is at
// most baby_count) are the solutions listed by stepping with the order.
//
// The steps are templates over the arithmetic (step_arithmetic.hpp). Below
// 2^51 every product is the double-precision quotient estimate of arith64,
// which is exact only under rounding toward zero: the whole body, including
// the factor sink, runs in that mode, and recip_p is computed inside it. A
// multiplier used many times in a row is scaled by recip_p once. From 2^51
// on, the products are montgomery64's, exact in integer instructions, and the
// residues (the table's keys, the targets, G, h and mu) are all in
// Montgomery form, which the comparisons and look-ups do not notice.
//
// One modular product waits about six times as long for its result as the
// multiplier units need to start the next, so a loop in which each product
// depends on the one before runs far below what the hardware can do. Both
// halves are therefore arranged as several independent chains, formed by
// the batched kernels of arith64_vector below 2^51 (AVX2 lanes when the
// processor has them, else their scalar twins, with the same residues as
// floating_arithmetic's products), and by plain loops of the same shape
// over the Montgomery products above it:
// - the baby steps h*G^i are formed as interleaved chains (below 2^51 all
//   of them first, as 16 chains; above, round by round) and enter the
//   table with indexes 0, 1, 2, ... in order; the first
//   return to h ends the insertion exactly where one chain would have
//   ended it;
// - the giant steps over 8 or more subsequences are already independent from
//   one subsequence to the next; with fewer, each subsequence runs several
//   chains, one per giant step of a block, stepped by mu^chains, and the
//   block's targets are then looked up in the order giant step by giant
//   step, subsequence by subsequence.
// A residue is one number in 0..p-1 however it was reached, so the hits, and
// the order in which they are reported, are those of the plain loops.
//
// The filtered step searches, per prime, only the subsequences whose filter
// class admits it; the preparation lists them with their subsequence index.
//
// The filtered step (and so the power-residue skip) runs each prime's
// search with a baby count balanced for that prime's entries (at most the
// plan's, the table's capacity), in general other counts than the plan's
// unskipped ones, which are balanced for the average prime. Their
// solutions are the same, but the giant steps cut the span at other offsets,
// and a G whose order lies between the two baby counts cycles only in one
// of them; so the step holds a prime's solutions back and hands them on
// sorted by the unskipped step's key.
//
// With the residue of m, the skip's filter also tells, for a prime, a
// modulus M and per entry the residue of m of all its solutions; the search
// then runs over the powers of H = G^M, with a baby count balanced per prime
// for the entries left and span / M values (search_residue). Its solutions
// are always held and handed on in the unskipped order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <type_traits>

#include "arith/arith64.hpp"
#include "arith/arith64_vector.hpp"
#include "sequences/sequence_tables.hpp"
#include "sieve/residue_skip.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"
#include "sieve/step_counts.hpp"
#include "sieve/step_arithmetic.hpp"
#include "tuning.hpp"

namespace {

constexpr uint32_t lanes = tuning::step_64_lanes;

// The batched kernels of arith64_vector form floating_arithmetic's products
// (the same bits as its mul); the Montgomery instantiation keeps the scalar
// loops.
template <typename Arithmetic>
constexpr bool batched = std::is_same_v<Arithmetic, floating_arithmetic>;

// A prime of the 64-bit phase exceeds b, but one that divides b has no
// inverse of b and must not reach the preparations.
inline bool divides_base(uint64_t p, uint32_t b) { return p <= b && b % p == 0; }

// How a search's index u of the powers h*H^u names an offset: u itself
// (H = G), or, under the residue of m with modulus M (H = G^M), shift[i] +
// M*u for entry i.
struct offset_map {
  uint32_t modulus = 1;
  const uint32_t* shift = nullptr;
  uint64_t operator()(uint32_t i, uint64_t u) const { return shift ? shift[i] + modulus * u : u; }
};

template <typename Arithmetic>
uint32_t baby_steps_of(sieve_state& state, uint64_t G, uint64_t h, const Arithmetic& arith, uint32_t baby);

// A solution of the prime: to the sink at once, or held back when the
// step's counts are not the unskipped ones.
inline void deliver(sieve_state& state, bool hold, uint32_t sub, uint32_t m, uint64_t p) {
  if (hold)
    state.held.push_back({sub, m});
  else
    state.report(sub, m, p);
}

// powers[e] = y^e mod p for e = 1..last (last <= lanes). Each power is the
// product of two smaller known ones, so the chain of waits is log2(last)
// products long rather than last - 1.
template <typename Arithmetic>
void small_powers(uint64_t* powers, uint32_t last, uint64_t y, const Arithmetic& arith) {
  powers[1] = y;
  for (uint32_t e = 2; e <= last; ++e) {
    const uint32_t high = std::bit_floor(e - 1);
    powers[e] = arith.mul(powers[high], powers[e - high]);
  }
}

// The three powers a search starts from: G = beta^Q, h = G^m_min =
// beta^(Q*m_min) and mu = (b^-Q)^baby_count, in one loop of three
// independent chains (the squares of beta serve G and h), so that each
// product waits only on its own chain; the exponents are the same from one
// prime to the next, and so are the branches on their bits.
template <typename Arithmetic>
struct search_powers {
  uint64_t G, h, mu;

  search_powers(const Arithmetic& arith, uint64_t beta, uint32_t q, uint32_t first_m, uint64_t inverse_base_q,
                uint32_t baby) {
    uint64_t e_g = q, e_h = static_cast<uint64_t>(q) * first_m, e_mu = baby;
    uint64_t x = beta, y = inverse_base_q;
    G = h = mu = arith.one();
    for (;;) {
      if (e_g & 1) G = arith.mul(G, x);
      if (e_h & 1) h = arith.mul(h, x);
      if (e_mu & 1) mu = arith.mul(mu, y);
      e_g >>= 1;
      e_h >>= 1;
      e_mu >>= 1;
      if ((e_g | e_h | e_mu) == 0) break;
      x = arith.mul(x, x);
      y = arith.mul(y, y);
    }
  }
};

// The look-ups of a giant step report their hits through found(i, u),
// which checks the span (the last giant steps can reach past a span cut
// short, for a 32-bit m or to the unskipped counts' product: such a hit
// names no term) and maps u to the offset under the residue of m.
template <bool filtered, bool residue>
struct giant_hits {
  sieve_state& state;
  bool hold;
  uint64_t p;
  uint64_t span;
  uint32_t first_m;
  const uint32_t* subs;
  offset_map offsets;

  void operator()(uint32_t i, uint64_t u) const {
    uint64_t offset = u;
    if constexpr (residue) offset = offsets(i, u);
    if (offset < span) deliver(state, hold, filtered ? subs[i] : i, first_m + static_cast<uint32_t>(offset), p);
  }
};

// The giant steps over lanes or more targets, each of which is stepped on
// its own. A function of its own: inlined into the search, its look-up loop
// shared the registers with the rest of the search and reloaded the
// table's pointers from the stack at every look-up (W5 ran about 5 % slower).
template <typename Arithmetic, bool filtered, bool residue>
[[gnu::noinline]] void giant_steps_many(const giant_hits<filtered, residue>& found, const Arithmetic& arith,
                                        uint32_t baby, uint32_t giant, uint32_t count, uint64_t mu) {
  uint64_t* targets = found.state.targets.data();
  const bsgs_hashtable_view table(found.state.hashtable);
  [[maybe_unused]] const arith64_path path = found.state.kernel_path;
  [[maybe_unused]] const typename Arithmetic::multiplier z = arith.scale(mu);
  for (uint32_t s = 1; s < giant; ++s) {
    const uint64_t first_offset = static_cast<uint64_t>(s) * baby;
    if constexpr (batched<Arithmetic>) {
      giant_step64(path, targets, count, mu, arith.modulus(), arith.recip_p);
    } else {
      for (uint32_t i = 0; i < count; ++i) targets[i] = arith.mul(targets[i], mu, z);
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t o = table.lookup(targets[i]);
      if (o != hashtable_none) found(i, first_offset + o);
    }
  }
}

// Giant steps 1 .. giant_count - 1: targets times mu^s, looked up; entry i
// stands for subsequence index_list[i] when filtered, for subsequence i
// otherwise. The residue search has its own instantiation (residue, with
// its offsets), so that the plain one stays as it was, inlined into its one
// caller.
template <typename Arithmetic, bool filtered, bool residue = false>
void giant_steps(sieve_state& state, const Arithmetic& arith, const step_counts& counts, bool hold, uint64_t p,
                 uint32_t count, uint64_t mu, [[maybe_unused]] offset_map offsets = {}) {
  const uint32_t baby = counts.baby;
  const uint32_t giant = counts.giant;
  uint64_t* targets = state.targets.data();
  const bsgs_hashtable_view table(state.hashtable);
  const giant_hits<filtered, residue> found{state,          hold, p, counts.span, state.tables->m_min,
                                            state.index_list.data(), offsets};

  [[maybe_unused]] const arith64_path path = state.kernel_path;
  if (count >= lanes) {
    giant_steps_many<Arithmetic, filtered, residue>(found, arith, baby, giant, count, mu);
    return;
  }

  // Block entry c*count + i holds target i times mu^(s0 + c) for the block
  // of giant steps s0 .. s0 + chains - 1; chains*count < 2*lanes.
  const uint32_t chains = (lanes + count - 1) / count;
  uint64_t powers[lanes + 1];
  small_powers(powers, chains, mu, arith);
  uint64_t block[2 * lanes];
  for (uint32_t c = 0; c < chains; ++c) {
    const typename Arithmetic::multiplier zc = arith.scale(powers[c + 1]);
    for (uint32_t i = 0; i < count; ++i) block[c * count + i] = arith.mul(targets[i], powers[c + 1], zc);
  }
  const uint64_t stride = powers[chains];
  [[maybe_unused]] const typename Arithmetic::multiplier z = arith.scale(stride);
  const uint32_t entries = chains * count;
  for (uint32_t s0 = 1; s0 < giant; s0 += chains) {
    if (s0 != 1) {
      if constexpr (batched<Arithmetic>) {
        giant_step64(path, block, entries, stride, p, arith.recip_p);
      } else {
        for (uint32_t e = 0; e < entries; ++e) block[e] = arith.mul(block[e], stride, z);
      }
    }
    // One loop over the block's entries, giant step by giant step: the
    // count of a prime's targets changes from prime to prime, and an inner
    // loop over them would end where no predictor expects it, once per step.
    const uint32_t looked_up = std::min(chains, giant - s0) * count;
    for (uint32_t e = 0; e < looked_up; ++e) {
      const uint32_t o = table.lookup(block[e]);
      if (o != hashtable_none) [[unlikely]] {
        const uint32_t c = e / count;
        found(e - c * count, static_cast<uint64_t>(s0 + c) * baby + o);
      }
    }
  }
}

// Whether the order of G is at most limit, for a G whose order exceeds
// the baby count (the table holds h*G^e for e = 0 .. baby - 1, all
// distinct). h*G^(-s*baby) found at element o means the order divides
// s*baby + o; the first giant step s with a hit therefore gives the order
// itself, as the windows s*baby .. s*baby + baby - 1 cover the integers from
// baby on and no window holds two multiples of the order.
template <typename Arithmetic>
bool order_at_most(const sieve_state& state, const Arithmetic& arith, uint32_t baby, uint64_t h, uint64_t mu,
                   uint64_t limit) {
  const bsgs_hashtable_view table(state.hashtable);
  uint64_t x = h;
  for (uint64_t first = baby; first <= limit; first += baby) {
    x = arith.mul(x, mu);
    const uint32_t o = table.lookup(x);
    if (o != hashtable_none) return first + o <= limit;
  }
  return false;
}

// Hands the held solutions of p to the sink in the order of the unskipped
// step, with unskipped_baby_count baby steps: when its baby steps do not
// cycle (the order of G above that count), by its giant step, then by
// subsequence; when they do, by subsequence, then by m. Solutions of one
// subsequence come by m in both, so the order of G is only needed for two
// or more subsequences; order is that of the step's own baby steps (0
// when they did not cycle).
//
// A search under the residue of m held the powers of H = G^M, not of G;
// the order of G is then found from a table of G's own powers, built
// afresh (only for a prime with solutions in two or more subsequences).
template <typename Arithmetic>
void pass_on_held(sieve_state& state, const Arithmetic& arith, step_counts counts, uint64_t p, uint64_t h,
                  uint32_t order, bool table_of_G = true, uint64_t G = 0) {
  std::vector<sieve_state::held_solution>& held = state.held;
  const uint32_t unskipped_baby = state.plan->bsgs.unskipped_baby_count;
  const uint32_t first_m = state.tables->m_min;
  const bool one_subsequence = std::all_of(held.begin() + 1, held.end(), [&](const sieve_state::held_solution& s) {
    return s.sub == held.front().sub;
  });
  bool cycling = true;  // then the key is (subsequence, m), right for one subsequence too
  if (!one_subsequence) {
    if (!table_of_G) {
      counts.baby = state.plan->bsgs.baby_count;
      h = arith.one();
      order = baby_steps_of(state, G, h, arith, counts.baby);
    }
    if (order != 0)
      cycling = order <= unskipped_baby;
    else
      cycling = order_at_most(state, arith, counts.baby, h, arith.pow(state.inverse_base_q, counts.baby),
                              unskipped_baby);
  }
  auto key = [&](const sieve_state::held_solution& s) {
    const uint64_t giant_step = (s.m - first_m) / unskipped_baby;
    return cycling ? (static_cast<uint64_t>(s.sub) << 32 | s.m) : (giant_step << 32 | s.sub);
  };
  std::sort(held.begin(), held.end(),
            [&](const sieve_state::held_solution& x, const sieve_state::held_solution& y) { return key(x) < key(y); });
  for (const sieve_state::held_solution& s : held) state.report(s.sub, s.m, p);
  held.clear();
}

// The search of the count entries under the residue of m with modulus M
// (M > 1, dividing the filter's): every solution of entry i has offset m -
// m_min = o_i (mod M), o_i = (m_residue_i - m_min) mod M, so offset = o_i +
// M*u for u < U = ceil(span / M), and G^m = t_i becomes h*H^u = t_i*G^-o_i
// with H = G^M. The baby count B balances the baby steps with the giant
// steps of these entries over U values (at most the plan's, the table's
// capacity); the giant steps go by H^-B = (b^-Q)^(M*B). The shifts G^-o
// are products of two small tables, G^-(o mod 16) and G^-(16*(o/16)). An
// offset of span or more names no term. The solutions are held and handed
// on in the unskipped order.
// (Not inlined: the plain search stays the size it was.)
template <typename Arithmetic>
[[gnu::noinline]] void search_residue(sieve_state& state, const Arithmetic& arith, uint64_t p, uint32_t count,
                                      uint32_t modulus) {
  const bsgs_plan& bsgs = state.plan->bsgs;
  const sequence_tables& tables = *state.tables;
  const uint32_t first_m = tables.m_min;
  const uint64_t span = bsgs.bsgs_span;
  const uint32_t* subs = state.index_list.data();
  uint64_t* targets = state.targets.data();
  uint32_t* shift = state.residue_skip.m_residue.data();

  const uint64_t values = (span + modulus - 1) / modulus;
  const step_counts counts = counts_for_prime(bsgs, values, count, span);
  const uint32_t baby = counts.baby;

  const uint32_t base_b = tables.base_b;
  const uint32_t beta = static_cast<uint32_t>(p > base_b ? base_b : base_b % p);
  const search_powers<Arithmetic> powers(arith, arith.of_small(beta), tables.subseq_q, first_m, state.inverse_base_q,
                                         modulus * baby);
  const uint64_t G = powers.G, h = powers.h;
  const uint64_t H = arith.pow(G, modulus);

  // low[e] = G^-e (e < 16), high[e] = G^-(16*e) (16*e < M).
  constexpr uint32_t low_count = 16;
  uint64_t low[low_count], high[tuning::residue_of_m_modulus_cap / low_count + 1];
  const uint32_t lows = std::min(modulus, low_count);
  const uint32_t highs = (modulus + low_count - 1) / low_count;
  low[0] = arith.one();
  for (uint32_t e = 1; e < lows; ++e) low[e] = arith.mul(low[e - 1], state.inverse_base_q);
  high[0] = arith.one();
  if (highs > 1) {
    high[1] = arith.mul(low[low_count - 1], state.inverse_base_q);
    for (uint32_t e = 2; e < highs; ++e) high[e] = arith.mul(high[e - 1], high[1]);
  }
  const uint32_t first_residue = first_m % modulus;
  // The residues are below the filter's modulus; a smaller one takes them
  // modulo itself.
  const bool reduce = modulus != state.residue_skip.m_modulus;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t r = reduce ? shift[i] % modulus : shift[i];
    const uint32_t o = r >= first_residue ? r - first_residue : r + modulus - first_residue;
    shift[i] = o;
    targets[i] = arith.mul(targets[i], low[o % low_count]);
    if (o >= low_count) targets[i] = arith.mul(targets[i], high[o / low_count]);
  }

  state.held.clear();
  const offset_map offsets{modulus, shift};
  const uint32_t order = baby_steps_of(state, H, h, arith, baby);
  const bsgs_hashtable_view table(state.hashtable);
  if (order != 0) {
    // The table holds every power of H exactly once.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t o = table.lookup(targets[i]);
      if (o == hashtable_none) continue;
      for (uint64_t offset = offsets(i, o); offset < span; offset += static_cast<uint64_t>(modulus) * order)
        state.held.push_back({subs[i], first_m + static_cast<uint32_t>(offset)});
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t o = table.lookup(targets[i]);
      if (o == hashtable_none) continue;
      const uint64_t offset = offsets(i, o);
      if (offset < span) state.held.push_back({subs[i], first_m + static_cast<uint32_t>(offset)});
    }
    if (counts.giant >= 2) giant_steps<Arithmetic, true, true>(state, arith, counts, true, p, count, powers.mu, offsets);
  }
  if (state.held.size() == 1) {
    state.report(state.held.front().sub, state.held.front().m, p);
    state.held.clear();
  } else if (!state.held.empty()) {
    pass_on_held(state, arith, counts, p, h, 0, false, G);
  }
}

// Searches the count targets against the baby steps.
template <typename Arithmetic, bool filtered>
void search(sieve_state& state, uint64_t p, uint32_t count) {
  const Arithmetic arith(state, p);
  if constexpr (filtered) {
    const uint32_t modulus = state.residue_skip.m_modulus;
    if (modulus > 1) {
      const uint32_t used = residue_of_m_modulus_used(modulus, tuning::residue_of_m_modulus_cap);
      if (used > 1) return search_residue(state, arith, p, count, used);
    }
  }
  // The filtered step's counts follow the entries of this prime (those its
  // classes admit and, under the skip, the skip kept).
  const bsgs_plan& bsgs = state.plan->bsgs;
  const step_counts counts =
      filtered ? counts_for_prime(bsgs, bsgs.bsgs_span, count, bsgs.bsgs_span)
                                               : counts_of(bsgs);
  const uint64_t span = counts.span;
  const sequence_tables& tables = *state.tables;
  const uint32_t first_m = tables.m_min;
  const uint32_t* subs = state.index_list.data();
  const uint64_t* targets = state.targets.data();
  // A step whose counts are the unskipped ones reports in their order
  // itself; another holds the solutions back, which most primes have none
  // or one of.
  const bool hold = counts.baby != state.plan->bsgs.unskipped_baby_count;
  state.held.clear();

  const uint32_t base_b = tables.base_b;
  const uint32_t beta = static_cast<uint32_t>(p > base_b ? base_b : base_b % p);
  const search_powers<Arithmetic> powers(arith, arith.of_small(beta), tables.subseq_q, first_m, state.inverse_base_q,
                                         counts.baby);
  const uint64_t G = powers.G, h = powers.h;
  const uint32_t order = baby_steps_of(state, G, h, arith, counts.baby);
  const bsgs_hashtable_view table(state.hashtable);

  if (order != 0) {
    // The table holds every power of G exactly once.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t o = table.lookup(targets[i]);
      if (o == hashtable_none) continue;
      const uint32_t sub = filtered ? subs[i] : i;
      for (uint64_t offset = o; offset < span; offset += order)
        deliver(state, hold, sub, first_m + static_cast<uint32_t>(offset), p);
    }
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t o = table.lookup(targets[i]);
      if (o != hashtable_none) deliver(state, hold, filtered ? subs[i] : i, first_m + o, p);
    }
    if (counts.giant >= 2)
      giant_steps<Arithmetic, filtered>(state, arith, counts, hold, p, count, powers.mu);
  }
  if (!hold) return;
  if (state.held.size() == 1) {
    state.report(state.held.front().sub, state.held.front().m, p);
    state.held.clear();
  } else if (!state.held.empty()) {
    pass_on_held(state, arith, counts, p, h, order);
  }
}

// One prime: the arithmetic set up for p inside its mode scope, then the
// plan's preparation for that arithmetic and the search.
template <typename Arithmetic, bool filtered>
inline void sieve_prime(sieve_state& state, uint64_t p, prepare_function prepare) {
  const typename Arithmetic::mode_scope mode;
  Arithmetic::set_up(state, p);
  if (divides_base(p, state.tables->base_b)) {
    report_zero_exponent_terms(state, p);
    return;
  }
  const uint32_t count = prepare(state, p);
  if (filtered && count == 0) return;
  search<Arithmetic, filtered>(state, p, count);
}

}  // namespace

// Below 2^51 the elements h*G^e, e = 0 .. baby_count, come from the batched
// chain of arith64_vector (vector or scalar, the same residues). With the
// Montgomery products the chains start at h*G^c (c < chains, the tuning's
// montgomery_baby_chains) and each advances by G^chains, so round after
// round they hold the elements i .. i + chains - 1. Each element is first compared with h (a return to h at index
// e >= 1 means G has order e, and the elements 0 .. e - 1 are already in
// the table) and then inserted; index baby_count is compared but never
// inserted.
template <typename Arithmetic>
uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, const Arithmetic& arith) {
  return baby_steps_of(state, G, h, arith, counts_of(state.plan->bsgs).baby);
}

namespace {

// The same with baby elements, at most the plan's baby_count.
template <typename Arithmetic>
uint32_t baby_steps_of(sieve_state& state, uint64_t G, uint64_t h, const Arithmetic& arith, uint32_t baby) {
  bsgs_hashtable& table = state.hashtable;
  table.clear();

  if constexpr (batched<Arithmetic>) {
    // The chain writes the elements straight into the table's values, where
    // the insertions find them: one store and one array fewer per element.
    // Element baby, only compared, lands on the sentinel entry (or on an
    // entry past the elements), which is restored.
    uint64_t* x = table.values.data();
    baby_chain64(arith.path, x, baby + 1, h, G, arith.p, arith.recip_p);
    const uint64_t last = x[baby];
    x[table.element_limit] = bsgs_hashtable::sentinel;
    const uint32_t inserted = table.insert_stored_until(baby, h);
    if (inserted != baby) return inserted;
    return last == h ? baby : 0;
  } else {
    constexpr uint32_t chains = tuning::montgomery_baby_chains;
    uint64_t powers[chains + 1];
    small_powers(powers, chains, G, arith);
    uint64_t x[chains];
    x[0] = h;
    for (uint32_t c = 1; c < chains; ++c) x[c] = arith.mul(h, powers[c]);
    const uint64_t stride = powers[chains];
    const typename Arithmetic::multiplier z = arith.scale(stride);

    for (uint32_t i = 0;; i += chains) {
      for (uint32_t c = 0; c < chains; ++c) {
        const uint32_t e = i + c;
        if (x[c] == h && e != 0) return e;
        if (e == baby) return 0;
        table.insert(x[c], e);
      }
      for (uint32_t c = 0; c < chains; ++c) x[c] = arith.mul(x[c], stride, z);
    }
  }
}

}  // namespace

template uint32_t baby_steps_64(sieve_state&, uint64_t, uint64_t, const floating_arithmetic&);
template uint32_t baby_steps_64(sieve_state&, uint64_t, uint64_t, const montgomery_arithmetic&);

uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, uint64_t p) {
  return baby_steps_64(state, G, h, floating_arithmetic(state, p));
}

void sieve_prime_64(sieve_state& state, uint64_t p) {
  sieve_prime<floating_arithmetic, false>(state, p, state.plan->bsgs.selected_prepare);
}

void sieve_prime_64_filtered(sieve_state& state, uint64_t p) {
  sieve_prime<floating_arithmetic, true>(state, p, state.plan->bsgs.selected_prepare);
}

void sieve_prime_64_montgomery(sieve_state& state, uint64_t p) {
  sieve_prime<montgomery_arithmetic, false>(state, p, state.plan->bsgs.selected_prepare_montgomery);
}

void sieve_prime_64_filtered_montgomery(sieve_state& state, uint64_t p) {
  sieve_prime<montgomery_arithmetic, true>(state, p, state.plan->bsgs.selected_prepare_montgomery);
}
