// The small-prime sieve step: primes up to the small-prime limit, in 32-bit
// residues (products reduced through 64 bits).
//
// Each subsequence j asks for the m with G^m = t_j (mod p), G = b^Q and
// t_j = -c/(k*b^d). Baby steps store h*G^i = G^(m_min+i) for i below
// baby_count; giant step s multiplies every t_j by G^(-baby_count) and looks
// it up, so a hit at element o means m = m_min + s*baby_count + o.
//
// Small primes give small orders r of G, and then a subsequence has many
// solutions, spaced r apart. So the step learns r as early as it can: from
// the baby steps when they cycle, or from the first subsequence met a second
// time by the giant steps, which keep looking up the subsequences already
// found until then. Once r is known a found subsequence needs no further
// look-ups, and the loop stops as soon as every subsequence has been found:
// its solutions are then listed by stepping with r.
//
// While r is unknown, every found subsequence is looked up in every giant
// step, so its second solution in range would have revealed r; hence with r
// still 0 at the end each subsequence has at most the one solution found.
//
// The phases are those of the 64-bit step, in functions of the same roles:
// the preparation of the targets, the baby steps, the look-ups of the baby
// steps and the giant steps.
#include <cstdint>

#include "arith/arith32.hpp"
#include "sequences/sequence_tables.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"

namespace {

inline uint32_t mulmod32(uint32_t x, uint32_t y, uint32_t p) {
  return static_cast<uint32_t>(static_cast<uint64_t>(x) * y % p);
}

// Reports o, o + r, o + 2r, ... below the span.
void report_cycle(sieve_state& state, uint32_t sub, uint64_t o, uint32_t r, uint64_t span, uint64_t p) {
  const uint32_t m_min = state.tables->m_min;
  for (; o < span; o += r) state.report(sub, m_min + static_cast<uint32_t>(o), p);
}

// t_j = -c/(k*b^d) per subsequence j into state.targets, with no solution
// found yet; returns b^(-Q). p | k gives the inverse 0 and a constant that no
// power of b matches, as p then divides no term of that sequence.
uint32_t prepare_small(sieve_state& state, uint32_t p, uint32_t beta) {
  const sequence_tables& tables = *state.tables;
  const candidate_sequence* const sequence_table = tables.sequence_table.data();
  const subsequence* const subsequence_table = tables.subsequence_table.data();
  const uint32_t q = tables.subseq_q;
  const uint32_t sequences = tables.sequence_count();
  const uint32_t subsequences = tables.subsequence_count();
  uint64_t* constants = state.sequence_constants.data();
  uint64_t* inverse_powers = state.inverse_powers.data();
  uint64_t* targets = state.targets.data();
  uint32_t* found = state.index_list.data();

  for (uint32_t i = 0; i < sequences; ++i) {
    const candidate_sequence& seq = sequence_table[i];
    const uint32_t kappa = static_cast<uint32_t>(seq.k < p ? seq.k : seq.k % p);
    const uint32_t gamma = static_cast<uint32_t>(negated_residue(seq.c, p));
    constants[i] = mulmod32(gamma, invmod32(kappa, p), p);
  }

  const uint32_t beta_inverse = invmod32(beta, p);
  uint32_t power = 1;
  inverse_powers[0] = 1;
  for (uint32_t d = 1; d < q; ++d) {
    power = mulmod32(power, beta_inverse, p);
    inverse_powers[d] = power;
  }

  for (uint32_t j = 0; j < subsequences; ++j) {
    const subsequence& sub = subsequence_table[j];
    targets[j] = mulmod32(static_cast<uint32_t>(constants[sub.seq]), static_cast<uint32_t>(inverse_powers[sub.d]), p);
    found[j] = hashtable_none;
  }
  return mulmod32(power, beta_inverse, p);
}

// The baby steps h*G^i, i < baby_count, into the table; returns the order of
// G when they return to h first, else 0.
uint32_t baby_steps_small(sieve_state& state, uint32_t G, uint32_t h, uint32_t p) {
  bsgs_hashtable& table = state.hashtable;
  const uint32_t baby = state.plan->bsgs.baby_count;
  table.clear();
  uint32_t x = h;
  for (uint32_t i = 0; i < baby; ++i) {
    table.insert(x, i);
    x = mulmod32(x, G, p);
    if (x == h) return i + 1;
  }
  return 0;
}

// Each target looked up among the baby steps: a hit is the subsequence's
// first solution, its offset in found. Returns how many were found.
uint32_t first_lookups(sieve_state& state) {
  const uint32_t subsequences = state.tables->subsequence_count();
  const uint64_t* targets = state.targets.data();
  uint32_t* found = state.index_list.data();
  const bsgs_hashtable& table = state.hashtable;
  uint32_t count = 0;
  for (uint32_t j = 0; j < subsequences; ++j) {
    const uint32_t o = table.lookup(targets[j]);
    if (o != hashtable_none) {
      found[j] = o;
      ++count;
    }
  }
  return count;
}

// Giant steps 1 .. giant_count - 1, the targets times mu^s looked up, with
// count subsequences found so far: a first hit is recorded in found, a
// second one gives the order of G, which is returned (0 while unknown).
// Once the order is known, found subsequences are no longer looked up, and
// the steps end when every subsequence is found.
uint32_t giant_steps_small(sieve_state& state, uint32_t p, uint32_t mu, uint32_t count) {
  const bsgs_plan& bsgs = state.plan->bsgs;
  const uint32_t subsequences = state.tables->subsequence_count();
  const uint32_t baby = bsgs.baby_count;
  const uint32_t giant = bsgs.giant_count;
  const uint64_t span = bsgs.bsgs_span;
  uint64_t* targets = state.targets.data();
  uint32_t* found = state.index_list.data();
  const bsgs_hashtable& table = state.hashtable;
  uint32_t order = 0;
  for (uint32_t s = 1; s < giant; ++s) {
    if (order != 0 && count == subsequences) break;
    const uint64_t first_offset = static_cast<uint64_t>(s) * baby;
    for (uint32_t j = 0; j < subsequences; ++j) {
      if (order != 0 && found[j] != hashtable_none) continue;
      const uint32_t t = mulmod32(static_cast<uint32_t>(targets[j]), mu, p);
      targets[j] = t;
      const uint32_t o = table.lookup(t);
      if (o == hashtable_none) continue;
      const uint64_t offset = first_offset + o;
      // Only the last giant step can reach past a span cut short for a
      // 32-bit m; such a hit names no term.
      if (offset >= span) continue;
      if (found[j] == hashtable_none) {
        found[j] = static_cast<uint32_t>(offset);
        ++count;
      } else {
        order = static_cast<uint32_t>(offset - found[j]);
      }
    }
  }
  return order;
}

}  // namespace

void report_zero_exponent_terms(sieve_state& state, uint64_t p) {
  const sequence_tables& tables = *state.tables;
  if (tables.m_min != 0) return;
  const candidate_sequence* const sequence_table = tables.sequence_table.data();
  const subsequence* const subsequence_table = tables.subsequence_table.data();
  const uint32_t subsequences = tables.subsequence_count();
  for (uint32_t j = 0; j < subsequences; ++j) {
    const subsequence& sub = subsequence_table[j];
    if (sub.d != 0) continue;
    const candidate_sequence& seq = sequence_table[sub.seq];
    const __int128 term = static_cast<__int128>(seq.k) + seq.c;
    if (term % static_cast<__int128>(p) == 0) state.report(j, 0, p);
  }
}

void sieve_small_prime(sieve_state& state, uint64_t prime) {
  const sequence_tables& tables = *state.tables;
  const uint32_t p = static_cast<uint32_t>(prime);
  const uint32_t beta = tables.base_b % p;
  if (beta == 0) {
    report_zero_exponent_terms(state, prime);
    return;
  }

  const bsgs_plan& bsgs = state.plan->bsgs;
  const uint32_t m_min = tables.m_min;
  const uint32_t subsequences = tables.subsequence_count();
  const uint64_t span = bsgs.bsgs_span;
  const uint32_t* found = state.index_list.data();

  const uint32_t inverse_base_q = prepare_small(state, p, beta);
  const uint32_t G = powmod32(beta, tables.subseq_q, p);
  const uint32_t h = powmod32(G, m_min, p);
  uint32_t order = baby_steps_small(state, G, h, p);

  if (order != 0) {
    // The table holds every power of G exactly once.
    const uint64_t* targets = state.targets.data();
    for (uint32_t j = 0; j < subsequences; ++j) {
      const uint32_t o = state.hashtable.lookup(targets[j]);
      if (o != hashtable_none) report_cycle(state, j, o, order, span, prime);
    }
    return;
  }

  const uint32_t count = first_lookups(state);
  if (bsgs.giant_count > 1) order = giant_steps_small(state, p, powmod32(inverse_base_q, bsgs.baby_count, p), count);

  for (uint32_t j = 0; j < subsequences; ++j) {
    if (found[j] == hashtable_none) continue;
    if (order != 0)
      report_cycle(state, j, found[j], order, span, prime);
    else
      state.report(j, m_min + found[j], prime);
  }
}
