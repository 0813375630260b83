// Per-prime preparations of the 64-bit steps: the right-hand sides
// -c/(k*b^d) mod p of the discrete logarithms, and b^(-Q) for the giant
// steps. Each is a template over the step's arithmetic (step_arithmetic.hpp),
// instantiated for both; they run inside the step, in its mode scope, with
// the arithmetic already set up for p, and leave their residues in the
// arithmetic's representation.
//
// The direct forms serve runs whose every k and |c| is at most the
// small-prime limit, hence below every prime of the 64-bit phase: -c needs no
// reduction and k is a nonzero residue as it stands. The reducing forms take
// k and c modulo p first (exactly, for every 64-bit k and c and every p);
// when p divides k or c the constant is 0, which no power of b matches, as p
// then divides no term of that sequence (gcd(k, c) = 1).
//
// The filtered forms build the target list of only the subsequences whose
// filter class admits p, and compute the inverses of the k of the groups
// of one k (sieve/sequence_groups.hpp) only when the group's filter codes
// admit p (so always when one of its subsequences is active). The
// sequences of one k share its inverse, and for c = -1 or c = 1 the
// constant is 1/k or its negative without a product (k*b^n+1 and k*b^n-1
// together cost one inverse). Below 2^51 an odd k below 4096 takes its
// inverse from a table modulo k, and with the full table of b^(-d) the
// list and the targets come from arith64_vector's filtered products, a
// target of c = -1 or 1 being 1/k times b^(-d) or -b^(-d).
//
// A modular inverse costs as much as some fifty products, so the inverses
// of all the k needed for one prime are taken together: the running
// products k_0, k_0*k_1, ... are formed (in four interleaved chains), the
// product of the four chains is inverted once, and walking back each 1/k_i
// is peeled off with two products. A k that p divides enters the products
// as 1 and gets the constant 0 directly.
//
// The powers b^(-d) come in one of two ways, chosen per prime by how many
// targets need one compared with Q:
// - all of them, d < Q, each the product of two smaller ones (b^-e = b^-h *
//   b^-(e-h), h the largest power of two below e), so that they do not
//   wait on each other one by one: Q - 1 products, worth it when most d are
//   used;
// - only those of the targets: the squares b^(-2^i) up to Q, then each
//   b^(-d), and b^(-Q), as the product of the squares of its set bits,
//   when the targets times the bits of Q are fewer than Q (one sequence
//   over a large Q: a handful of products instead of Q).
// Either way each is the residue b^(-d) mod p, the same number, so the
// targets and everything after them do not depend on the choice.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "sequences/sequence_tables.hpp"
#include "sieve/filter_classes.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"
#include "sieve/sieve_steps.hpp"
#include "sieve/step_arithmetic.hpp"
#include "tuning.hpp"

namespace {

// beta = b mod p (a 64-bit prime exceeds b; the exact form serves any p).
inline uint32_t base_residue(const sieve_state& state, uint64_t p) {
  const uint32_t base_b = state.tables->base_b;
  return static_cast<uint32_t>(p > base_b ? base_b : base_b % p);
}

// x/2 mod p for a residue x in 0..p-1 of either representation (both are
// linear: the form of a/2 is the form of a, halved): x/2, or (x + p)/2 for
// an odd x, written so that x + p cannot overflow.
inline uint64_t half(uint64_t x, uint64_t p) { return (x >> 1) + (((p >> 1) + 1) & (0 - (x & 1))); }

// For b = 2 the powers 2^(-d) come by halving while that is faster.
constexpr uint32_t halving_limit = tuning::prepare_halving_q_limit;

// inverse_powers[d] = b^(-d) for d < Q and inverse_base_q = b^(-Q). The
// arithmetic is copied so that its p stays in a register across the stores.
template <typename Arithmetic>
void fill_inverse_powers(sieve_state& state, const Arithmetic& arith_in, uint64_t p) {
  const Arithmetic arith = arith_in;
  uint64_t* inverse_powers = state.inverse_powers.data();
  const uint32_t q = state.tables->subseq_q;
  inverse_powers[0] = arith.one();
  if (state.tables->base_b == 2 && q <= halving_limit) {
    uint64_t x = arith.one();
    for (uint32_t e = 1; e < q; ++e) inverse_powers[e] = x = half(x, p);
    state.inverse_base_q = half(x, p);
    return;
  }
  const uint64_t beta_inverse = arith.inverse_of_small(base_residue(state, p));
  if (q == 1) {
    state.inverse_base_q = beta_inverse;
    return;
  }
  inverse_powers[1] = beta_inverse;
  for (uint32_t e = 2; e < q; ++e) {
    const uint32_t high = std::bit_floor(e - 1);
    inverse_powers[e] = arith.mul(inverse_powers[high], inverse_powers[e - high]);
  }
  const uint32_t high = std::bit_floor(q - 1);
  state.inverse_base_q = arith.mul(inverse_powers[high], inverse_powers[q - high]);
}

// Whether entries targets form their b^(-d) from the squares rather than
// from the full table: each costs at most one product per bit of Q.
inline bool few_exponents(uint32_t entries, uint32_t q) {
  return static_cast<uint64_t>(entries) * static_cast<uint32_t>(std::bit_width(q)) < q;
}

// The squares b^(-2^i) for 2^i <= Q, from which any b^(-e), e <= Q, is the
// product of those of e's set bits; sets inverse_base_q = b^(-Q).
template <typename Arithmetic>
struct inverse_squares {
  uint64_t squares[32];

  inverse_squares(sieve_state& state, const Arithmetic& arith, uint64_t p) {
    const uint32_t q = state.tables->subseq_q;
    squares[0] = arith.inverse_of_small(base_residue(state, p));
    const uint32_t bits = static_cast<uint32_t>(std::bit_width(q));
    for (uint32_t i = 1; i < bits; ++i) squares[i] = arith.mul(squares[i - 1], squares[i - 1]);
    state.inverse_base_q = power(q, arith);
  }

  uint64_t power(uint32_t e, const Arithmetic& arith) const {
    if (e == 0) return arith.one();
    uint64_t r = squares[std::countr_zero(e)];
    for (e &= e - 1; e != 0; e &= e - 1) r = arith.mul(r, squares[std::countr_zero(e)]);
    return r;
  }
};

// k as a residue, or 0 when p divides it (reducing forms only). A direct k
// is at most the small-prime limit, below 2^32 and below p.
template <bool reducing, typename Arithmetic>
inline uint64_t k_residue(const candidate_sequence& seq, const Arithmetic& arith) {
  if constexpr (reducing) return arith.of_unsigned(seq.k);
  return arith.of_small(static_cast<uint32_t>(seq.k));
}

template <bool reducing, typename Arithmetic>
inline uint64_t gamma_residue(const candidate_sequence& seq, const Arithmetic& arith) {
  if constexpr (reducing) return arith.of_negated(seq.c);
  return arith.of_negated_small(seq.c);
}

// 1/k of a sequence whose k residue is kappa (0 when kappa is 0).
template <bool reducing, typename Arithmetic>
inline uint64_t single_inverse(const candidate_sequence& seq, uint64_t kappa, const Arithmetic& arith) {
  if constexpr (reducing) return arith.inverse(kappa);
  return arith.inverse_of_small(static_cast<uint32_t>(seq.k));
}

// The inverses 1/kappa(i) mod p of the count items listed in wanted (each
// kappa(i) a residue, 0 when p divides the k it stands for), into
// inverses[i], 0 for a kappa of 0; the others are left as they are. On the
// way there inverses[i] holds the product of the kappa before it in its
// chain. single(i, kappa) is the inverse of one item alone.
//
// The listed items are dealt to four chains of running products by their
// place in the list, so that a product waits on the one four places before,
// not on the one just before; the four inverses come from one inversion of
// their product. Neither walk branches on the data but where kappa is 0
// (reducing forms only), which enters the products as 1.
template <typename Arithmetic, typename Kappa, typename Single>
void batched_inverses(const Arithmetic& arith, const uint32_t* wanted, uint32_t count, uint64_t* inverses,
                      Kappa kappa_of, Single single) {
  constexpr uint32_t chains = 4;
  if (count == 0) return;
  if (count == 1) {
    const uint64_t kappa = kappa_of(wanted[0]);
    inverses[wanted[0]] = kappa == 0 ? 0 : single(wanted[0], kappa);
    return;
  }
  const uint64_t one = arith.one();
  uint64_t running[chains] = {one, one, one, one};
  const auto forward = [&](uint32_t i, uint64_t& product) {
    inverses[i] = product;
    const uint64_t kappa = kappa_of(i);
    if (kappa != 0) product = arith.mul(product, kappa);
  };
  uint32_t t = 0;
  for (; t + chains <= count; t += chains) {
    forward(wanted[t], running[0]);
    forward(wanted[t + 1], running[1]);
    forward(wanted[t + 2], running[2]);
    forward(wanted[t + 3], running[3]);
  }
  for (; t < count; ++t) forward(wanted[t], running[t % chains]);

  // 1 / (the product of each chain).
  const uint64_t low = arith.mul(running[0], running[1]);
  const uint64_t high = arith.mul(running[2], running[3]);
  const uint64_t all = arith.inverse(arith.mul(low, high));
  const uint64_t low_inverse = arith.mul(all, high);
  const uint64_t high_inverse = arith.mul(all, low);
  uint64_t inverse[chains] = {arith.mul(low_inverse, running[1]), arith.mul(low_inverse, running[0]),
                              arith.mul(high_inverse, running[3]), arith.mul(high_inverse, running[2])};
  const auto backward = [&](uint32_t i, uint64_t& chain_inverse) {
    const uint64_t kappa = kappa_of(i);
    if (kappa == 0) {
      inverses[i] = 0;
      return;
    }
    inverses[i] = arith.mul(chain_inverse, inverses[i]);
    chain_inverse = arith.mul(chain_inverse, kappa);
  };
  t = count;
  for (; t % chains != 0; --t) backward(wanted[t - 1], inverse[(t - 1) % chains]);
  for (; t != 0; t -= chains) {
    backward(wanted[t - 1], inverse[3]);
    backward(wanted[t - 2], inverse[2]);
    backward(wanted[t - 3], inverse[1]);
    backward(wanted[t - 4], inverse[0]);
  }
}

// The constants -c_i/k_i mod p of the count sequences listed (in increasing
// order) in wanted, into constants[i]; the others are left as they are.
template <bool reducing, typename Arithmetic>
void sequence_constants_of(sieve_state& state, const Arithmetic& arith, const uint32_t* wanted, uint32_t count) {
  uint64_t* constants = state.sequence_constants.data();
  const candidate_sequence* const sequence_table = state.tables->sequence_table.data();
  batched_inverses(
      arith, wanted, count, constants, [&](uint32_t i) { return k_residue<reducing>(sequence_table[i], arith); },
      [&](uint32_t i, uint64_t kappa) { return single_inverse<reducing>(sequence_table[i], kappa, arith); });
  for (uint32_t t = 0; t < count; ++t) {
    const uint32_t i = wanted[t];
    constants[i] = arith.mul(constants[i], gamma_residue<reducing>(sequence_table[i], arith));
  }
}

// -c/k from 1/k (0 when p divides k, and then the constant is 0): 1/k
// itself for c = -1 and its negative for c = 1, without a product.
template <bool reducing, typename Arithmetic>
inline uint64_t constant_of(int64_t c, uint64_t k_inverse, const Arithmetic& arith) {
  if (c == -1) return k_inverse;
  if (c == 1) return k_inverse == 0 ? 0 : arith.modulus() - k_inverse;
  if constexpr (reducing) return arith.mul(k_inverse, arith.of_negated(c));
  return arith.mul(k_inverse, arith.of_negated_small(c));
}

// The inverses 1/k of the count groups of one k listed in wanted
// (state.k_groups), into inverses[g]; 0 when p divides k.
//
// A group of a table (state.small_inverses) has its inverse from the table,
// for p above the tables' k and below 2^51: with r = p mod k and t its
// entry, 1 + t*p is k times 1/k mod p (t*r = -1 mod k, and (1 + t*p)/k <
// p), below 2^63, so the quotient is the product with 1/k mod 2^64. That is
// the plain residue, which the Montgomery arithmetic takes into its form
// (one product, against the Euclid loop and the same product). The other
// groups, listed in state.sequence_list, take the batched inverse.
constexpr uint64_t small_inverse_p_limit = 1ull << 51;

template <bool reducing, typename Arithmetic>
void group_inverses_of(sieve_state& state, const Arithmetic& arith, const uint32_t* wanted, uint32_t count,
                       uint64_t* inverses) {
  const sieve_state::k_group* const groups = state.k_groups.data();
  const uint32_t* walked = wanted;
  uint32_t walk_count = count;
  {
    const uint64_t p = arith.modulus();
    if (p > sieve_state::small_inverse_limit && p < small_inverse_p_limit) {
      const uint16_t* tables = state.small_inverses.data();
      uint32_t* walk = state.sequence_list.data();
      walk_count = 0;
      for (uint32_t t = 0; t < count; ++t) {
        const uint32_t g = wanted[t];
        const sieve_state::k_group& group = groups[g];
        if (group.table == sieve_state::no_small_inverse) {
          walk[walk_count++] = g;
          continue;
        }
        const uint64_t quotient =
            static_cast<uint64_t>((static_cast<unsigned __int128>(p) * group.reciprocal) >> 64);
        uint64_t r = p - quotient * group.k;
        if (r >= group.k) r -= group.k;
        inverses[g] = arith.of_plain((1 + tables[group.table + r] * p) * group.inverse_2_64);
      }
      walked = walk;
    }
  }
  batched_inverses(
      arith, walked, walk_count, inverses,
      [&](uint32_t g) {
        if constexpr (reducing) return arith.of_unsigned(groups[g].k);
        return arith.of_small(static_cast<uint32_t>(groups[g].k));
      },
      [&](uint32_t g, uint64_t kappa) {
        if constexpr (reducing) return arith.inverse(kappa);
        return arith.inverse_of_small(static_cast<uint32_t>(groups[g].k));
      });
}

// For the count groups listed in wanted: each group's 1/k into
// state.factors, and the constants -c/k of its sequences into
// constants[seq], of every sequence (the plain targets' constants), or with
// general_only of the sequences of a general c only (the factors of the
// batched targets, where c = -1 and 1 take 1/k itself).
template <bool reducing, typename Arithmetic>
void group_constants_of(sieve_state& state, const Arithmetic& arith, const uint32_t* wanted, uint32_t count,
                        uint64_t* constants, bool general_only) {
  uint64_t* inverses = state.factors.data();
  group_inverses_of<reducing>(state, arith, wanted, count, inverses);
  const sieve_state::k_group* const groups = state.k_groups.data();
  const sieve_state::group_member* const members = state.group_members.data();
  for (uint32_t t = 0; t < count; ++t) {
    const sieve_state::k_group& group = groups[wanted[t]];
    const uint64_t k_inverse = inverses[wanted[t]];
    for (uint32_t m = general_only ? group.first_general : group.first_member; m < group.end_member; ++m)
      constants[members[m].seq] = constant_of<reducing>(members[m].c, k_inverse, arith);
  }
}

// targets[t] = b^(-d) * constant of the subsequence of entry t (entry t
// stands for subsequence index(t)), with b^(-d) from power(d).
template <typename Arithmetic, typename Index, typename Power>
void scale_targets(sieve_state& state, const Arithmetic& arith, uint32_t entries, Index index, Power power) {
  const subsequence* const subsequence_table = state.tables->subsequence_table.data();
  const uint64_t* constants = state.sequence_constants.data();
  uint64_t* targets = state.targets.data();
  // Subsequences come grouped by sequence: its constant is scaled once.
  uint32_t seq = hashtable_none;
  uint64_t constant = 0;
  typename Arithmetic::multiplier z{};
  for (uint32_t t = 0; t < entries; ++t) {
    const subsequence& sub = subsequence_table[index(t)];
    if (sub.seq != seq) {
      seq = sub.seq;
      constant = constants[seq];
      z = arith.scale(constant);
    }
    targets[t] = arith.mul(power(sub.d), constant, z);
  }
}

// The targets of the entries, b^(-d) by whichever way is cheaper for them;
// the sequence constants are already in place.
template <typename Arithmetic, typename Index>
void form_targets(sieve_state& state, const Arithmetic& arith, uint64_t p, uint32_t entries, Index index) {
  if (few_exponents(entries, state.tables->subseq_q)) {
    const inverse_squares<Arithmetic> squares(state, arith, p);
    scale_targets(state, arith, entries, index, [&](uint32_t d) { return squares.power(d, arith); });
  } else {
    fill_inverse_powers(state, arith, p);
    const uint64_t* inverse_powers = state.inverse_powers.data();
    scale_targets(state, arith, entries, index, [inverse_powers](uint32_t d) { return inverse_powers[d]; });
  }
}

template <typename Arithmetic, bool reducing>
uint32_t prepare_all(sieve_state& state, uint64_t p) {
  const Arithmetic arith(state, p);
  const sequence_tables& tables = *state.tables;
  uint32_t* wanted = state.sequence_list.data();
  const uint32_t sequences = tables.sequence_count();
  for (uint32_t i = 0; i < sequences; ++i) wanted[i] = i;
  sequence_constants_of<reducing>(state, arith, wanted, sequences);
  const uint32_t subsequences = tables.subsequence_count();
  form_targets(state, arith, p, subsequences, [](uint32_t t) { return t; });
  return subsequences;
}

// The groups of one k whose constants are wanted at a prime of these class
// flags, listed in state.group_list; returns their count. All those with a
// subsequence that passes, and perhaps a few more (a group of many codes, a
// sequence of a group with one that passes), whose constants cost time and
// nothing else. Without branches, as the list of subsequences, and in two
// passes: each group's flag first (into state.sequence_list), then the
// list, whose stores would otherwise wait on the loads of the flags and
// hold up the loads after them.
inline uint32_t wanted_groups(sieve_state& state, const uint8_t* flags) {
  const uint32_t group_count = static_cast<uint32_t>(state.k_groups.size());
  const uint32_t* const group_codes = state.group_codes.data();
  uint32_t* wanted = state.group_list.data();
  uint32_t* passes = state.sequence_list.data();
  for (uint32_t g = 0; g < group_count; ++g) {
    const uint32_t* codes = group_codes + 4 * g;
    passes[g] = flags[codes[0]] | flags[codes[1]] | flags[codes[2]] | flags[codes[3]];
  }
  uint32_t w = 0;
  for (uint32_t g = 0; g < group_count; ++g) {
    wanted[w] = g;
    w += passes[g];
  }
  return w;
}

// The batched form's first half: the factors of the wanted groups, the
// signed powers b^(-d) and -b^(-d) (d < Q), and the list of the
// subsequences that pass; returns their count.
template <bool reducing>
uint32_t list_active(sieve_state& state, const floating_arithmetic& arith, uint64_t p, const uint8_t* flags) {
  const uint32_t w = wanted_groups(state, flags);
  if (w == 0) return 0;
  group_constants_of<reducing>(state, arith, state.group_list.data(), w,
                               state.factors.data() + state.k_groups.size(), true);
  fill_inverse_powers(state, arith, p);
  const uint64_t* inverse_powers = state.inverse_powers.data();
  uint64_t* signed_powers = state.signed_powers.data();
  const uint32_t q = state.tables->subseq_q;
  for (uint32_t d = 0; d < q; ++d) {
    signed_powers[d] = inverse_powers[d];
    signed_powers[q + d] = p - inverse_powers[d];  // b^(-d) is not 0
  }
  return filtered_list64(state.kernel_path, state.index_list.data(), state.tables->subsequence_count(),
                         state.target_columns.filter_code.data(), flags);
}

// Its second half: the targets of the first count entries of the list.
void listed_targets(sieve_state& state, const floating_arithmetic& arith, uint32_t count) {
  if (count == 0) return;
  listed_products64(arith.path, state.targets.data(), state.index_list.data(), count,
                    state.target_columns.factors.data(), state.factors.data(), state.signed_powers.data(),
                    arith.modulus(), arith.recip_p);
}

// The class flags of p. The walks read a dense copy of the fields they need
// (the subsequences themselves are too large for the first-level cache),
// made by the set-up and made again, in its own space, after a removal.
const uint8_t* class_flags_of(sieve_state& state, uint64_t p) {
  const uint32_t subsequences = state.tables->subsequence_count();
  const uint32_t sequences = state.tables->sequence_count();
  if (state.subsequence_classes.size() != subsequences || state.sequence_classes.size() != sequences)
    state.plan->classes.prepare_class_state(state);
  state.plan->classes.compute_class_flags(state, p);
  return state.class_flags.data();
}

template <bool reducing>
uint32_t prepare_active_list(sieve_state& state, uint64_t p) {
  const floating_arithmetic arith(state, p);
  if (few_exponents(state.tables->subsequence_count(), state.tables->subseq_q)) return listing_unavailable;
  return list_active<reducing>(state, arith, p, class_flags_of(state, p));
}

template <typename Arithmetic, bool reducing>
uint32_t prepare_active(sieve_state& state, uint64_t p) {
  const Arithmetic arith(state, p);
  const uint32_t subsequences = state.tables->subsequence_count();
  // The class flags first: a prime no class admits needs nothing else.
  const uint8_t* flags = class_flags_of(state, p);
  constexpr uint32_t scaled_limit = tuning::prepare_scaled_q_limit;
  const uint32_t q = state.tables->subseq_q;
  if constexpr (std::is_same_v<Arithmetic, floating_arithmetic>) {
    // With the table of every b^(-d) (worth it for all the subsequences;
    // for those that pass the squares could be cheaper, with the same
    // residues), the list of those that pass and their targets come from
    // the batched kernel, after the constants.
    if (!few_exponents(subsequences, q)) {
      const uint32_t a = list_active<reducing>(state, arith, p, flags);
      listed_targets(state, arith, a);
      return a;
    }
  }
  const sieve_state::subsequence_class* const classes = state.subsequence_classes.data();
  uint32_t* active = state.index_list.data();
  // Without branches: about half the subsequences pass at a prime, in no
  // pattern a predictor could follow. Every index is written and only the
  // passing ones advance a.
  uint32_t a = 0;
  for (uint32_t j = 0; j < subsequences; ++j) {
    const uint32_t passes = flags[classes[j].filter_code];
    active[a] = j;
    a += passes;
  }
  if (a == 0) return 0;
  group_constants_of<reducing>(state, arith, state.group_list.data(), wanted_groups(state, flags),
                               state.sequence_constants.data(), false);
  if (few_exponents(a, state.tables->subseq_q)) {
    const inverse_squares<Arithmetic> squares(state, arith, p);
    const uint64_t* constants = state.sequence_constants.data();
    uint64_t* targets = state.targets.data();
    for (uint32_t t = 0; t < a; ++t) {
      const sieve_state::subsequence_class& sub = classes[active[t]];
      targets[t] = arith.mul(squares.power(sub.d, arith), constants[sub.seq]);
    }
    return a;
  }
  fill_inverse_powers(state, arith, p);

  // No test of whether the sequence changed, which would mispredict: the
  // multiplier comes with the power, each of the Q scaled once (below 2^51
  // and for Q up to scaled_limit), or is formed for each product.
  const uint64_t* inverse_powers = state.inverse_powers.data();
  const uint64_t* constants = state.sequence_constants.data();
  uint64_t* targets = state.targets.data();
  if constexpr (std::is_same_v<Arithmetic, floating_arithmetic>) {
    if (q <= scaled_limit) {
      std::array<double, scaled_limit> scaled;
      for (uint32_t d = 0; d < q; ++d) scaled[d] = arith.scale(inverse_powers[d]);
      for (uint32_t t = 0; t < a; ++t) {
        const sieve_state::subsequence_class& sub = classes[active[t]];
        targets[t] = arith.mul(constants[sub.seq], inverse_powers[sub.d], scaled[sub.d]);
      }
      return a;
    }
  }
  for (uint32_t t = 0; t < a; ++t) {
    const sieve_state::subsequence_class& sub = classes[active[t]];
    targets[t] = arith.mul(inverse_powers[sub.d], constants[sub.seq]);
  }
  return a;
}

}  // namespace

prepare_function_type listing_of(prepare_function_type prepare) {
  if (prepare == prepare_filtered_direct) return prepare_active_list<false>;
  if (prepare == prepare_filtered_reducing) return prepare_active_list<true>;
  return nullptr;
}

void prepare_listed_targets(sieve_state& state, uint64_t p, uint32_t count) {
  listed_targets(state, floating_arithmetic(state, p), count);
}

uint32_t prepare_direct(sieve_state& state, uint64_t p) { return prepare_all<floating_arithmetic, false>(state, p); }
uint32_t prepare_reducing(sieve_state& state, uint64_t p) { return prepare_all<floating_arithmetic, true>(state, p); }
uint32_t prepare_filtered_direct(sieve_state& state, uint64_t p) {
  return prepare_active<floating_arithmetic, false>(state, p);
}
uint32_t prepare_filtered_reducing(sieve_state& state, uint64_t p) {
  return prepare_active<floating_arithmetic, true>(state, p);
}

uint32_t prepare_direct_montgomery(sieve_state& state, uint64_t p) {
  return prepare_all<montgomery_arithmetic, false>(state, p);
}
uint32_t prepare_reducing_montgomery(sieve_state& state, uint64_t p) {
  return prepare_all<montgomery_arithmetic, true>(state, p);
}
uint32_t prepare_filtered_direct_montgomery(sieve_state& state, uint64_t p) {
  return prepare_active<montgomery_arithmetic, false>(state, p);
}
uint32_t prepare_filtered_reducing_montgomery(sieve_state& state, uint64_t p) {
  return prepare_active<montgomery_arithmetic, true>(state, p);
}
