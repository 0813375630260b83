#include "sequences/table_removals.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>


// One pass from the first empty subsequence: the survivors move down, and a
// sequence goes when none of its subsequences (adjacent, ordered by seq)
// survives, which is when removing its empty subsequences one at a time
// would take the last one away. The sequences then leave in one compaction,
// logged in table order, so that the work is one walk of each table rather
// than one walk per removal.
bool remove_empty_subsequences(sequence_tables& tables, const console& out) {
  std::vector<subsequence>& subsequence_table = tables.subsequence_table;
  const uint32_t count = tables.subsequence_count();
  uint32_t first = 0;
  while (first < count && subsequence_table[first].m_count != 0) ++first;
  if (first == count) return true;

  std::vector<uint32_t> eliminated;  // ascending
  uint32_t kept = first;
  uint32_t group_seq = subsequence_table[first].seq;
  // Subsequences of the first group that lie before the first empty one stay.
  bool group_survives = first > 0 && subsequence_table[first - 1].seq == group_seq;
  for (uint32_t i = first; i < count; ++i) {
    subsequence& sub = subsequence_table[i];
    if (sub.seq != group_seq) {
      if (!group_survives) eliminated.push_back(group_seq);
      group_seq = sub.seq;
      group_survives = false;
    }
    if (sub.m_count == 0) continue;
    group_survives = true;
    if (kept < i) subsequence_table[kept] = std::move(sub);
    ++kept;
  }
  if (!group_survives) eliminated.push_back(group_seq);
  // The empty subsequences leave the table before their sequences do, so
  // that the files written when the last sequence goes see a consistent
  // table.
  subsequence_table.erase(subsequence_table.begin() + kept, subsequence_table.end());
  if (eliminated.empty()) return true;

  // Every sequence that goes lies at or after the first group, so the
  // subsequences before it keep their seq.
  std::size_t below = 0;
  for (uint32_t i = first; i < kept; ++i) {
    subsequence& sub = subsequence_table[i];
    while (below < eliminated.size() && eliminated[below] < sub.seq) ++below;
    sub.seq -= static_cast<uint32_t>(below);
  }
  for (uint32_t seq : eliminated) tables.sequence_table[seq].state = SEQ_ELIMINATED;
  return tables.remove_empty_sequences(out);
}

bool remove_sequences_without_subsequences(sequence_tables& tables, const console& out) {
  std::vector<subsequence>& subsequence_table = tables.subsequence_table;
  const uint32_t subsequences = tables.subsequence_count();
  // Subsequences are ordered by seq, so one walk finds the sequences that
  // have none and renumbers the rest for the compacted table.
  const uint32_t count = tables.sequence_count();
  uint32_t next_sub = 0;
  uint32_t removed = 0;
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t first_sub = next_sub;
    while (next_sub < subsequences && subsequence_table[next_sub].seq == s) {
      subsequence_table[next_sub].seq = s - removed;
      ++next_sub;
    }
    if (next_sub == first_sub) {
      tables.sequence_table[s].state = SEQ_ELIMINATED;
      ++removed;
    }
  }
  return removed == 0 || tables.remove_empty_sequences(out);
}
