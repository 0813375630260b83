// Filter classes of subsequences (power-of-two and quadratic-character
// classes) and the automatic prime filter, decided once per set-up; the
// per-prime class flags that the filtered 64-bit step consults. The classes
// and core lists are read-only between two set-ups, so workers may share them.
#pragma once

#include <cstdint>

#include "sequences/bit_array.hpp"
#include "sieve/sieve_state.hpp"

// filter_code values: 0 no condition, 1..5 power-of-two class f (only primes
// p = 1 mod 2^(f+1)), first_character_code + i character class i.
inline constexpr uint32_t max_power_class = 5;
inline constexpr uint32_t first_character_code = 6;

// Writes every filter_code and (unless -M) the prime filter; returns the
// density factor g in (0, 1].
double assign_filter_classes();
// Sizes class_flags and core_symbols of a state for the current classes.
void prepare_class_state(sieve_state& state);
// Fills state.core_symbols and state.class_flags for p.
void compute_class_flags(sieve_state& state, uint64_t p);

uint32_t character_class_count();
uint32_t core_count();

struct residue_filter {
  uint32_t modulus = 0;
  const bit_array* residues = nullptr;
};
// The residues r mod M such that the squarefree d is a quadratic residue of
// every prime p = r (mod M); modulus 0 for a d without a table.
residue_filter residue_table(int64_t d);
// "Filtering for primes of the form p=..." at verbosity 2, for a filter of
// either kind (mask or residues); nothing when modulus is 0.
void print_prime_filter(uint32_t modulus, const bit_array& residues);
