// The remaining terms in increasing n, merged over subsequences: per sequence
// for the native, NewPGen and ABCD writers, over all sequences for the PRP and
// ABC writers. Equal n come in subsequence-table order.
#pragma once

#include <cstdint>
#include <functional>

#include "sequences/sequence_tables.hpp"

using term_visit = std::function<void(uint64_t k, int64_t c, uint32_t n)>;

// Terms with n up to nmax, the sieve's.
uint32_t merge_terms_by_n(const sequence_tables& tables, uint32_t nmax, uint32_t first, uint32_t count,
                          const term_visit& visit);
uint32_t for_each_sequence_term_by_n(const sequence_tables& tables, uint32_t nmax, uint32_t seq,
                                     const term_visit& visit);
uint32_t for_each_term_by_n(const sequence_tables& tables, uint32_t nmax, const term_visit& visit);
