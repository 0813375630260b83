// The subsequence table, the run-wide term counters, and the walk over the
// remaining n of one subsequence. n = Q*m + d is formed in 64 bits: m runs up
// to m_max = nmax / Q, and a bit index read past the last data word may give
// an m beyond m_max, so a 32-bit product could wrap to a small, valid-looking
// n. Anything that is no valid n comes back as 0xFFFFFFFF.
#include "sequences/subsequence.hpp"

#include "sequences/sequence_table.hpp"

// The n of bit index i of sub, or 0xFFFFFFFF when that bit lies beyond
// m_max (the search found nothing) or the n does not fit.
uint32_t subsequence_list::n_of_bit(const subsequence& sub, uint32_t i) const {
  const uint64_t m = static_cast<uint64_t>(m_min) + i;
  if (m > m_max) return no_index;
  const uint64_t n = term_n(subseq_q, static_cast<uint32_t>(m), sub.d);
  return n >= no_index ? no_index : static_cast<uint32_t>(n);
}

uint32_t subsequence_list::first_term_n(uint32_t sub) const {
  const subsequence& s = subsequence_table[sub];
  return n_of_bit(s, bit_array_first_set(s.m_bits));
}

uint32_t subsequence_list::next_term_n(uint32_t sub, uint32_t n) const {
  const subsequence& s = subsequence_table[sub];
  const uint32_t m = n / subseq_q;
  if (m >= m_max) return no_index;
  // Every remaining term has m >= m_min, so a search from 0 is right for an
  // n below the range.
  const uint32_t start = m < m_min ? 0 : m - m_min + 1;
  return n_of_bit(s, bit_array_next_set(s.m_bits, start));
}
