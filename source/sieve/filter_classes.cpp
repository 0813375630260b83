// Filter classes and the automatic prime filter.
//
// A prime p divides k*b^n + c exactly when k*b^n = -c (mod p). Two facts of
// number theory cut down the primes that can do so:
//
// - When k and c > 0 are both (2^f)-th powers and so is b^n for every n of a
//   subsequence, its terms are X^(2^f) + Y^(2^f), and every prime factor not
//   dividing X*Y is 1 mod 2^(f+1) (power-of-two class f).
// - Otherwise p can only divide a term when the Legendre symbols agree:
//   (k*b^n / p) = (-c / p). With n of one parity (or b a square) this depends
//   only on the symbols of the squarefree parts (cores) of k and |c|, of b
//   when n is odd, and of -1 when c > 0 (character class).
//
// gcd(k, c) = gcd(b, c) = 1 is checked before the sieve starts, so a prime
// dividing a core or b cannot divide any term, whatever its symbol says; the
// n = 0 term k + c obeys the same facts, since b^0 = 1 is a square.
//
// When every subsequence shares one condition, the condition moves into the
// prime filter so that excluded primes are never produced at all; the other
// classes are evaluated per prime through class_flags. Cores are shared
// between classes so that a prime costs one Jacobi symbol per distinct core,
// and the symbols of all cores (and of b) come from one jacobi_table, which
// evaluates each small prime factor once for all the cores it divides.
#include "sieve/filter_classes.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "arith/arith32.hpp"
#include "messages/messages.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/sequence_groups.hpp"

namespace {

constexpr uint32_t mask_of(std::initializer_list<uint32_t> residues) {
  uint32_t bits = 0;
  for (uint32_t r : residues) bits |= 1u << r;
  return bits;
}

struct residue_row {
  int64_t d;
  uint32_t modulus;
  uint32_t residues;  // bit r: residue r passes
};

constexpr std::array<residue_row, 11> residue_rows{{
    {-7, 14, mask_of({1, 9, 11})},
    {-6, 24, mask_of({1, 5, 7, 11})},
    {-5, 20, mask_of({1, 3, 7, 9})},
    {-3, 6, mask_of({1})},
    {-2, 8, mask_of({1, 3})},
    {-1, 4, mask_of({1})},
    {2, 8, mask_of({1, 7})},
    {3, 12, mask_of({1, 11})},
    {5, 10, mask_of({1, 9})},
    {6, 24, mask_of({1, 5, 19, 23})},
    {7, 28, mask_of({1, 3, 9, 19, 25, 27})},
}};

// The rows as bit sets of one data word and the sentinel.
const std::array<bit_array, residue_rows.size()>& residue_sets() {
  static const auto sets = [] {
    std::array<bit_array, residue_rows.size()> built;
    for (size_t i = 0; i < residue_rows.size(); ++i) built[i].words = {residue_rows[i].residues, 0xFFFFFFFFu};
    return built;
  }();
  return sets;
}

}  // namespace

// Id of a core, appending it to its list on first use: the index in
// small_cores, or the one's complement of the index in large_cores.
uint32_t filter_class_table::core_id(uint64_t core) {
  if (core <= UINT32_MAX) {
    const auto it = std::find(small_cores.begin(), small_cores.end(), static_cast<uint32_t>(core));
    if (it != small_cores.end()) return static_cast<uint32_t>(it - small_cores.begin());
    small_cores.push_back(static_cast<uint32_t>(core));
    return static_cast<uint32_t>(small_cores.size() - 1);
  }
  const auto it = std::find(large_cores.begin(), large_cores.end(), core);
  if (it != large_cores.end()) return ~static_cast<uint32_t>(it - large_cores.begin());
  large_cores.push_back(core);
  return ~static_cast<uint32_t>(large_cores.size() - 1);
}

uint32_t filter_class_table::renumbered(uint32_t id) const {
  const bool large = static_cast<int32_t>(id) < 0;
  return large ? static_cast<uint32_t>(small_cores.size()) + ~id : id;
}

uint64_t filter_class_table::core_value(uint32_t id) const {
  return id < small_cores.size() ? small_cores[id] : large_cores[id - small_cores.size()];
}

uint32_t filter_class_table::class_code(uint32_t shape, uint32_t k_id, uint32_t c_id) {
  for (size_t i = 0; i < character_classes.size(); ++i) {
    const character_class& entry = character_classes[i];
    if (entry.shape == shape && entry.k_core_id == k_id && entry.c_core_id == c_id)
      return first_character_code + static_cast<uint32_t>(i);
  }
  character_classes.push_back({shape, k_id, c_id});
  return first_character_code + static_cast<uint32_t>(character_classes.size() - 1);
}

namespace {

uint64_t absolute(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

// Squarefree parts of k and |c|, computed only for the sequences that need
// them: trial division of a 64-bit k can take a long time.
struct sequence_cores {
  const std::vector<candidate_sequence>& sequence_table;
  std::vector<uint64_t> k_core, c_core;  // 0 = not yet computed

  explicit sequence_cores(const std::vector<candidate_sequence>& table)
      : sequence_table(table), k_core(table.size(), 0), c_core(table.size(), 0) {}
  uint64_t k(uint32_t seq) {
    if (k_core[seq] == 0) k_core[seq] = squarefree_part(sequence_table[seq].k);
    return k_core[seq];
  }
  uint64_t c(uint32_t seq) {
    if (c_core[seq] == 0) c_core[seq] = squarefree_part(absolute(sequence_table[seq].c));
    return c_core[seq];
  }
};

}  // namespace

// The quadratic-character prime filter for the one class every subsequence
// is in, when the condition reduces to the symbol of one small d.
residue_filter filter_class_table::character_prime_filter(const character_class& entry, uint32_t b) const {
  const uint64_t ck = core_value(entry.k_core_id);
  const uint64_t cc = core_value(entry.c_core_id);
  if (ck > 7 || cc > 7 || !(square_depth(b) >= 1 || b <= 7)) return {};
  // b^n is a square for the even shapes, so its core only enters the odd ones.
  const int64_t kb = static_cast<int64_t>(ck) * ((entry.shape & 1) ? static_cast<int64_t>(squarefree_part(b)) : 1);
  const int64_t sign = (entry.shape & 2) ? -1 : 1;
  int64_t d = 0;
  if (cc == 1) {
    d = sign * kb;
  } else if (kb == 1) {
    d = sign * static_cast<int64_t>(cc);
  } else {
    return {};
  }
  return residue_table(d);
}

residue_filter residue_table(int64_t d) {
  for (size_t i = 0; i < residue_rows.size(); ++i)
    if (residue_rows[i].d == d) return {residue_rows[i].modulus, &residue_sets()[i]};
  return {};
}

namespace {

// No classes: every filter_code 0, and no prime filter but one given by -M,
// which stays in force.
double without_classes(std::vector<subsequence>& subsequence_table, prime_filter& filter, bool mod_given) {
  for (subsequence& sub : subsequence_table) sub.filter_code = 0;
  if (!mod_given) {
    filter.filter_modulus = 0;
    filter.filter_residues = bit_array{};
  }
  return 1.0;
}

}  // namespace

void filter_class_table::classify_subsequences(sequence_tables& tables, const console& out) {
  sequence_cores cores(tables.sequence_table);
  const uint32_t sb = square_depth(tables.base_b);
  // A sequence is warned about once, however many of its subsequences are
  // differences of two squares.
  std::vector<bool> warned(tables.sequence_table.size());
  for (subsequence& sub : tables.subsequence_table) {
    const candidate_sequence& seq = tables.sequence_table[sub.seq];
    if (sb == 0 && (sub.n_modulus & 1)) {  // n of both parities
      sub.filter_code = 0;
      continue;
    }
    const uint32_t parity = (sb == 0 && (sub.n_residue & 1)) ? 1 : 0;
    const uint64_t ck = cores.k(sub.seq);
    const uint64_t cc = cores.c(sub.seq);
    if (parity == 0 && ck == 1 && cc == 1) {
      uint32_t x = 0;
      if (seq.c < 0) {
        // k*b^n - |c| is a difference of two squares.
        if (!warned[sub.seq]) out.warning("%s has algebraic factors.", tables.sequence_name(sub.seq));
        warned[sub.seq] = true;
      } else {
        const uint32_t n_depth = sb + std::min(trailing_zeros5(sub.n_modulus), trailing_zeros5(sub.n_residue));
        x = std::min(square_depth(static_cast<uint64_t>(seq.c)), n_depth);
      }
      sub.filter_code = std::min(square_depth(seq.k), x);
      continue;
    }
    const uint32_t shape = parity + (seq.c > 0 ? 2 : 0);
    sub.filter_code = class_code(shape, core_id(ck), core_id(cc));
  }
  for (character_class& entry : character_classes) {
    entry.k_core_id = renumbered(entry.k_core_id);
    entry.c_core_id = renumbered(entry.c_core_id);
  }
}

double filter_class_table::settle_prime_filter(sequence_tables& tables, prime_filter& filter) const {
  std::vector<subsequence>& subsequence_table = tables.subsequence_table;
  uint32_t& filter_modulus = filter.filter_modulus;
  bit_array& filter_residues = filter.filter_residues;
  uint32_t lo = UINT32_MAX, hi = 0;
  for (const subsequence& sub : subsequence_table) {
    lo = std::min(lo, sub.filter_code);
    hi = std::max(hi, sub.filter_code);
  }
  const double count = static_cast<double>(tables.subsequence_count());

  if (hi <= max_power_class) {
    // The prime filter takes the weakest class; the stronger ones stay.
    filter_residues = bit_array{};
    filter_modulus = (2u << lo) - 2;
    double sum = 0.0;
    for (subsequence& sub : subsequence_table) {
      sum += std::ldexp(1.0, -static_cast<int>(sub.filter_code - lo));
      if (sub.filter_code == lo) sub.filter_code = 0;
    }
    return sum / count;
  }

  filter_modulus = 0;
  filter_residues = bit_array{};
  if (lo == hi) {
    const residue_filter character = character_prime_filter(character_classes[lo - first_character_code], tables.base_b);
    if (character.modulus != 0) {
      filter_modulus = character.modulus;
      filter_residues = *character.residues;
      for (subsequence& sub : subsequence_table) sub.filter_code = 0;
      return 1.0;
    }
  }

  double sum = 0.0;
  for (const subsequence& sub : subsequence_table)
    sum += sub.filter_code >= first_character_code ? 0.5 : std::ldexp(1.0, -static_cast<int>(sub.filter_code));
  return sum / count;
}

double filter_class_table::assign_filter_classes(sequence_tables& tables, prime_filter& filter,
                                                 const sieve_options& options, const console& out) {
  character_classes.clear();
  small_cores.clear();
  large_cores.clear();
  symbol_table = jacobi_table{};
  if (tables.subseq_q == 1 || options.no_filter || options.mod_given)
    return without_classes(tables.subsequence_table, filter, options.mod_given);
  classify_subsequences(tables, out);
  const double g = settle_prime_filter(tables, filter);
  if (!character_classes.empty()) {
    std::vector<uint64_t> values{tables.base_b};
    values.insert(values.end(), small_cores.begin(), small_cores.end());
    values.insert(values.end(), large_cores.begin(), large_cores.end());
    symbol_table = jacobi_table(values);
  }
  return g;
}

void filter_class_table::prepare_class_state(sieve_state& state) const {
  state.class_flags.assign(first_character_code + character_classes.size(), 0);
  state.class_flags[0] = 1;
  state.core_symbols.assign(symbol_table.size(), 0);
  const uint32_t sequences = state.tables->sequence_count();
  state.sequence_list.assign(sequences, 0);
  // The codes of each sequence, none while it has no subsequence yet.
  constexpr uint32_t none = UINT32_MAX;
  state.sequence_classes.assign(sequences, {none, none});
  state.subsequence_classes.clear();
  for (const subsequence& sub : state.tables->subsequence_table) {
    state.subsequence_classes.push_back({sub.seq, sub.d, sub.filter_code});
    sieve_state::sequence_class& codes = state.sequence_classes[sub.seq];
    const uint32_t code = sub.filter_code;
    if (codes.first_code == none) {
      codes = {code, code};
    } else if (code != codes.first_code && code != codes.second_code) {
      // A second code, or one too many (0 and 0 stay).
      const bool one_code = codes.first_code == codes.second_code && codes.first_code != 0;
      codes = one_code ? sieve_state::sequence_class{codes.first_code, code} : sieve_state::sequence_class{0, 0};
    }
  }
  for (sieve_state::sequence_class& codes : state.sequence_classes)
    if (codes.first_code == none) codes = {0, 0};

  prepare_sequence_groups(state);
}

void filter_class_table::compute_class_flags(sieve_state& state, uint64_t p) const {
  uint8_t* flags = state.class_flags.data();
  for (uint32_t f = 1; f <= max_power_class; ++f) flags[f] = (p & ((2u << f) - 2)) == 0;
  if (character_classes.empty()) return;

  // symbols[0] is (b/p), symbols[1 + id] that of core id.
  int32_t* symbols = state.core_symbols.data();
  symbol_table.symbols(p, symbols);
  const int32_t* core = symbols + 1;
  const int32_t minus_one = (p & 3) == 1 ? 1 : -1;
  const int32_t chi_b = symbols[0];
  // The sign each shape puts on the symbol of the c core. The loop keeps
  // its bounds in locals: the byte stores could alias them.
  const int32_t shape_sign[4] = {1, chi_b, minus_one, chi_b * minus_one};
  const character_class* const entries = character_classes.data();
  const size_t count = character_classes.size();
  uint8_t* const character_flags = flags + first_character_code;
  for (size_t i = 0; i < count; ++i) {
    const character_class entry = entries[i];
    character_flags[i] = core[entry.k_core_id] == core[entry.c_core_id] * shape_sign[entry.shape & 3];
  }
}

// The line is composed first and passed whole, as every message is.
void print_prime_filter(const console& out, uint32_t modulus, const bit_array& residues) {
  if (out.verbosity() < 2 || modulus == 0) return;
  std::string line = "Filtering for primes of the form p=";
  if (residues.empty()) {
    // The mask 2^(f+1) - 2 shows as its modulus 2^(f+1).
    line += "1 (mod " + std::to_string(static_cast<uint64_t>(modulus) + 2) + ").";
  } else {
    // Whole zero words are skipped: a -M modulus may be near 2^31.
    const uint64_t stored_bits = 32 * static_cast<uint64_t>(residues.words.size() - 1);
    const uint64_t end = std::min<uint64_t>(modulus, stored_bits);
    const char* separator = "";
    for (uint64_t r = 0; r < end; ++r) {
      if ((r & 31) == 0 && residues.words[r >> 5] == 0) {
        r += 31;
        continue;
      }
      if (!residues.test(static_cast<uint32_t>(r))) continue;
      line += separator;
      line += std::to_string(r);
      separator = ",";
    }
    line += " (mod " + std::to_string(modulus) + ").";
  }
  out.verbose("%s", line.c_str());
}
