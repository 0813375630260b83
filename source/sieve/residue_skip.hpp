// The power-residue skip of the 64-bit step. A subsequence's terms are
// divisible by p only when G^m = t (mod p), G = b^Q; when r | p - 1 and G is
// an r-th power residue, a target t that is not one has no solution, and the
// (prime, subsequence) pair is left out before the baby and giant steps.
// power_residue_filter decides per prime; this unit chooses its orders for a
// set-up, estimates the share of pairs it leaves (for the step counts) and
// wraps the selected preparation so that the step sees only the pairs left.
//
// For the skip alone only primes r that divide Q are used: then G is an
// r-th power for every p with r | p - 1, and a pair is left out with
// probability about 1/r. For r not dividing Q the chance is about 1/r^2 and
// does not pay the powers; but the same characters fix m modulo n/g, and
// with the residue of m (residue_of_m_orders) the step searches only the m
// of each entry's residue, about 1/sqrt(M) of the work for a modulus M.
// Results are those of the unskipped step: a pair left out has no solution.
// The skip is a template over the step's arithmetic (step_arithmetic.hpp)
// and wraps the preparation of either: floating_arithmetic's below 2^51,
// montgomery_arithmetic's for any prime (above 2^51, and below it when the
// set-up runs the exact step there). Its decisions are the same in both.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/sieve_state.hpp"

using residue_skip_prepare_function = uint32_t (*)(sieve_state& state, uint64_t p);

// The orders for the sequences and Q of tables (b, k, c, Q):
// for each prime r < 16 dividing Q with r-part r^a, r^(a+1) capped at 64
// (for r = 2 only when 4 | Q, as the filter classes already cover squares).
// Empty when the skip is off (options.no_filter, or options.residue_skip
// never) or no r divides Q.
std::vector<uint32_t> residue_skip_orders(const sequence_tables& tables, const sieve_options& options);

// Sizes the state's filter for the subsequences of state.tables and orders and keeps
// the preparations it wraps, one per arithmetic; with no orders the state
// holds no filter.
// residue_of_m: the skip's preparations also leave the residues of m of
// the entries left (state.residue_skip.m_residue, modulo m_modulus).
void residue_skip_prepare_state(sieve_state& state, const std::vector<uint32_t>& orders,
                                residue_skip_prepare_function unskipped,
                                residue_skip_prepare_function unskipped_montgomery, bool residue_of_m = false);
void residue_skip_release(sieve_state& state);

// The orders for the residue of m: those of residue_skip_orders, each prime
// power raised to at least the default's (64, 27, 5, 7, 11, 13, 17, 19),
// less the largest primes not dividing Q while the product exceeds 2^32.
// For r not dividing Q, a component of r | p - 1 seldom leaves a pair out,
// but it fixes m modulo n/g, and the search of the pairs left covers only
// the m of their residues. Empty when the skip or the residue is off
// (options.no_filter, residue_skip or residue_of_m never).
std::vector<uint32_t> residue_of_m_orders(const sequence_tables& tables, const sieve_options& options);

// The modulus a prime's search uses for the filter's modulus M: M itself
// when at most cap, else a product of its prime powers within cap, taken
// from the largest prime down (a divisor of M, so every residue modulo M
// gives one modulo it).
uint32_t residue_of_m_modulus_used(uint32_t modulus, uint32_t cap);

// The preparation that runs the wrapped one of its arithmetic
// (state.residue_skip.unskipped_prepare, or unskipped_prepare_montgomery)
// and then drops the entries that cannot have a solution, compacting
// targets and index_list (which it fills itself when listed is false, i.e.
// the wrapped preparation returns every subsequence in order). Returns the
// entries left. It runs inside a step of the same arithmetic.
residue_skip_prepare_function residue_skip_prepare(bool listed);
residue_skip_prepare_function residue_skip_prepare_montgomery(bool listed);

// What the skip would do on the first primes of the run: the share of the
// active (prime, subsequence) pairs it leaves; the factor by which it
// changes the pairs per searched prime (a prime left with no pair costs no
// baby steps, so this, not the share of pairs, is what the step counts
// follow); and per prime the estimated work it saves and costs in ns, from
// unit costs in tuning.hpp (the same whichever path the kernels take, so
// that the plan does not depend on it).
struct residue_skip_estimate {
  double kept_share = 1.0;
  double search_density_share = 1.0;
  double saved_ns = 0.0;
  double cost_ns = 0.0;
  bool pays() const { return saved_ns > cost_ns; }
};

// Samples the primes of sample (those the prime filter passes, above the
// small-prime limit: sample_primes.hpp) for a plan of about baby and giant
// steps. The state must be prepared with the skip, and listed must be that
// of its wrapped preparation. The sample runs the exact arithmetic (whose
// decisions are the floating one's) on any primes, so it is a pure function
// of the set-up and the primes, and the plan drawn from it is too.
residue_skip_estimate residue_skip_sample(sieve_state& state, std::span<const uint64_t> sample, bool listed,
                                          double baby, double giant);

// The same for the skip with the residue of m (the state prepared with
// those orders and residue_of_m): per prime the estimated work in ns of the
// unskipped step (baby and giant steps of the unskipped counts) and of the
// step with the skip and the residue (the filter, and each search balanced
// over the span / M' values of m left, M' = residue_of_m_modulus_used), and
// the shares as above.
struct residue_of_m_estimate {
  double kept_share = 1.0;
  double search_density_share = 1.0;
  double plain_ns = 0.0;
  double residue_ns = 0.0;
};
residue_of_m_estimate residue_of_m_sample(sieve_state& state, std::span<const uint64_t> sample, bool listed,
                                          double baby, double giant, double span, double babystep);
