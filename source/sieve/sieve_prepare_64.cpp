// Per-prime preparations of the 64-bit steps: the right-hand sides
// -c/(k*b^d) mod p of the discrete logarithms, and b^(-Q) for the giant
// steps. They run inside the step, under rounding toward zero, with
// state.recip_p already set for p.
//
// The direct forms serve runs whose every k and |c| is at most the
// small-prime limit, hence below every prime of the 64-bit phase: -c needs no
// reduction and k is a nonzero residue as it stands. The reducing forms take
// k and c modulo p first; when p divides k or c the constant is 0, which no
// power of b matches, as p then divides no term of that sequence
// (gcd(k, c) = 1).
//
// The filtered forms build the target list of only the subsequences whose
// filter class admits p, and compute a sequence's constant only when one of
// its subsequences is active.
//
// A modular inverse costs as much as some fifty products, so the inverses
// of all the k needed for one prime are taken together: the running
// products k_0, k_0*k_1, ... are formed, the last one is inverted once, and
// walking back each 1/k_i is peeled off with two products. A k that p
// divides enters the products as 1 and gets the constant 0 directly.
//
// The powers b^(-d), d < Q, are each formed as the product of two smaller
// ones (b^-e = b^-h * b^-(e-h), h the largest power of two below e), so
// that they do not wait on each other one by one; the results are the same
// residues as those of repeated multiplication.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "arith/arith64.hpp"
#include "sequences/sequence_tables.hpp"
#include "sieve/filter_classes.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"

namespace {

// inverse_powers[d] = b^(-d) for d < Q and inverse_base_q = b^(-Q).
void fill_inverse_powers(sieve_state& state, uint64_t p) {
  const double recip_p = state.recip_p;
  const uint32_t base_b = state.tables->base_b;
  const uint32_t beta = static_cast<uint32_t>(p > base_b ? base_b : base_b % p);
  const uint64_t beta_inverse = invmod64_small(beta, p);
  uint64_t* inverse_powers = state.inverse_powers.data();
  const uint32_t q = state.tables->subseq_q;
  inverse_powers[0] = 1;
  if (q == 1) {
    state.inverse_base_q = beta_inverse;
    return;
  }
  inverse_powers[1] = beta_inverse;
  for (uint32_t e = 2; e < q; ++e) {
    const uint32_t high = std::bit_floor(e - 1);
    inverse_powers[e] = mulmod64(inverse_powers[high], inverse_powers[e - high], p, recip_p);
  }
  const uint32_t high = std::bit_floor(q - 1);
  state.inverse_base_q = mulmod64(inverse_powers[high], inverse_powers[q - high], p, recip_p);
}

// k as a residue, or 0 when p divides it (reducing forms only).
template <bool reducing>
inline uint64_t k_residue(const candidate_sequence& seq, uint64_t p) {
  if constexpr (reducing) return seq.k < p ? seq.k : seq.k % p;
  return seq.k;
}

template <bool reducing>
inline uint64_t gamma_residue(const candidate_sequence& seq, uint64_t p) {
  if constexpr (reducing) return negated_residue(seq.c, p);
  return seq.c <= 0 ? 0 - static_cast<uint64_t>(seq.c) : p - static_cast<uint64_t>(seq.c);
}

template <bool reducing>
inline uint64_t single_inverse(uint64_t kappa, uint64_t p) {
  if constexpr (reducing) return invmod64(kappa, p);
  return invmod64_small(static_cast<uint32_t>(kappa), p);
}

// On entry constants[i] is 1 for every sequence whose constant is wanted and
// 0 for the others; on return each wanted one holds -c_i/k_i mod p. On the
// way there constants[i] holds the product of the k before it, marked with
// bit 63 (a residue is below 2^51), so the walk back knows whom to serve.
template <bool reducing>
void sequence_constants_of(sieve_state& state, uint64_t p) {
  constexpr uint64_t wanted = 1ull << 63;
  const double recip_p = state.recip_p;
  uint64_t* constants = state.sequence_constants.data();
  const candidate_sequence* const sequence_table = state.tables->sequence_table.data();
  const uint32_t sequences = state.tables->sequence_count();
  uint64_t running = 1;
  uint32_t n = 0, only = 0;
  for (uint32_t i = 0; i < sequences; ++i) {
    if (constants[i] == 0) continue;
    constants[i] = running | wanted;
    const uint64_t kappa = k_residue<reducing>(sequence_table[i], p);
    if (kappa != 0) running = mulmod64(running, kappa, p, recip_p);
    ++n;
    only = i;
  }
  if (n == 1) {
    const candidate_sequence& seq = sequence_table[only];
    const uint64_t kappa = k_residue<reducing>(seq, p);
    constants[only] = mulmod64(single_inverse<reducing>(kappa, p), gamma_residue<reducing>(seq, p), p, recip_p);
    return;
  }
  uint64_t inverse = invmod64(running, p);  // 1 / (product of the k so far)
  for (uint32_t i = sequences; i-- > 0;) {
    if (constants[i] == 0) continue;
    const candidate_sequence& seq = sequence_table[i];
    const uint64_t kappa = k_residue<reducing>(seq, p);
    if (kappa == 0) {
      constants[i] = 0;
      continue;
    }
    const uint64_t k_inverse = mulmod64(inverse, constants[i] & ~wanted, p, recip_p);
    inverse = mulmod64(inverse, kappa, p, recip_p);
    constants[i] = mulmod64(k_inverse, gamma_residue<reducing>(seq, p), p, recip_p);
  }
}

template <bool reducing>
uint32_t prepare_all(sieve_state& state, uint64_t p) {
  const double recip_p = state.recip_p;
  fill_inverse_powers(state, p);
  const sequence_tables& tables = *state.tables;
  const subsequence* const subsequence_table = tables.subsequence_table.data();
  uint64_t* constants = state.sequence_constants.data();
  std::fill_n(constants, tables.sequence_count(), 1);
  sequence_constants_of<reducing>(state, p);
  const uint64_t* inverse_powers = state.inverse_powers.data();
  uint64_t* targets = state.targets.data();
  const uint32_t subsequences = tables.subsequence_count();
  // Subsequences come grouped by sequence: its constant is scaled once.
  uint32_t seq = hashtable_none;
  uint64_t constant = 0;
  double z = 0.0;
  for (uint32_t j = 0; j < subsequences; ++j) {
    const subsequence& sub = subsequence_table[j];
    if (sub.seq != seq) {
      seq = sub.seq;
      constant = constants[seq];
      z = static_cast<double>(static_cast<int64_t>(constant)) * recip_p;
    }
    targets[j] = mulmod64(inverse_powers[sub.d], constant, z, p);
  }
  return subsequences;
}

template <bool reducing>
uint32_t prepare_active(sieve_state& state, uint64_t p) {
  const double recip_p = state.recip_p;
  // The class flags first: a prime no class admits needs nothing else.
  state.plan->classes.compute_class_flags(state, p);
  const uint8_t* flags = state.class_flags.data();
  const sequence_tables& tables = *state.tables;
  const subsequence* const subsequence_table = tables.subsequence_table.data();
  uint64_t* constants = state.sequence_constants.data();
  std::fill_n(constants, tables.sequence_count(), 0);
  uint32_t* active = state.index_list.data();
  const uint32_t subsequences = tables.subsequence_count();
  uint32_t a = 0;
  for (uint32_t j = 0; j < subsequences; ++j) {
    const subsequence& sub = subsequence_table[j];
    if (!flags[sub.filter_code]) continue;
    constants[sub.seq] = 1;
    active[a++] = j;
  }
  if (a == 0) return 0;
  fill_inverse_powers(state, p);
  sequence_constants_of<reducing>(state, p);

  const uint64_t* inverse_powers = state.inverse_powers.data();
  uint64_t* targets = state.targets.data();
  uint32_t seq = hashtable_none;
  uint64_t constant = 0;
  double z = 0.0;
  for (uint32_t t = 0; t < a; ++t) {
    const subsequence& sub = subsequence_table[active[t]];
    if (sub.seq != seq) {
      seq = sub.seq;
      constant = constants[seq];
      z = static_cast<double>(static_cast<int64_t>(constant)) * recip_p;
    }
    targets[t] = mulmod64(inverse_powers[sub.d], constant, z, p);
  }
  return a;
}

}  // namespace

uint32_t prepare_direct(sieve_state& state, uint64_t p) { return prepare_all<false>(state, p); }
uint32_t prepare_reducing(sieve_state& state, uint64_t p) { return prepare_all<true>(state, p); }
uint32_t prepare_filtered_direct(sieve_state& state, uint64_t p) {
  return prepare_active<false>(state, p);
}
uint32_t prepare_filtered_reducing(sieve_state& state, uint64_t p) {
  return prepare_active<true>(state, p);
}
