// The subsequences of one sequence are adjacent; each sequence's forms are
// built once and asked for every term it holds. The lines are put in n
// order per sequence, which the split into residues d does not keep.
#include "sequences/algebraic_removal.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "sequences/algebraic_factors.hpp"
#include "sequences/table_removals.hpp"

algebraic_removal remove_algebraic_terms(sequence_tables& tables, const console& out) {
  algebraic_removal removal;
  const uint32_t b = tables.base_b;
  const uint32_t q = tables.subseq_q;
  const uint32_t m_min = tables.m_min;
  const uint32_t span = tables.m_max - m_min + 1;  // bits of every m_bits
  std::vector<std::pair<uint64_t, std::string>> found;  // n and line, for one sequence
  uint32_t removed = 0;
  std::size_t i = 0;
  std::vector<subsequence>& subsequence_table = tables.subsequence_table;
  while (i < subsequence_table.size()) {
    const uint32_t seq = subsequence_table[i].seq;
    const candidate_sequence& record = tables.sequence_table[seq];
    const algebraic_forms forms(record.k, b, record.c);
    found.clear();
    for (; i < subsequence_table.size() && subsequence_table[i].seq == seq; ++i) {
      subsequence& sub = subsequence_table[i];
      if (!forms.any()) continue;
      for (uint32_t bit = bit_array_next_set(sub.m_bits, 0); bit < span; bit = bit_array_next_set(sub.m_bits, bit + 1)) {
        const uint64_t n = static_cast<uint64_t>(q) * (m_min + bit) + sub.d;
        algebraic_factor factor;
        if (!forms.factor_of(n, factor)) continue;
        sub.m_bits.clear(bit);
        --sub.m_count;
        --tables.terms_remaining;
        ++removed;
        found.emplace_back(n, factor.text(b) + " | " +
                                  tables.term_name(record.k, b, static_cast<uint32_t>(n), record.c));
      }
    }
    std::sort(found.begin(), found.end());
    for (auto& entry : found) removal.lines.push_back(std::move(entry.second));
  }
  if (removed != 0) removal.all_eliminated = !remove_empty_subsequences(tables, out);
  return removal;
}
