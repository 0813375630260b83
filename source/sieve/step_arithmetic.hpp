// The two modular arithmetics of the 64-bit steps behind one interface, so
// that the steps and their preparations are written once, as templates, and
// instantiated for each:
// - floating_arithmetic: arith64's product from a double-precision quotient
//   estimate, for the primes up to max_sieve_prime (the largest below 2^51),
//   where it is the faster one. It is exact only under rounding toward zero,
//   which its mode_scope sets for the whole step.
// - montgomery_arithmetic: montgomery64's exact product, for the primes from
//   2^51 up to 2^64 - 1 (and correct for every odd prime). Residues are held
//   in Montgomery form throughout: a step only multiplies, compares and
//   looks residues up, and the form keeps 0 at 0 and equal residues equal,
//   so no residue ever has to be converted back. No rounding mode is
//   involved; its mode_scope does nothing.
//
// The step calls set_up(state, p) once per prime (the reciprocal or the
// Montgomery context goes into the state, a sieve_state); every arithmetic
// object is then built from the state and p, by the step and by the
// preparations it calls. (The state is a template parameter, so that this
// header, which the power-residue filter uses too, needs no sieve_state.)
// Every residue taken or returned is in 0..p-1, in the arithmetic's own
// representation; plain numbers enter only through the of_ functions (a
// 64-bit k, a 64-bit c, a number below 2^32) and through plain exponents.
// An arithmetic can also be built from p and its reciprocal (and the
// kernels' path) or context alone, for code outside the steps.
#pragma once

#include <cstdint>

#include "arith/arith64.hpp"
#include "arith/arith64_vector.hpp"
#include "arith/montgomery64.hpp"

struct floating_arithmetic {
  using mode_scope = truncating_mode_scope;
  // A multiplier used many times in a row, pre-scaled by recip_p.
  using multiplier = double;

  template <typename State>
  static void set_up(State& state, uint64_t p) {
    state.recip_p = reciprocal64(p);
  }

  uint64_t p;
  double recip_p;
  arith64_path path;  // of the batched kernels

  template <typename State>
    requires requires(const State& state) { state.recip_p; }
    floating_arithmetic(const State& state, uint64_t prime)
        : p(prime), recip_p(state.recip_p), path(state.kernel_path) {}
    floating_arithmetic(uint64_t prime, double reciprocal, arith64_path kernels)
        : p(prime), recip_p(reciprocal), path(kernels) {}

    uint64_t modulus() const { return p; }

    uint64_t one() const { return 1; }
    uint64_t of_small(uint32_t a) const { return a; }  // a < p
    uint64_t of_plain(uint64_t x) const { return x; }  // a plain residue x < p
    uint64_t of_unsigned(uint64_t k) const { return residue_of_unsigned(k, p); }
    uint64_t of_negated(int64_t c) const { return residue_of_negated(c, p); }
    // -c for |c| < p.
    uint64_t of_negated_small(int64_t c) const {
      return c <= 0 ? 0 - static_cast<uint64_t>(c) : p - static_cast<uint64_t>(c);
  }

  multiplier scale(uint64_t y) const { return static_cast<double>(static_cast<int64_t>(y)) * recip_p; }
  uint64_t mul(uint64_t x, uint64_t y, multiplier z) const { return mulmod64(x, y, z, p); }
  uint64_t mul(uint64_t x, uint64_t y) const { return mulmod64(x, y, p, recip_p); }
  uint64_t pow(uint64_t b, uint64_t n) const { return powmod64(b, n, p, recip_p); }
  // out[i] = bases[i]^n for i < count (out may be bases), by the batched
  // kernel of arith64_vector on the path it was built with.
  void pow_many(uint64_t* out, const uint64_t* bases, uint64_t n, uint32_t count) const {
    powmod64_many(path, out, bases, n, count, p, recip_p);
  }
  uint64_t inverse(uint64_t x) const { return invmod64(x, p); }
  uint64_t inverse_of_small(uint32_t a) const { return invmod64_small(a, p); }
};

struct montgomery_arithmetic {
  struct mode_scope {
    mode_scope() {}  // no rounding mode to set
  };
  // No pre-scaling: the multiplier is the residue itself.
  using multiplier = uint64_t;

  template <typename State>
  static void set_up(State& state, uint64_t p) {
    state.montgomery = montgomery64(p);
  }

  // A copy, so that the loops keep p and 1/p mod 2^64 in registers also
  // across the calls to the factor sink.
  montgomery64 m;

  template <typename State>
    requires requires(const State& state) { state.montgomery; }
  montgomery_arithmetic(const State& state, uint64_t) : m(state.montgomery) {}
  explicit montgomery_arithmetic(const montgomery64& context) : m(context) {}

  uint64_t modulus() const { return m.p; }

  uint64_t one() const { return m.one; }
  uint64_t of_small(uint32_t a) const { return to_montgomery(a, m); }
  uint64_t of_plain(uint64_t x) const { return to_montgomery(x, m); }  // a plain residue x < p
  uint64_t of_unsigned(uint64_t k) const { return montgomery_of_unsigned(k, m); }
  uint64_t of_negated(int64_t c) const { return montgomery_of_negated(c, m); }
  uint64_t of_negated_small(int64_t c) const { return montgomery_of_negated(c, m); }

  multiplier scale(uint64_t y) const { return y; }
  uint64_t mul(uint64_t x, uint64_t y, multiplier) const { return mulmod64(x, y, m); }
  uint64_t mul(uint64_t x, uint64_t y) const { return mulmod64(x, y, m); }
  uint64_t pow(uint64_t b, uint64_t n) const { return powmod64(b, n, m); }
  // out[i] = bases[i]^n for i < count (out may be bases): pairs of powers
  // stepped bit by bit together, so that their four products per bit
  // overlap; the bit selects by a mask, not a branch (the bits of (p-1)/s
  // are a coin toss). The residues are those of pow.
  void pow_many(uint64_t* out, const uint64_t* bases, uint64_t n, uint32_t count) const {
    const montgomery64 c = m;
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
      uint64_t r0 = c.one, r1 = c.one, b0 = bases[i], b1 = bases[i + 1];
      for (uint64_t e = n; e != 0;) {
        const uint64_t keep = (e & 1u) - 1;  // all ones when the bit is 0
        const uint64_t t0 = mulmod64(r0, b0, c), t1 = mulmod64(r1, b1, c);
        r0 = (r0 & keep) | (t0 & ~keep);
        r1 = (r1 & keep) | (t1 & ~keep);
        e >>= 1;
        b0 = sqrmod64(b0, c);
        b1 = sqrmod64(b1, c);
      }
      out[i] = r0;
      out[i + 1] = r1;
    }
    if (i < count) out[i] = powmod64(bases[i], n, c);
  }
  uint64_t inverse(uint64_t x) const { return invmod64(x, m); }
  // The plain inverse by the 32-bit Euclid loop, then into the form.
  uint64_t inverse_of_small(uint32_t a) const { return to_montgomery(invmod64_small(a, m.p), m); }
};
