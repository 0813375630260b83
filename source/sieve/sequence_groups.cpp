/*
 * Sorts the sequences by k, cuts the sorted order into runs of one k, and records for each run its
 * members, its filter codes and, where allowed, a table of inverses. A second pass over the
 * subsequences turns each into a pair of indices, which relies on the group numbers the first pass
 * assigned. Everything is rebuilt from empty on each call, and the sequence classes must already
 * be in the state, since they are read by sequence index.
 */
#include "sieve/sequence_groups.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sequences/sequence_tables.hpp"

namespace {

// 1/r mod m for 0 < r < m prime to m (m > 1), 0 otherwise; 1/0 mod 1 is 0.
uint32_t inverse_mod_small(uint32_t r, uint32_t m) {
  // Extended Euclid: old_r = old_s * r and cur_r = cur_s * r (mod m) hold throughout. For r = 3, m
  // = 7 it ends with old_r = 1, old_s = -2, giving 5, and 3 * 5 = 15 = 1 (mod 7).
  int64_t old_r = r, cur_r = m, old_s = 1, cur_s = 0;
  while (cur_r != 0) {
    const int64_t quotient = old_r / cur_r;
    const int64_t next_r = old_r - quotient * cur_r, next_s = old_s - quotient * cur_s;
    old_r = cur_r, cur_r = next_r, old_s = cur_s, cur_s = next_s;
  }
  if (old_r != 1 || m == 1) return 0;
  return static_cast<uint32_t>(old_s < 0 ? old_s + m : old_s);
}

bool unit_c(int64_t c) { return c == 1 || c == -1; }

// The table of an odd k below the limit, appended to small_inverses.
void add_small_inverses(sieve_state& state, sieve_state::k_group& group) {
  const uint64_t k = group.k;
  group.table = static_cast<uint32_t>(state.small_inverses.size());
  group.reciprocal = UINT64_MAX / k;
  // 1/k mod 2^64 by Newton's iteration, which doubles the correct low bits
  // (one to start with, k being odd) each round.
  uint64_t inverse = 1;
  // Correct bits go 1, 2, 4, 8, 16, 32, 64, so six rounds fill the word.
  for (int round = 0; round < 6; ++round) inverse *= 2 - k * inverse;
  group.inverse_2_64 = inverse;
  for (uint32_t r = 0; r < k; ++r) {
    const uint32_t r_inverse = inverse_mod_small(r, static_cast<uint32_t>(k));
    // A real entry lies in 1..k-1, so 0 is free to mark an r that shares a factor with k.
    state.small_inverses.push_back(static_cast<uint16_t>(r_inverse == 0 ? 0 : k - r_inverse));
  }
}

}  // namespace

void prepare_sequence_groups(sieve_state& state) {
  const sequence_tables& tables = *state.tables;
  const std::vector<candidate_sequence>& sequence_table = tables.sequence_table;
  const uint32_t sequences = tables.sequence_count();
  // In increasing k, and within a k those of c = -1 or 1 first.
  std::vector<uint32_t> order(sequences);
  for (uint32_t i = 0; i < sequences; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const candidate_sequence &x = sequence_table[a], &y = sequence_table[b];
    if (x.k != y.k) return x.k < y.k;
    return unit_c(x.c) && !unit_c(y.c);
  });
  state.k_groups.clear();
  state.group_codes.clear();
  state.group_members.clear();
  state.small_inverses.clear();
  std::vector<uint32_t> group_of(sequences);
  for (uint32_t i = 0; i < sequences;) {
    const uint64_t k = sequence_table[order[i]].k;
    const uint32_t g = static_cast<uint32_t>(state.k_groups.size());
    sieve_state::k_group group{k, 0, 0, sieve_state::no_small_inverse, i, i, i};
    uint32_t codes[4] = {0, 0, 0, 0};
    uint32_t distinct = 0;
    bool every_prime = false;
    for (; i < sequences && sequence_table[order[i]].k == k; ++i) {
      const uint32_t seq = order[i];
      group_of[seq] = g;
      state.group_members.push_back({sequence_table[seq].c, seq});
      // Units sort first, so this stops just past the last of them, and stays at the first member
      // if there are none.
      if (unit_c(sequence_table[seq].c)) group.first_general = i + 1;
      const sieve_state::sequence_class member_codes = state.sequence_classes[seq];
      for (const uint32_t code : {member_codes.first_code, member_codes.second_code}) {
        if (code == 0) every_prime = true;
        if (std::find(codes, codes + distinct, code) != codes + distinct) continue;
        // A fifth distinct code has no slot, so the group is let through at every prime: extra
        // work, but no subsequence is missed.
        if (distinct == 4) {
          every_prime = true;
        } else {
          codes[distinct++] = code;
        }
      }
    }
    group.end_member = i;
    // An even k has no inverse mod 2^64. As k increases, the smallest tables claim the shared
    // space first.
    if ((k & 1) && k < sieve_state::small_inverse_limit &&
        state.small_inverses.size() + k <= sieve_state::small_inverse_entries)
      add_small_inverses(state, group);
    // Spare slots repeat the first code, which leaves the OR of the four flags unchanged: codes 5,
    // 9 become 5, 9, 5, 5.
    for (uint32_t c = 0; c < 4; ++c) state.group_codes.push_back(every_prime ? 0 : codes[c < distinct ? c : 0]);
    state.k_groups.push_back(group);
  }
  const uint32_t groups = static_cast<uint32_t>(state.k_groups.size());

  const uint32_t q = tables.subseq_q;
  sieve_state::factor_columns& columns = state.target_columns;
  columns.filter_code.clear();
  columns.factors.clear();
  for (const subsequence& sub : tables.subsequence_table) {
    const int64_t c = sequence_table[sub.seq].c;
    // With 3 groups, sequence 4 with a general c gets factor index 3 + 4 = 7.
    const uint64_t factor = unit_c(c) ? group_of[sub.seq] : groups + sub.seq;
    const uint64_t power = c == 1 ? q + sub.d : sub.d;
    columns.filter_code.push_back(sub.filter_code);
    columns.factors.push_back(factor | power << 32);
  }
  state.factors.assign(groups + sequences, 0);
  state.signed_powers.assign(2 * static_cast<size_t>(q), 0);
  state.group_list.assign(groups, 0);
  // Grown only when too short, since other preparations use it as scratch too.
  if (state.sequence_list.size() < groups) state.sequence_list.assign(groups, 0);
}
