// The sequence table: sequences parsed from their notation, the base check,
// the (k, c) order with its search hint, term lists, names, and the removal
// of empty subsequences and sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/thrown_error.hpp"
#include "support/log_lines.hpp"
#include "sequence_state_fixture.hpp"
#include "sequences/table_removals.hpp"

namespace {

using table_test = sequence_state_test;

TEST(sequence_names, formats_of_terms_and_sequences) {
  const sequence_list names;
  EXPECT_STREQ(names.term_name(1, 2, 5, -1), "2^5-1");
  EXPECT_STREQ(names.term_name(5, 2, 3, 1), "5*2^3+1");
  EXPECT_STREQ(names.sequence_text(1, 2, 1), "2^n+1");
  EXPECT_STREQ(names.sequence_text(7, 3, -2), "7*3^n-2");
  // Every part has its greatest width: 20 digits of k, 10 each of b and n, 20 characters of c with
  // its sign, and the * and ^ between them, 62 in all. A larger type or a new separator needs a
  // larger longest_name_length.
  const char* longest = names.term_name(UINT64_MAX, UINT32_MAX, UINT32_MAX, INT64_MIN);
  EXPECT_STREQ(longest, "18446744073709551615*4294967295^4294967295-9223372036854775808");
  EXPECT_EQ(std::strlen(longest), longest_name_length);
}

// Text that is no sequence returns no_index and leaves the base unset. The second sequence sorts
// before the first and pushes it from index 0 to 1, so an index is good only until the next
// insertion. The last parse finds the existing entry, adds nothing and keeps the first source of
// the base.
TEST_F(table_test, parse_sequence_finds_adds_and_refuses_silently) {
  EXPECT_EQ(parse_sequence("2.txt", "command line"), no_index);
  EXPECT_EQ(base_b, 0u);
  EXPECT_EQ(parse_sequence("3*2^n+1", "command line"), 0u);
  EXPECT_EQ(parse_sequence("2^n-1", "list.txt"), 0u);
  EXPECT_EQ(parse_sequence("3*2^n+1", "list.txt"), 1u);
  EXPECT_EQ(sequence_count(), 2u);
  EXPECT_EQ(base_b, 2u);
  EXPECT_STREQ(base_source, "command line");
  EXPECT_STREQ(sequence_name(1), "3*2^n+1");
}

// The refused base 1 must not be recorded, or the base 2 that follows would be a mismatch. Base 0
// is called invalid although base 2 is already set, so the test for a valid base comes before the
// comparison.
TEST_F(table_test, base_check_messages) {
  EXPECT_ERROR_LINE(parse_sequence("5*1^n+1", "command line"), "^ERROR: Invalid base 1 in `command line'\\.\n$");
  parse_sequence("2^n+1", "command line");
  EXPECT_ERROR_LINE(parse_sequence("3^n+1", "more.txt"), "^ERROR: Base 3 in `more.txt' does not match base 2 from `command line'\\.\n$");
  EXPECT_ERROR_LINE(check_base(0, "file.npg"), "Invalid base 0 in `file.npg'");
}

// Lists the pairs in table order, so that one comparison covers the contents, the order and the
// absence of duplicates.
std::vector<std::pair<uint64_t, int64_t>> table_pairs(const sequence_list& tables) {
  std::vector<std::pair<uint64_t, int64_t>> pairs;
  for (const candidate_sequence& record : tables.sequence_table) pairs.emplace_back(record.k, record.c);
  return pairs;
}

// Each returned index is the place after insertion: (1,-1) goes in front of (3,1), (3,-1) between
// them at 1, and (1,1) then takes 1 and moves (3,-1) to 2. Adding (3,1) again returns its present
// index 3.
TEST_F(table_test, keeps_k_then_c_order_and_no_duplicates) {
  EXPECT_EQ(add_sequence(3, 1), 0u);
  EXPECT_EQ(add_sequence(1, -1), 0u);
  EXPECT_EQ(add_sequence(3, -1), 1u);
  EXPECT_EQ(add_sequence(1, 1), 1u);
  const std::vector<std::pair<uint64_t, int64_t>> expected = {{1, -1}, {1, 1}, {3, -1}, {3, 1}};
  EXPECT_EQ(table_pairs(tables), expected);
  EXPECT_EQ(add_sequence(3, 1), 3u);
  EXPECT_EQ(table_pairs(tables), expected);
  // The hint still names the place of the last real insertion, that of (1,1).
  EXPECT_EQ(sequence_hint, 1u);  // a found pair leaves the hint alone
  EXPECT_EQ(sequence_table[3].state, SEQ_NEW);

  // Compared as a signed number this k would be negative and sort first; it has to come last, and
  // then move to 5 when k = 5 goes in before it.
  const uint64_t above_2_63 = (1ull << 63) + 1;
  EXPECT_EQ(add_sequence(above_2_63, 1), 4u);
  EXPECT_EQ(add_sequence(5, 1), 4u);
  EXPECT_EQ(sequence_table[5].k, above_2_63);
}

TEST_F(table_test, order_holds_for_any_arrival_order) {
  // Ascending runs (the hint path), repeats, and pairs below the hint.
  std::set<std::pair<uint64_t, int64_t>> expected;
  // A fixed start value makes the sequence of pairs the same in each run; the unsigned
  // multiplication below wraps modulo 2^64, which is well defined.
  uint64_t state = 12345;
  for (int i = 0; i < 400; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // In each block of 50 the first 25 steps take k = i / 2, which rises, and the others take a k
    // from 0 to 39, which often falls below the last insertion.
    const uint64_t k = (i % 50 < 25) ? static_cast<uint64_t>(i / 2) : (state >> 33) % 40;
    const int64_t c = static_cast<int64_t>((state >> 20) % 7) - 3;
    const uint32_t index = add_sequence(k, c);
    expected.insert({k, c});
    ASSERT_EQ(sequence_table[index].k, k);
    ASSERT_EQ(sequence_table[index].c, c);
  }
  // A std::set of pairs sorts by unsigned k, then signed c, and drops repeats, which is exactly
  // the order the table has to keep.
  EXPECT_EQ(table_pairs(tables), (std::vector<std::pair<uint64_t, int64_t>>(expected.begin(), expected.end())));
}

// A whole list added at once leaves the table, the records already there
// (state and terms included) and the hint as adding its pairs one at a time
// does: lists with repeats, pairs already present, ascending runs and any
// order, on an empty table and on one holding sequences.
TEST_F(table_test, list_added_at_once_matches_pairs_added_one_at_a_time) {
  // All that adding sequences may change, compared member by member through the defaulted
  // operator.
  struct snapshot {
    std::vector<std::pair<uint64_t, int64_t>> pairs;
    std::vector<seq_state> states;
    std::vector<std::vector<uint32_t>> terms;
    uint32_t hint;
    bool operator==(const snapshot&) const = default;
  };
  const auto take = [this] {
    snapshot shot{table_pairs(tables), {}, {}, sequence_hint};
    for (const candidate_sequence& record : sequence_table) {
      shot.states.push_back(record.state);
      shot.terms.push_back(record.n_list);
    }
    return shot;
  };
  check_base(2, "test");
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    // A small range, down to a single k, makes repeats and pairs that are already present
    // frequent.
    const uint32_t key_range = 1 + pick(40);
    const auto random_key = [&]() -> sequence_key {
      // Near the ends of both types too, where a signed or unsigned mix-up
      // would misorder.
      const uint64_t k = pick(8) == 0 ? UINT64_MAX - pick(3) : pick(key_range);
      const int64_t c = pick(8) == 0 ? INT64_MIN + pick(3) : static_cast<int64_t>(pick(7)) - 3;
      return {k, c};
    };
    std::vector<sequence_key> present(pick(20));
    for (sequence_key& key : present) key = random_key();
    std::vector<sequence_key> keys(pick(60));
    for (sequence_key& key : keys) key = random_key();
    // About a third of the lists arrive sorted, with their repeats kept, to cover ascending input.
    if (pick(3) == 0)
      std::sort(keys.begin(), keys.end(), [](const sequence_key& a, const sequence_key& b) {
        return a.k < b.k || (a.k == b.k && a.c < b.c);
      });

    // Builds the starting table from the present keys, then sometimes moves the hint to an
    // arbitrary valid index. It draws from the generator, so two calls give the same table and
    // hint only if they start from the same generator state.
    const auto prepare = [&] {
      sequence_table.clear();
      sequence_hint = no_index;
      for (const sequence_key& key : present) {
        const uint32_t index = add_sequence(key.k, key.c);
        // The present keys may repeat, and a second term 5 for the same sequence would be refused
        // as a duplicate.
        if (sequence_table[index].n_list.empty()) add_term(index, 5);
      }
      if (!sequence_table.empty() && pick(2) == 0) sequence_hint = pick(sequence_count());
    };
    // The state is kept from before the first prepare and put back before the second, so that both
    // ways of adding start from the same hint.
    std::mt19937 saved = random;
    prepare();
    for (const sequence_key& key : keys) add_sequence(key.k, key.c);
    const snapshot one_at_a_time = take();
    random = saved;
    prepare();
    add_sequences(keys);
    EXPECT_TRUE(take() == one_at_a_time);
  }
}

// The first term reserves room for 1024. The loop adds the 1023 terms 8 to 1030, which fills the
// list exactly without growth, and the next term raises the capacity to 2048.
TEST_F(table_test, term_lists_grow_by_1024_entries) {
  check_base(2, "test");
  const uint32_t index = add_sequence(3, 1);
  add_term(index, 7);
  EXPECT_EQ(sequence_table[index].state, SEQ_LISTED);
  EXPECT_EQ(sequence_table[index].n_list.capacity(), 1024u);
  for (uint32_t n = 8; n < 7 + 1024; ++n) add_term(index, n);
  EXPECT_EQ(sequence_table[index].n_list.capacity(), 1024u);
  add_term(index, 5000);
  EXPECT_EQ(sequence_table[index].n_list.size(), 1025u);
  EXPECT_EQ(sequence_table[index].n_list.capacity(), 2048u);
  EXPECT_EQ(sequence_table[index].n_list.back(), 5000u);
}

// Terms must strictly rise. An equal term and a smaller one have messages of their own, and
// 0xFFFFFFFF is refused even as a first term because searches return it when no term is left.
TEST_F(table_test, term_order_faults_are_fatal) {
  struct order_case {
    std::vector<uint32_t> terms;
    const char* message;
  };
  const std::vector<order_case> cases = {
      {{10, 20, 20}, "^ERROR: Duplicate term 3\\*2\\^20\\+1 in input file\\.\n$"},
      {{10, 20, 15}, "^ERROR: Smaller term 3\\*2\\^15\\+1 follows larger term in input file\\.\n$"},
      {{0xFFFFFFFFu}, "^ERROR: Term 3\\*2\\^4294967295\\+1 in input file is beyond the largest n, 4294967294\\.\n$"},
  };
  check_base(2, "test");
  for (const order_case& oc : cases) {
    const uint32_t index = add_sequence(3, 1);
    // add_sequence finds the sequence of the previous case again, so the terms accepted there must
    // go first, or they would decide the outcome of this case.
    sequence_table[index].n_list.clear();
    EXPECT_ERROR_LINE(
        {
          for (uint32_t n : oc.terms) add_term(index, n);
        },
        oc.message);
  }
}

// Three sequences; the middle one has one subsequence, the last two.
class removal_test : public sequence_state_test {
 protected:
  // The base class runs first because it empties the tables and moves to the temporary directory
  // where the log is written. The states are set by hand since the subsequences are pushed
  // directly and check_sequences is not called. m_min and m_max have to be set before
  // subsequence_with, which sizes its bit arrays from them.
  void SetUp() override {
    sequence_state_test::SetUp();
    check_base(2, "test");
    add_sequence(1, -1);
    add_sequence(1, 1);
    add_sequence(3, 1);
    for (candidate_sequence& record : sequence_table) record.state = SEQ_SPLIT;
    subseq_q = 2;
    m_min = 0;
    m_max = 10;
    subsequence_table.push_back(subsequence_with(0, 1, {1, 2}));
    subsequence_table.push_back(subsequence_with(1, 0, {3}));
    subsequence_table.push_back(subsequence_with(2, 0, {4}));
    subsequence_table.push_back(subsequence_with(2, 1, {5}));
  }

  // Replaces the bits and sets the count to 0 together, because the two describe the same terms
  // and must agree.
  void empty_subsequence(uint32_t i) {
    subsequence_table[i].m_bits = bit_array_new(m_max - m_min + 1);
    subsequence_table[i].m_count = 0;
  }

  // Shows in table order which sequence each subsequence belongs to, so that both a wrong removal
  // and a wrong renumbering become visible.
  std::vector<std::pair<uint32_t, uint32_t>> seq_and_d() {
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (const subsequence& sub : subsequence_table) result.emplace_back(sub.seq, sub.d);
    return result;
  }
};

// Subsequence 1 is all that 2^n+1 has. Once that sequence is gone 3*2^n+1 moves from index 2 to 1,
// and the seq of its two subsequences has to follow.
TEST_F(removal_test, only_subsequence_takes_its_sequence_along) {
  empty_subsequence(1);
  remove_empty_subsequences();
  EXPECT_EQ(table_pairs(tables), (std::vector<std::pair<uint64_t, int64_t>>{{1, -1}, {3, 1}}));
  EXPECT_EQ(seq_and_d(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 0}, {1, 1}}));
  const std::string log = log_text();
  EXPECT_NE(log.find("removed candidate sequence 2^n+1 from the sieve"), std::string::npos);
  // The inner search finds the first removal line and the outer one starts just past it, so
  // finding nothing means there was exactly one.
  EXPECT_EQ(log.find("removed candidate sequence", log.find("removed candidate sequence") + 1), std::string::npos);
}

// Sequence 2 still has its subsequence with d = 1, so no index changes and nothing is logged.
TEST_F(removal_test, subsequence_with_a_sibling_goes_alone) {
  empty_subsequence(2);
  remove_empty_subsequences();
  EXPECT_EQ(sequence_count(), 3u);
  EXPECT_EQ(seq_and_d(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 0}, {2, 1}}));
  EXPECT_EQ(log_text().find("removed candidate sequence"), std::string::npos);
}

// Subsequences 2 and 3 are siblings, and only when both are gone may their sequence go too. The
// survivor's seq drops from 1 to 0 because sequence 0 went as well.
TEST_F(removal_test, every_empty_subsequence_goes_in_one_call) {
  empty_subsequence(0);
  empty_subsequence(3);
  empty_subsequence(2);
  remove_empty_subsequences();
  EXPECT_EQ(table_pairs(tables), (std::vector<std::pair<uint64_t, int64_t>>{{1, 1}}));
  EXPECT_EQ(seq_and_d(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
}

TEST_F(removal_test, nothing_empty_changes_nothing) {
  remove_empty_subsequences();
  EXPECT_EQ(sequence_count(), 3u);
  EXPECT_EQ(subsequence_count(), 4u);
}

// A false return tells the caller that the table is empty and nothing is left to sieve.
TEST_F(removal_test, last_sequence_gone_tells_that_none_is_left) {
  for (uint32_t i = 0; i < 4; ++i) empty_subsequence(i);
  EXPECT_FALSE(remove_empty_subsequences());
  EXPECT_EQ(sequence_count(), 0u);
  const std::string log = log_text();
  EXPECT_NE(log.find("removed candidate sequence 2^n-1 from the sieve"), std::string::npos);
  EXPECT_NE(log.find("removed candidate sequence 3*2^n+1 from the sieve"), std::string::npos);
}

// The removals of one call compared with a reference that removes one empty
// subsequence at a time, the first in the table each time, and drops its
// sequence at once when no other subsequence of it is left: the same tables,
// the same seq of every subsequence, the same removal lines in the same
// order, the same hint. Random tables of up to 40 sequences with 0 to 3
// subsequences each (one with none stays, as it has nothing to remove). The
// last sequence never has one, so that a removal too many fails here rather
// than ending the test program with the run.
struct model_subsequence {
  uint32_t seq;
  uint32_t d;
  bool empty;
};

// The base is 2 throughout, so a pair (k, c) is enough to identify a sequence. A subsequence's seq
// is an index into the list of sequences, as in the real tables.
struct table_model {
  std::vector<std::pair<uint64_t, int64_t>> sequences;
  std::vector<model_subsequence> subsequences;
  uint32_t hint = no_index;
  std::vector<std::string> removed;  // sequence names, in log order
};

// Each pass erases the first empty subsequence and ends the loop when none is found. Its sequence
// is dropped only if no sibling remains, whether that sibling is empty or not, so a sequence whose
// subsequences are all empty goes with the last of them. This fixes the order of the removed
// names.
void remove_one_at_a_time(table_model& model) {
  for (;;) {
    auto& subs = model.subsequences;
    const auto empty = std::find_if(subs.begin(), subs.end(), [](const model_subsequence& s) { return s.empty; });
    if (empty == subs.end()) return;
    const uint32_t seq = empty->seq;
    subs.erase(empty);
    if (std::any_of(subs.begin(), subs.end(), [seq](const model_subsequence& s) { return s.seq == seq; })) continue;
    // The name has to be built before the erase below, after which the index seq means the
    // following sequence.
    model.removed.push_back(sequence_list{}.sequence_text(model.sequences[seq].first, 2, model.sequences[seq].second));
    model.sequences.erase(model.sequences.begin() + seq);
    // Closing the gap lowers every later index by one: after sequence 2 is erased, seq 3 becomes
    // 2.
    for (model_subsequence& s : subs)
      if (s.seq > seq) --s.seq;
    // The hint is not shifted like seq; it is only reset once it lies past the end. As the list
    // just shrinks, testing after each erase gives the same result as one test against the final
    // size.
    if (model.hint != no_index && model.hint >= model.sequences.size()) model.hint = no_index;
  }
}

TEST_F(table_test, removals_match_removing_one_subsequence_at_a_time) {
  check_base(2, "test");
  subseq_q = 4;
  m_min = 0;
  m_max = 10;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    table_model model;
    const uint32_t sequences = 1 + pick(40);
    const uint32_t empty_share = pick(5);  // of 4: from none to every subsequence empty
    for (uint32_t s = 0; s < sequences; ++s) {
      model.sequences.emplace_back(2 * s + 1, pick(2) == 0 ? -1 : 1);
      const uint32_t subs = pick(10) == 0 ? 0 : 1 + pick(3);
      for (uint32_t d = 0; d < subs; ++d) model.subsequences.push_back({s, d, pick(4) < empty_share});
    }
    model.sequences.emplace_back(2 * sequences + 1, 1);
    if (pick(2) == 0) model.hint = pick(sequences + 1);

    sequence_table.clear();
    subsequence_table.clear();
    for (const auto& [k, c] : model.sequences) sequence_table[add_sequence(k, c)].state = SEQ_SPLIT;
    sequence_hint = model.hint;
    for (const model_subsequence& s : model.subsequences)
      subsequence_table.push_back(s.empty ? subsequence_with(s.seq, s.d, {}) : subsequence_with(s.seq, s.d, {s.d}));
    std::filesystem::remove(options.log_path);

    remove_one_at_a_time(model);
    EXPECT_TRUE(remove_empty_subsequences());

    EXPECT_EQ(table_pairs(tables), model.sequences);
    ASSERT_EQ(subsequence_count(), model.subsequences.size());
    for (uint32_t i = 0; i < subsequence_count(); ++i) {
      EXPECT_EQ(subsequence_table[i].seq, model.subsequences[i].seq) << "subsequence " << i;
      EXPECT_EQ(subsequence_table[i].d, model.subsequences[i].d) << "subsequence " << i;
    }
    for (const candidate_sequence& record : sequence_table) EXPECT_EQ(record.state, SEQ_SPLIT);
    EXPECT_EQ(test_support::removal_lines(log_text()), model.removed);
    EXPECT_EQ(sequence_hint, model.hint);
  }
}

// Here the record itself is erased, so sequence 1 has no subsequence rather than an empty one.
// remove_empty_subsequences would leave such a sequence in place; this call drops it, logs it and
// renumbers the later ones.
TEST_F(removal_test, sequences_left_without_subsequences_are_dropped) {
  subsequence_table.erase(subsequence_table.begin() + 1);
  remove_sequences_without_subsequences();
  EXPECT_EQ(table_pairs(tables), (std::vector<std::pair<uint64_t, int64_t>>{{1, -1}, {3, 1}}));
  EXPECT_EQ(seq_and_d(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 0}, {1, 1}}));
  EXPECT_NE(log_text().find("removed candidate sequence 2^n+1 from the sieve"), std::string::npos);

  // A second call finds a subsequence for each remaining sequence and must leave both tables as
  // they are.
  remove_sequences_without_subsequences();
  EXPECT_EQ(sequence_count(), 2u);
  EXPECT_EQ(subsequence_count(), 3u);
}

}  // namespace
