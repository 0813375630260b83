// The 64-bit sieve steps: primes above the small-prime limit, below 2^51.
//
// The discrete logarithms G^m = t_j (mod p), G = b^Q, are solved as in the
// small-prime step, but without learning the order from the giant steps: a
// large prime rarely gives a subsequence two solutions in the span, so every
// subsequence is simply looked up in every giant step and every hit is
// reported. Only when the baby steps themselves cycle (the order of G is at
// most baby_count) are the solutions listed by stepping with the order.
//
// Every product is the double-precision quotient estimate of arith64, which
// is exact only under rounding toward zero: the whole body, including the
// factor sink, runs in that mode, and recip_p is computed inside it. A
// multiplier used many times in a row is scaled by recip_p once.
//
// One modular product waits about six times as long for its result as the
// multiplier units need to start the next, so a loop in which each product
// depends on the one before runs far below what the hardware can do. Both
// halves are therefore arranged as several independent chains:
// - the baby steps h*G^i advance as 8 chains, i, i+1, ..., i+7 all stepped
//   by G^8, while the elements still enter the table with indexes 0, 1, 2,
//   ... in order and the first return to h ends the insertion exactly where
//   one chain would have ended it;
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
#include <algorithm>
#include <bit>
#include <cstdint>

#include "arith/arith64.hpp"
#include "sequences/sequence_tables.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"
#include "tuning.hpp"

namespace {

constexpr uint32_t lanes = tuning::step_64_lanes;

// A prime of the 64-bit phase exceeds b, but one that divides b has no
// inverse of b and must not reach the preparations.
inline bool divides_base(uint64_t p, uint32_t b) { return p <= b && b % p == 0; }

inline double scaled(uint64_t y, double recip_p) { return static_cast<double>(static_cast<int64_t>(y)) * recip_p; }

// powers[e] = y^e mod p for e = 1..last (last <= lanes). Each power is the
// product of two smaller known ones, so the chain of waits is log2(last)
// products long rather than last - 1.
void small_powers(uint64_t* powers, uint32_t last, uint64_t y, uint64_t p, double recip_p) {
  powers[1] = y;
  for (uint32_t e = 2; e <= last; ++e) {
    const uint32_t high = std::bit_floor(e - 1);
    powers[e] = mulmod64(powers[high], powers[e - high], p, recip_p);
  }
}

// Giant steps 1 .. giant_count - 1: targets times mu^s, looked up; entry i
// stands for subsequence index_list[i] when filtered, for subsequence i
// otherwise.
template <bool filtered>
void giant_steps(sieve_state& state, uint64_t p, uint32_t count, uint64_t mu) {
  const bsgs_plan& bsgs = state.plan->bsgs;
  const double recip_p = state.recip_p;
  const uint32_t baby = bsgs.baby_count;
  const uint32_t giant = bsgs.giant_count;
  const uint64_t span = bsgs.bsgs_span;
  const uint32_t first_m = state.tables->m_min;
  const uint32_t* subs = state.index_list.data();
  uint64_t* targets = state.targets.data();
  const bsgs_hashtable_view table(state.hashtable);

  // Only the last giant step can reach past a span cut short for a 32-bit
  // m; such a hit names no term.
  auto found = [&](uint32_t i, uint64_t offset) {
    if (offset < span) state.report(filtered ? subs[i] : i, first_m + static_cast<uint32_t>(offset), p);
  };

  if (count >= lanes) {
    const double z = scaled(mu, recip_p);
    for (uint32_t s = 1; s < giant; ++s) {
      const uint64_t first_offset = static_cast<uint64_t>(s) * baby;
      for (uint32_t i = 0; i < count; ++i) {
        const uint64_t t = mulmod64(targets[i], mu, z, p);
        targets[i] = t;
        const uint32_t o = table.lookup(t);
        if (o != hashtable_none) found(i, first_offset + o);
      }
    }
    return;
  }

  // Block entry c*count + i holds target i times mu^(s0 + c) for the block
  // of giant steps s0 .. s0 + chains - 1; chains*count < 2*lanes.
  const uint32_t chains = (lanes + count - 1) / count;
  uint64_t powers[lanes + 1];
  small_powers(powers, chains, mu, p, recip_p);
  uint64_t block[2 * lanes];
  for (uint32_t c = 0; c < chains; ++c) {
    const double zc = scaled(powers[c + 1], recip_p);
    for (uint32_t i = 0; i < count; ++i) block[c * count + i] = mulmod64(targets[i], powers[c + 1], zc, p);
  }
  const uint64_t stride = powers[chains];
  const double z = scaled(stride, recip_p);
  const uint32_t entries = chains * count;
  for (uint32_t s0 = 1; s0 < giant; s0 += chains) {
    if (s0 != 1)
      for (uint32_t e = 0; e < entries; ++e) block[e] = mulmod64(block[e], stride, z, p);
    const uint32_t steps = std::min(chains, giant - s0);
    for (uint32_t c = 0; c < steps; ++c) {
      const uint64_t first_offset = static_cast<uint64_t>(s0 + c) * baby;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t o = table.lookup(block[c * count + i]);
        if (o != hashtable_none) found(i, first_offset + o);
      }
    }
  }
}

// Searches the count targets against the baby steps.
template <bool filtered>
void search(sieve_state& state, uint64_t p, uint32_t count) {
  const bsgs_plan& bsgs = state.plan->bsgs;
  const double recip_p = state.recip_p;
  const uint64_t span = bsgs.bsgs_span;
  const sequence_tables& tables = *state.tables;
  const uint32_t first_m = tables.m_min;
  const uint32_t* subs = state.index_list.data();
  const uint64_t* targets = state.targets.data();

  const uint32_t base_b = tables.base_b;
  const uint32_t beta = static_cast<uint32_t>(p > base_b ? base_b : base_b % p);
  const uint64_t G = powmod64(beta, tables.subseq_q, p, recip_p);
  const uint64_t h = powmod64(G, first_m, p, recip_p);
  const uint32_t order = baby_steps_64(state, G, h, p);
  const bsgs_hashtable_view table(state.hashtable);

  if (order != 0) {
    // The table holds every power of G exactly once.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t o = table.lookup(targets[i]);
      if (o == hashtable_none) continue;
      const uint32_t sub = filtered ? subs[i] : i;
      for (uint64_t offset = o; offset < span; offset += order)
        state.report(sub, first_m + static_cast<uint32_t>(offset), p);
    }
    return;
  }

  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = table.lookup(targets[i]);
    if (o != hashtable_none) state.report(filtered ? subs[i] : i, first_m + o, p);
  }
  if (bsgs.giant_count < 2) return;
  giant_steps<filtered>(state, p, count, powmod64(state.inverse_base_q, bsgs.baby_count, p, recip_p));
}

}  // namespace

// The chains start at h*G^c (c < lanes) and each advances by G^lanes, so
// round after round they hold the elements i .. i + lanes - 1. Each element
// is first compared with h (a return to h at index e >= 1 means G has order
// e, and the elements 0 .. e - 1 are already in the table) and then
// inserted; index baby_count is compared but never inserted.
uint32_t baby_steps_64(sieve_state& state, uint64_t G, uint64_t h, uint64_t p) {
  bsgs_hashtable& table = state.hashtable;
  table.clear();
  const double recip_p = state.recip_p;
  const uint32_t baby = state.plan->bsgs.baby_count;

  uint64_t powers[lanes + 1];
  small_powers(powers, lanes, G, p, recip_p);
  uint64_t x[lanes];
  x[0] = h;
  for (uint32_t c = 1; c < lanes; ++c) x[c] = mulmod64(h, powers[c], p, recip_p);
  const uint64_t stride = powers[lanes];
  const double z = scaled(stride, recip_p);

  for (uint32_t i = 0;; i += lanes) {
    for (uint32_t c = 0; c < lanes; ++c) {
      const uint32_t e = i + c;
      if (x[c] == h && e != 0) return e;
      if (e == baby) return 0;
      table.insert(x[c], e);
    }
    for (uint32_t c = 0; c < lanes; ++c) x[c] = mulmod64(x[c], stride, z, p);
  }
}

void sieve_prime_64(sieve_state& state, uint64_t p) {
  const truncating_mode_scope mode;
  state.recip_p = reciprocal64(p);
  if (divides_base(p, state.tables->base_b)) {
    report_zero_exponent_terms(state, p);
    return;
  }
  const uint32_t count = state.plan->bsgs.selected_prepare(state, p);
  search<false>(state, p, count);
}

void sieve_prime_64_filtered(sieve_state& state, uint64_t p) {
  const truncating_mode_scope mode;
  state.recip_p = reciprocal64(p);
  if (divides_base(p, state.tables->base_b)) {
    report_zero_exponent_terms(state, p);
    return;
  }
  const uint32_t active = state.plan->bsgs.selected_prepare(state, p);
  if (active == 0) return;
  search<true>(state, p, active);
}
