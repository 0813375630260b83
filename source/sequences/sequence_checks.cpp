// Validation of the loaded sequences and the first subsequence table.
//
// A run is either a new sieve (every sequence came without terms and gets
// all n of nmin..nmax) or an existing one (every sequence came with its
// terms from sieve files); the two never mix. The checks on one sequence run
// in a fixed order, so the first one that fails names the fault. The term
// count of the whole sieve is a 32-bit number, so a sieve that would reach
// 2^32 terms is refused before anything is built.
#include "sequences/sequence_checks.hpp"

#include <cinttypes>
#include <string>

#include "arith/arith32.hpp"
#include "messages/messages.hpp"
#include "sequences/subsequence_split.hpp"

namespace {

constexpr uint64_t term_limit = 0xFFFFFFFFull;

uint64_t magnitude(int64_t c) {
  return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
}

void check_one_sequence(sequence_tables& tables, const sieve_options& options, uint32_t index) {
  const candidate_sequence& record = tables.sequence_table[index];
  const uint64_t k = record.k;
  const uint64_t abs_c = magnitude(record.c);
  if (abs_c != 1 && k != 1 && (options.newpgen || options.prp))
    fatal_error("%s: Either k or |c| in k*b^n+c must be 1 for --newpgen or --prp.", tables.sequence_name(index));
  if (gcd_u64(tables.base_b, abs_c) != 1)
    fatal_error("%s: b and c in k*b^n+c must be relatively prime.", tables.sequence_name(index));
  if (gcd_u64(k, abs_c) != 1)
    fatal_error("%s: k and c in k*b^n+c must be relatively prime.", tables.sequence_name(index));
  if (k == 0) fatal_error("%s: k in k*b^n+c must be positive.", tables.sequence_name(index));
  if ((tables.base_b & 1) != 0 && (k & 1) != 0 && (abs_c & 1) != 0)
    fatal_error("%s: Every term is divisible by 2.", tables.sequence_name(index));
  if (k > tables.max_k) tables.max_k = k;
  if (abs_c > tables.max_abs_c) tables.max_abs_c = abs_c;
}

// Names one sequence of each kind (copied: the names share one buffer).
[[noreturn]] void refuse_mixed_sieve(const sequence_tables& tables, uint32_t new_index, uint32_t listed_index) {
  const std::string new_name = tables.sequence_name(new_index);
  const std::string listed_name = tables.sequence_name(listed_index);
  const std::string detail = new_name + " comes without terms, but " + listed_name + " has terms from a sieve file.";
  fatal_error_detail(detail.c_str(), "cannot accept new candidate sequences in to an existing sieve.");
}

}  // namespace

void check_sequences(sequence_tables& tables, sieve_options& options, const console& out,
                     const new_sieve_check& before_building) {
  const uint32_t count = tables.sequence_count();
  if (count == 0) fatal_error("No candidate sequences to sieve.");

  uint32_t first_new = no_index;
  uint32_t first_listed = no_index;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t& first = tables.sequence_table[i].state == SEQ_NEW ? first_new : first_listed;
    if (first == no_index) first = i;
    if (first_new != no_index && first_listed != no_index) refuse_mixed_sieve(tables, first_new, first_listed);
    check_one_sequence(tables, options, i);
  }

  if (first_new != no_index) {
    if (options.nmax == 0) fatal_error("--nmax is a required argument when starting a new sieve.");
    if (options.nmin > options.nmax)
      fatal_error("--nmin %u cannot be greater than --nmax %u.", options.nmin, options.nmax);
    const uint32_t length = options.nmax - options.nmin + 1;
    if (static_cast<uint64_t>(length) * count > term_limit)
      fatal_error("Too many terms: %u sequence%s of %u terms exceed the limit of %" PRIu64 " terms.", count,
                  count == 1 ? "" : "s", length, term_limit);
    if (before_building) before_building(tables, options);
    tables.terms_remaining = make_initial_subsequences(tables, options);
    return;
  }

  uint64_t listed = 0;
  for (const candidate_sequence& record : tables.sequence_table) listed += record.n_list.size();
  if (listed > term_limit)
    fatal_error("Too many terms: %u sequence%s hold %" PRIu64 " terms, more than the limit of %" PRIu64 " terms.",
                count, count == 1 ? "" : "s", listed, term_limit);
  take_n_range_from_terms(tables, options);
  tables.terms_remaining = make_subsequences(tables, options, out, true);
}

uint32_t make_initial_subsequences(sequence_tables& tables, const sieve_options& options) {
  tables.subseq_q = 1;
  tables.m_min = options.nmin;
  tables.m_max = options.nmax;
  const uint32_t length = options.nmax - options.nmin + 1;
  const uint32_t count = tables.sequence_count();
  tables.subsequence_table.clear();
  tables.subsequence_table.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    subsequence& sub = tables.subsequence_table[i];
    sub.seq = i;
    sub.d = 0;
    sub.filter_code = 0;
    sub.m_count = length;
    sub.m_bits = bit_array_new(length);
    bit_array_set_range(sub.m_bits, 0, length - 1);
    sub.n_modulus = 1;
    sub.n_residue = 0;
    tables.sequence_table[i].state = SEQ_SPLIT;
  }
  return count * length;
}

void take_n_range_from_terms(const sequence_tables& tables, sieve_options& options) {
  options.nmin = 0xFFFFFFFFu;
  options.nmax = 0;
  for (const candidate_sequence& record : tables.sequence_table) {
    if (record.n_list.empty()) continue;
    if (record.n_list.front() < options.nmin) options.nmin = record.n_list.front();
    if (record.n_list.back() > options.nmax) options.nmax = record.n_list.back();
  }
}
