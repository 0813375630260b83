// Filter classes of subsequences (power-of-two and quadratic-character
// classes) and the automatic prime filter, decided once per set-up; the
// per-prime class flags that the filtered 64-bit step consults. The classes
// and core lists are read-only between two set-ups, so workers may share them.
#pragma once

#include <cstdint>
#include <vector>

#include "arith/jacobi_table.hpp"
#include "messages/messages.hpp"
#include "sequences/bit_array.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/sieve_state.hpp"

// filter_code values: 0 no condition, 1..5 power-of-two class f (only primes
// p = 1 mod 2^(f+1)), first_character_code + i character class i.
inline constexpr uint32_t max_power_class = 5;
inline constexpr uint32_t first_character_code = 6;

struct residue_filter {
  uint32_t modulus = 0;
  const bit_array* residues = nullptr;
};
// The residues r mod M such that the squarefree d is a quadratic residue of
// every prime p = r (mod M); modulus 0 for a d without a table.
residue_filter residue_table(int64_t d);

// A character class: shape bit 0, all n odd (and b not a square); bit 1,
// c > 0; and the ids of the cores of k and |c|.
struct character_class {
  uint32_t shape = 0;
  uint32_t k_core_id = 0;
  uint32_t c_core_id = 0;
};

// The classes of one set-up, built by assign_filter_classes and read-only
// afterwards. Core ids index small_cores, then large_cores (after the
// renumbering at the end of the set-up). The symbol table holds b and then
// every core in id order, which is also the order of core_symbols.
struct filter_class_table {
  std::vector<character_class> character_classes;
  std::vector<uint32_t> small_cores;
  std::vector<uint64_t> large_cores;
  jacobi_table symbol_table;

  // Writes every filter_code of tables and (unless -M) filter; returns the
  // density factor g in (0, 1]. A sequence with algebraic factors is one
  // warning on out, however many of its subsequences have them.
  double assign_filter_classes(sequence_tables& tables, prime_filter& filter, const sieve_options& options,
                               const console& out);
  // Sizes class_flags, core_symbols and sequence_list of a state for the
  // current classes and its tables (state.tables), and fills its
  // subsequence_classes and sequence_classes from the tables, and then its
  // groups of one k (prepare_sequence_groups).
  void prepare_class_state(sieve_state& state) const;
  // Fills state.core_symbols and state.class_flags for p (b from state.tables).
  void compute_class_flags(sieve_state& state, uint64_t p) const;

  uint32_t character_class_count() const { return static_cast<uint32_t>(character_classes.size()); }
  uint32_t core_count() const { return static_cast<uint32_t>(small_cores.size() + large_cores.size()); }

 private:
  // The two phases of assign_filter_classes with classes: the filter_code of
  // every subsequence (a power-of-two class, a character class or none),
  // with the core ids renumbered; then the prime filter the codes allow,
  // taking the weakest power class or the one character class into the
  // filter (their codes become 0), and the density factor g.
  void classify_subsequences(sequence_tables& tables, const console& out);
  double settle_prime_filter(sequence_tables& tables, prime_filter& filter) const;
  uint32_t core_id(uint64_t core);
  uint32_t renumbered(uint32_t id) const;
  uint64_t core_value(uint32_t id) const;
  uint32_t class_code(uint32_t shape, uint32_t k_id, uint32_t c_id);
  residue_filter character_prime_filter(const character_class& entry, uint32_t b) const;
};

// "Filtering for primes of the form p=..." at verbosity 2 of out, for a
// filter of either kind (mask or residues); nothing when modulus is 0.
void print_prime_filter(const console& out, uint32_t modulus, const bit_array& residues);
