// Filter classes of subsequences (power-of-two and quadratic-character
// classes) and the automatic prime filter, decided once per set-up; the
// per-prime class flags that the filtered 64-bit step consults.
#pragma once

#include <cstdint>

#include "sequences/bit_array.hpp"
#include "sieve/sieve_state.hpp"

// Writes every filter_code and (unless -M) the prime filter; returns the
// density factor g in (0, 1].
double assign_filter_classes();
// Sizes class_flags and core_symbols of a state for the current classes.
void prepare_class_state(sieve_state& state);
// Fills state.core_symbols and state.class_flags for p.
void compute_class_flags(sieve_state& state, uint64_t p);

struct residue_filter {
  uint32_t modulus = 0;
  const bit_array* residues = nullptr;
};
residue_filter residue_table(int64_t d);
void print_prime_filter(uint32_t modulus, const bit_array& residues);
