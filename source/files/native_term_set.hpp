// The terms of a native sieve file as a set to look terms up in, read apart
// from the sieve's own tables: the merge of work units checks every factor
// line against the sieve as it was split while it removes terms from the
// sieve as it is now.
#pragma once

#include <cstdint>
#include <string>

#include "sequences/sequence_tables.hpp"

class native_term_set {
 public:
  // Reads the file; one that is not a native sieve file, or not a sound one
  // (a term before any header, terms out of order), is fatal with its line,
  // as when it is read as input.
  explicit native_term_set(const std::string& path);

  bool contains(uint64_t k, int64_t c, uint32_t n) const;
  bool has_sequence(uint64_t k, int64_t c) const;
  uint64_t term_count() const;
  uint64_t pmin() const { return pmin_; }
  uint32_t base() const { return sequences_.base_b; }  // 0: no sequence

 private:
  const candidate_sequence* find(uint64_t k, int64_t c) const;

  uint64_t pmin_ = 0;
  sequence_tables sequences_;  // ordered by (k, c), each n_list increasing
};
