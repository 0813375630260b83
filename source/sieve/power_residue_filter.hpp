// The power-residue filter of the 64-bit step: for one prime p (p odd, p
// not dividing b), which subsequences can have a solution at all, and for
// those that can, the residue of m modulo a small modulus (Pohlig-Hellman
// on the smooth part of p - 1).
//
// A subsequence's terms k*b^(Q*m + d) + c are divisible by p exactly when
// G^m = t (mod p), G = b^Q, t = -c/(k*b^d). For n | p - 1 the map chi(x) =
// x^((p-1)/n) sends the units onto the n-th roots of unity, a cyclic group
// of order n; written as exponents e(x) in Z/n (chi(x) = zeta^e(x) for one
// fixed generator zeta), it is additive: e(t) = e(-c) - e(k) - d*e(b) and
// e(G) = Q*e(b). G^m = t then needs m*e(G) = e(t) (mod n), which has a
// solution only when g = gcd(e(G), n) divides e(t) (for G an n-th power,
// e(G) = 0 and g = n: t must be one too), and then fixes m modulo n/g.
//
// The orders: any integers >= 2, taken apart into prime powers r^a (a
// largest power of each prime r is kept, r^a <= 64). For a prime p the
// filter uses, for each such r, n = r^min(a, v) where r^v is the power of r
// in p - 1 (no condition for r not dividing p - 1); the conditions of all
// these n hold together, and their moduli n/g combine (they are coprime)
// into one modulus for m.
//
// Per prime the cost is one power x^((p-1)/s), s the product of the n, for
// each distinct base (the values b, k and |c|, or their prime factors when
// those are fewer), a few small powers and tiny discrete logarithms per n,
// the exponents of the sequences, and per subsequence one look-up in a
// table over Z/s for all n at once (by the CRT; where s is small compared
// with the subsequences served) or a few look-ups per n. The characters of
// -1 need no power. The products are those of an arithmetic of step_arithmetic.hpp
// (floating_arithmetic for p < 2^51, with rounding toward zero in force and
// recip_p = reciprocal64(p); montgomery_arithmetic for any odd p < 2^64);
// the decision is the same in either, as it depends only on which residues
// are equal.
//
// A sequence with a k or c that p divides has no term p divides (gcd(k, c)
// = 1 and p does not divide b), and all its subsequences are skipped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "arith/arith64_vector.hpp"

struct floating_arithmetic;
struct montgomery_arithmetic;

class power_residue_filter {
 public:
  struct sequence_terms {
    uint64_t k = 0;
    int64_t c = 0;
  };
  struct subsequence_terms {
    uint32_t seq = 0;  // index into the sequences
    uint32_t d = 0;    // n = Q*m + d
  };

  // The decision for one prime. m_modulus is 1 when nothing is known of m.
  struct decision {
    uint32_t kept = 0;       // subsequences that may have a solution
    uint32_t m_modulus = 1;  // M: every solution of a kept subsequence j has m = m_residue[j] (mod M)
  };

  // b >= 2, q >= 1; every subsequence names one of the sequences. Throws
  // std::invalid_argument on an order below 2, a prime power above 64,
  // orders made of more than 8 primes or whose prime powers multiply past
  // 2^32, or a subsequence naming no sequence.
  power_residue_filter(uint32_t b, uint32_t q, std::span<const sequence_terms> sequences,
                       std::span<const subsequence_terms> subsequences, std::span<const uint32_t> orders);

  // keep[j] = 1 when subsequence j may have a solution, 0 when it cannot;
  // with m_residue, m_residue[j] = the residue of m of every solution
  // (modulo the returned m_modulus) for each kept j. A nonzero modulus_cap
  // (with m_residue) asks for no more of the residue than a modulus of
  // about that size: the n of primes r not dividing Q whose product would
  // exceed it, with what Q's own primes may give, are left out for the
  // prime (the largest product of the n within it is kept), which saves
  // their characters; they would only seldom leave a subsequence out. Arithmetic is one of
  // step_arithmetic.hpp's (instantiated for both), set up for p; the plain
  // form is floating_arithmetic's, with its kernels on the given path.
  template <typename Arithmetic>
  decision decide(const Arithmetic& arith, uint8_t* keep, uint32_t* m_residue = nullptr, uint32_t modulus_cap = 0);
  decision decide(uint64_t p, double recip_p, arith64_path path, uint8_t* keep, uint32_t* m_residue = nullptr);
  // The same for the count subsequences list[0..count-1] only (the active
  // ones of a prime): keep[i] and m_residue[i] stand for subsequence list[i].
  template <typename Arithmetic>
  decision decide_listed(const Arithmetic& arith, const uint32_t* list, uint32_t count, uint8_t* keep,
                         uint32_t* m_residue = nullptr,
                         uint32_t modulus_cap = 0);
  decision decide_listed(uint64_t p, double recip_p, arith64_path path, const uint32_t* list, uint32_t count,
                         uint8_t* keep, uint32_t* m_residue = nullptr);

  // The same for list[0..count-1], compacting instead of marking: the
  // entries that may have a solution move to the front of list, payload
  // (one value per entry that goes with it, e.g. its target) and
  // m_residue (with their residues), in order; decision.kept is their
  // number.
  template <typename Arithmetic>
  decision decide_compacting(const Arithmetic& arith, uint32_t* list, uint32_t count, uint64_t* payload,
                             uint32_t* m_residue = nullptr, uint32_t modulus_cap = 0);

  // Follows the tables after removals (sequences and subsequences that left,
  // the rest renumbered): every k and |c| must be among those the filter
  // was built with, and b and Q are kept. Returns false, changing nothing,
  // when one is not (the caller builds a new filter).
  bool renumber(std::span<const sequence_terms> sequences, std::span<const subsequence_terms> subsequences);

  // How the decision is tabulated: automatic chooses by cost; general
  // (look-ups per component) and combined (one table over all components,
  // where its size allows) are for tests, which compare them. The
  // decisions are the same in each.
  enum class tabulation { TABULATION_AUTOMATIC, TABULATION_GENERAL, TABULATION_COMBINED };
  void set_tabulation(tabulation t) { tabulation_ = t; }

  // The number of powers x^((p-1)/s) a prime costs when some n applies.
  uint32_t base_count() const { return static_cast<uint32_t>(bases_.size()); }
  // The n the last decision used (none when no n applied), for estimates.
  uint32_t component_count() const { return static_cast<uint32_t>(components_.size()); }
  uint32_t component_n(uint32_t i) const { return components_[i].n; }

 private:
  struct factor {
    uint32_t base;
    uint32_t multiplicity;
  };
  struct sequence_plan {
    uint32_t k_value, c_value;  // k and |c| as indexes into values_
    bool c_positive;
  };
  struct prime_order {
    uint32_t r;
    uint32_t largest_power;  // r^a
    uint32_t largest_exponent;
  };
  // One n of the current prime.
  struct component {
    uint32_t r, n;
    uint32_t g;            // gcd(e(G), n)
    uint32_t e_b;          // e(b) in Z/n
    uint32_t step_inverse; // (e(G)/g)^(-1) mod n/g
    uint32_t order_index;  // into orders_
    uint32_t e_minus_one = 0;  // e(-1) in Z/n
  };

  template <typename Arithmetic>
  bool characters_of(const Arithmetic& arith, uint32_t modulus_cap);
  // Leaves out the components the cap cannot use (see decide).
  void fit_to_cap(uint32_t modulus_cap);
  // sequence_exponent_ for one component (the general tabulation's).
  void component_sequence_exponents(const component& c);
  // The decision from the characters of the current prime.
  // With out_list (list itself) and payload, compacting (into out_list,
  // payload and m_residue) as decide_compacting does, keep then being
  // scratch of count bytes.
  decision tabulate(const uint32_t* list, uint32_t count, uint8_t* keep, uint32_t* m_residue,
                    uint32_t* out_list = nullptr, uint64_t* payload = nullptr);
  void set_subsequences(std::span<const subsequence_terms> subsequences, size_t sequence_count);

  uint32_t q_;
  std::vector<prime_order> orders_;
  std::vector<uint64_t> bases_;
  std::vector<factor> factors_;
  std::vector<sequence_plan> sequences_;
  std::vector<factor> b_factors_;
  // Every value the filter was built with and its factors_[first, end).
  struct value_terms {
    uint64_t value;
    uint32_t first, end;
  };
  std::vector<value_terms> values_;  // sorted by value
  // Per subsequence: its sequence and d, and per prime order d mod r^a.
  std::vector<subsequence_terms> sub_terms_;
  uint32_t d_bound_ = 0;  // above every d
  std::vector<uint8_t> sub_d_mod_;  // subsequence-major, orders_.size() per subsequence (r^a <= 64)

  // Per prime scratch.
  std::vector<component> components_;
  std::vector<uint64_t> residues_, characters_, powers_;
  std::vector<uint32_t> exponents_;       // per base, per component (base-major)
  std::vector<uint8_t> base_zero_;
  std::vector<uint32_t> sequence_exponent_;  // per sequence, per component
  std::vector<uint32_t> value_exponent_;     // per value of values_, for one component
  std::vector<uint8_t> value_zero_;
  std::vector<uint8_t> sequence_dead_;
  bool dead_flags_set_ = true;  // some sequence_dead_ may be 1
  std::vector<uint8_t> keep_;  // decide_compacting's, on the general look-ups
  std::vector<uint32_t> shares_;  // per component, per sequence, per d mod r^a
  // The combined tabulation's: per base e(x) in Z/s, per sequence its index,
  // per d (or d mod s) its part, the table, the shares repeated.
  std::vector<uint32_t> combined_base_, combined_sequence_, combined_d_, combined_table_, combined_share_;
  tabulation tabulation_ = tabulation::TABULATION_AUTOMATIC;
};
