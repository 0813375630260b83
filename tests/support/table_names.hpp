// Test support: the sequence tables of one sieve with the settings and the
// console they are worked on with, their fields and the functions on them
// under the short names the tests use, for fixtures (and helpers) to derive
// from. The parts are a run's, or the fixture's own (owned_tables, a base
// before this one).
#pragma once

#include <cstdint>
#include <vector>

#include "messages/messages.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_tables.hpp"
#include "sequences/subsequence_split.hpp"
#include "sequences/table_removals.hpp"
#include "sequences/terms_by_n.hpp"
#include "settings/sieve_options.hpp"

namespace test_support {

// Storage for a fixture that has no run to borrow from. It must be listed as a base ahead of
// table_names: bases are built in order and destroyed in reverse, so these objects exist before
// the references are bound and outlive them.
struct owned_tables {
  sequence_tables owned;
  sieve_options owned_options;
  // Built from owned_options, so it has to be declared after it; members are initialized in
  // declaration order.
  console owned_out{owned_options};
};

// Holds references only and copies no table, so a write through a short name changes the tables
// themselves. The objects passed in must outlive it.
struct table_names {
  table_names(sequence_tables& of, sieve_options& settings, const console& messages)
      : tables(of), options(settings), out(messages) {}
  explicit table_names(owned_tables& own) : table_names(own.owned, own.owned_options, own.owned_out) {}

  // Declared ahead of the short names below, because their initializers read through it.
  sequence_tables& tables;
  sieve_options& options;
  const console& out;

  // Each name is bound to the member object, not to its contents, so it stays valid when a vector
  // reallocates and when reset_tables assigns fresh tables into the same object.
  std::vector<candidate_sequence>& sequence_table = tables.sequence_table;
  uint32_t& sequence_hint = tables.sequence_hint;
  uint32_t& base_b = tables.base_b;
  // A reference to the pointer itself: assigning here makes the tables' own base_source point
  // elsewhere.
  const char*& base_source = tables.base_source;
  std::vector<subsequence>& subsequence_table = tables.subsequence_table;
  uint32_t& subseq_q = tables.subseq_q;
  uint32_t& m_min = tables.m_min;
  uint32_t& m_max = tables.m_max;
  uint64_t& max_k = tables.max_k;
  uint64_t& max_abs_c = tables.max_abs_c;
  uint32_t& terms_remaining = tables.terms_remaining;
  uint32_t& terms_eliminated = tables.terms_eliminated;

  // A copied fixture would own new tables while its copied references still led to those of the
  // original.
  table_names(const table_names&) = delete;
  table_names& operator=(const table_names&) = delete;

  // Empty tables, as a new sieve has them.
  void reset_tables() { tables = sequence_tables{}; }

  uint32_t sequence_count() const { return tables.sequence_count(); }
  uint32_t subsequence_count() const { return tables.subsequence_count(); }
  uint32_t first_term_n(uint32_t sub) const { return tables.first_term_n(sub); }
  uint32_t next_term_n(uint32_t sub, uint32_t n) const { return tables.next_term_n(sub, n); }
  const char* term_name(uint64_t k, uint32_t b, uint32_t n, int64_t c) const { return tables.term_name(k, b, n, c); }
  const char* sequence_text(uint64_t k, uint32_t b, int64_t c) const { return tables.sequence_text(k, b, c); }
  const char* sequence_name(uint32_t index) const { return tables.sequence_name(index); }
  void check_base(uint32_t b, const char* source) { tables.check_base(b, source); }
  uint32_t parse_sequence(const char* text, const char* source) { return tables.parse_sequence(text, source); }
  uint32_t add_sequence(uint64_t k, int64_t c) { return tables.add_sequence(k, c); }
  void add_sequences(const std::vector<sequence_key>& keys) { tables.add_sequences(keys); }
  void add_term(uint32_t index, uint32_t n, const char* path = nullptr, int32_t line = 0) {
    tables.add_term(index, n, path, line);
  }
  bool remove_empty_sequences() { return tables.remove_empty_sequences(out); }
  // The leading :: is needed here and below: without it the name would find this member, which
  // takes no arguments, and the call would not compile.
  bool remove_empty_subsequences() { return ::remove_empty_subsequences(tables, out); }
  bool remove_sequences_without_subsequences() { return ::remove_sequences_without_subsequences(tables, out); }
  void check_sequences() { ::check_sequences(tables, options, out); }
  uint32_t make_subsequences(bool from_lists) { return ::make_subsequences(tables, options, out, from_lists); }
  // const covers only the references, not what they refer to, and count is passed on by reference,
  // so the callee can set the caller's variable.
  uint32_t choose_subsequence_base(uint32_t L, bool from_lists, uint32_t& count, bool forced) const {
    return ::choose_subsequence_base(tables, options, L, from_lists, count, forced);
  }
  // The limit is read from the options at each call, so a test that changes options.nmax affects
  // the next walk without rebuilding anything. The two walks below do the same.
  uint32_t merge_terms_by_n(uint32_t first, uint32_t count, const term_visit& visit) const {
    return ::merge_terms_by_n(tables, options.nmax, first, count, visit);
  }
  uint32_t for_each_sequence_term_by_n(uint32_t seq, const term_visit& visit) const {
    return ::for_each_sequence_term_by_n(tables, options.nmax, seq, visit);
  }
  uint32_t for_each_term_by_n(const term_visit& visit) const {
    return ::for_each_term_by_n(tables, options.nmax, visit);
  }
};

}  // namespace test_support
