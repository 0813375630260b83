// The terms of a native sieve file as a set to look terms up in, read apart
// from the sieve's own tables: the merge of work units checks every factor
// line against the sieve as it was split while it removes terms from the
// sieve as it is now.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class native_term_set {
 public:
  // Reads the file; one that is not a native sieve file, or not a sound one
  // (a term before any header, terms out of order), is fatal with its line.
  explicit native_term_set(const std::string& path);

  bool contains(uint64_t k, int64_t c, uint32_t n) const;
  bool has_sequence(uint64_t k, int64_t c) const;
  uint64_t term_count() const;
  uint64_t pmin() const { return pmin_; }
  uint32_t base() const { return base_; }  // of its first sequence; 0: none

 private:
  uint64_t pmin_ = 0;
  uint32_t base_ = 0;
  std::map<std::pair<uint64_t, int64_t>, std::vector<uint32_t>> terms_;  // increasing n
};
