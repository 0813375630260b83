// Per-prime preparations of the 64-bit steps: the right-hand sides
// -c/(k*b^d) mod p of the discrete logarithms, and b^(-Q) for the giant
// steps. They run inside the step, under rounding toward zero, with
// state.recip_p already set for p.
//
// The direct forms serve runs whose every k and |c| is at most the
// small-prime limit, hence below every prime of the 64-bit phase: -c needs no
// reduction and k fits the 32-bit inverse. The reducing forms take k and c
// modulo p first; when p divides k or c the constant is 0, which no power of
// b matches, as p then divides no term of that sequence (gcd(k, c) = 1).
//
// The filtered forms build the target list of only the subsequences whose
// filter class admits p, and compute a sequence's constant only when one of
// its subsequences is active (0 marks "not computed"; a constant that really
// is 0 is just computed again).
#include <algorithm>
#include <cstdint>

#include "arith/arith64.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "sieve/filter_classes.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"

namespace {

// inverse_powers[d] = b^(-d) for d < Q and inverse_base_q = b^(-Q).
void fill_inverse_powers(sieve_state& state, uint64_t p) {
  const double recip_p = state.recip_p;
  const uint32_t beta = static_cast<uint32_t>(p > base_b ? base_b : base_b % p);
  const uint64_t beta_inverse = invmod64_small(beta, p);
  const double z = static_cast<double>(static_cast<int64_t>(beta_inverse)) * recip_p;
  state.scaled_multiplier = z;
  uint64_t* inverse_powers = state.inverse_powers.data();
  const uint32_t q = subseq_q;
  uint64_t power = 1;
  inverse_powers[0] = 1;
  for (uint32_t d = 1; d < q; ++d) {
    power = mulmod64(power, beta_inverse, z, p);
    inverse_powers[d] = power;
  }
  state.inverse_base_q = mulmod64(power, beta_inverse, z, p);
}

// -c/k mod p for k < p, |c| < p, k < 2^32.
uint64_t direct_constant(const candidate_sequence& seq, uint64_t p, double recip_p) {
  const uint64_t gamma = seq.c <= 0 ? 0 - static_cast<uint64_t>(seq.c) : p - static_cast<uint64_t>(seq.c);
  return mulmod64(invmod64_small(static_cast<uint32_t>(seq.k), p), gamma, p, recip_p);
}

uint64_t reducing_constant(const candidate_sequence& seq, uint64_t p, double recip_p) {
  const uint64_t kappa = seq.k < p ? seq.k : seq.k % p;
  const uint64_t gamma = negated_residue(seq.c, p);
  return mulmod64(invmod64(kappa, p), gamma, p, recip_p);
}

template <uint64_t (*constant)(const candidate_sequence&, uint64_t, double)>
uint32_t prepare_all(sieve_state& state, uint64_t p) {
  const double recip_p = state.recip_p;
  fill_inverse_powers(state, p);
  uint64_t* constants = state.sequence_constants.data();
  const uint32_t sequences = sequence_count();
  for (uint32_t i = 0; i < sequences; ++i) constants[i] = constant(sequence_table[i], p, recip_p);
  const uint64_t* inverse_powers = state.inverse_powers.data();
  uint64_t* targets = state.targets.data();
  const uint32_t subsequences = subsequence_count();
  for (uint32_t j = 0; j < subsequences; ++j) {
    const subsequence& sub = subsequence_table[j];
    targets[j] = mulmod64(constants[sub.seq], inverse_powers[sub.d], p, recip_p);
  }
  return subsequences;
}

template <uint64_t (*constant)(const candidate_sequence&, uint64_t, double)>
uint32_t prepare_active(sieve_state& state, uint64_t p) {
  const double recip_p = state.recip_p;
  fill_inverse_powers(state, p);
  compute_class_flags(state, p);
  uint64_t* constants = state.sequence_constants.data();
  std::fill_n(constants, sequence_count(), 0);
  const uint8_t* flags = state.class_flags.data();
  const uint64_t* inverse_powers = state.inverse_powers.data();
  uint64_t* targets = state.targets.data();
  uint32_t* active = state.index_list.data();
  const uint32_t subsequences = subsequence_count();
  uint32_t a = 0;
  for (uint32_t j = 0; j < subsequences; ++j) {
    const subsequence& sub = subsequence_table[j];
    if (!flags[sub.filter_code]) continue;
    uint64_t& c = constants[sub.seq];
    if (c == 0) c = constant(sequence_table[sub.seq], p, recip_p);
    targets[a] = mulmod64(c, inverse_powers[sub.d], p, recip_p);
    active[a] = j;
    ++a;
  }
  return a;
}

}  // namespace

uint32_t prepare_direct(sieve_state& state, uint64_t p) { return prepare_all<direct_constant>(state, p); }
uint32_t prepare_reducing(sieve_state& state, uint64_t p) { return prepare_all<reducing_constant>(state, p); }
uint32_t prepare_filtered_direct(sieve_state& state, uint64_t p) {
  return prepare_active<direct_constant>(state, p);
}
uint32_t prepare_filtered_reducing(sieve_state& state, uint64_t p) {
  return prepare_active<reducing_constant>(state, p);
}
