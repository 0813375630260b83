// The subsequence table: the terms n = Q*m + d of one sequence, held as a set
// of m over m_min..m_max. Ordered by seq and, within a sequence, by d; all
// subsequences of a sequence are adjacent. Also the sieve's counters.
#pragma once

#include <cstdint>
#include <vector>

#include "sequences/bit_array.hpp"

struct subsequence {
  uint32_t seq = 0;          // index into sequence_table
  uint32_t d = 0;            // n mod Q
  uint32_t filter_code = 0;  // set by the BSGS set-up
  bit_array m_bits;          // bit i: term with m = m_min + i present
  uint32_t m_count = 0;      // set bits of m_bits
  uint32_t n_modulus = 1;    // every term had n = n_residue (mod n_modulus)
  uint32_t n_residue = 0;
  uint32_t origin = 0;       // stable id for one parallel phase (its index at the start)
};

// n = Q*m + d computed without wrapping; callers compare it with nmax.
inline uint64_t term_n(uint32_t q, uint32_t m, uint32_t d) {
  return static_cast<uint64_t>(q) * m + d;
}

// The subsequence table of one sieve with its Q and m range, and the
// sieve's counters.
struct subsequence_list {
  std::vector<subsequence> subsequence_table;
  uint32_t subseq_q = 1;  // Q
  uint32_t m_min = 0;     // nmin / Q
  uint32_t m_max = 0;     // nmax / Q

  uint64_t max_k = 0;      // largest k, set by check_sequences
  uint64_t max_abs_c = 0;  // largest |c|
  uint32_t terms_remaining = 0;
  uint32_t terms_eliminated = 0;

  uint32_t subsequence_count() const { return static_cast<uint32_t>(subsequence_table.size()); }
  // Smallest remaining n of sub / smallest remaining n above n; 0xFFFFFFFF
  // when there is none.
  uint32_t first_term_n(uint32_t sub) const;
  uint32_t next_term_n(uint32_t sub, uint32_t n) const;

 private:
  uint32_t n_of_bit(const subsequence& sub, uint32_t i) const;
};
