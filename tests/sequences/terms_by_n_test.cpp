// The merge of subsequences into increasing n: order across sequences and
// residues, empty subsequences, and sequences without subsequences.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "sequence_state_fixture.hpp"
#include "sequences/terms_by_n.hpp"

namespace {

using term = std::tuple<uint64_t, int64_t, uint32_t>;

// Checks that the terms of several subsequences, each a bitmap over m with its own d, are visited
// in increasing n = Q*m + d. The tests fill the tables by hand, setting Q, the m range and nmax
// first, then run the merge over the whole table, one sequence or part of the table. The recorder
// appends each visited (k, c, n) to one shared list, so a test that merges twice clears that list
// in between.
class merge_test : public sequence_state_test {
 protected:
  term_visit recorder() {
    return [this](uint64_t k, int64_t c, uint32_t n) { visited.emplace_back(k, c, n); };
  }
  std::vector<term> visited;
};

TEST_F(merge_test, equal_n_follow_the_table_order) {
  check_base(2, "test");
  add_sequence(1, -1);
  add_sequence(1, 1);
  subseq_q = 1;
  m_min = 10;
  m_max = 12;
  options.nmax = 12;
  subsequence_table.push_back(subsequence_with(0, 0, {10, 12}));
  subsequence_table.push_back(subsequence_with(1, 0, {10, 11}));
  EXPECT_EQ(for_each_term_by_n(recorder()), 4u);
  // Both sequences have n = 10; the one earlier in the table is visited first.
  EXPECT_EQ(visited, (std::vector<term>{{1, -1, 10}, {1, 1, 10}, {1, 1, 11}, {1, -1, 12}}));
}

TEST_F(merge_test, residues_of_one_sequence_interleave) {
  check_base(2, "test");
  add_sequence(1, -1);
  add_sequence(3, 1);
  subseq_q = 2;
  m_min = 5;
  m_max = 7;
  options.nmax = 15;
  subsequence_table.push_back(subsequence_with(0, 1, {6}));
  subsequence_table.push_back(subsequence_with(1, 0, {5, 7}));
  subsequence_table.push_back(subsequence_with(1, 1, {5}));
  EXPECT_EQ(for_each_sequence_term_by_n(1, recorder()), 3u);
  // With Q = 2 the d = 0 row gives 10 and 14 and the d = 1 row gives 11, so neither row can be
  // finished before the other starts.
  EXPECT_EQ(visited, (std::vector<term>{{3, 1, 10}, {3, 1, 11}, {3, 1, 14}}));
  visited.clear();
  EXPECT_EQ(for_each_sequence_term_by_n(0, recorder()), 1u);
  EXPECT_EQ(visited, (std::vector<term>{{1, -1, 13}}));
}

TEST_F(merge_test, empty_and_missing_subsequences_yield_nothing) {
  check_base(2, "test");
  add_sequence(1, -1);
  add_sequence(1, 1);
  add_sequence(3, 1);
  subseq_q = 3;
  m_min = 0;
  m_max = 4;
  options.nmax = 14;
  subsequence_table.push_back(subsequence_with(0, 0, {}));
  subsequence_table.push_back(subsequence_with(0, 2, {1, 4}));
  subsequence_table.push_back(subsequence_with(2, 1, {}));
  EXPECT_EQ(for_each_sequence_term_by_n(1, recorder()), 0u);  // no subsequence at all
  EXPECT_EQ(for_each_sequence_term_by_n(2, recorder()), 0u);  // one, empty
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(for_each_term_by_n(recorder()), 2u);
  // Only the row with d = 2 has terms: 3*1 + 2 = 5 and 3*4 + 2 = 14.
  EXPECT_EQ(visited, (std::vector<term>{{1, -1, 5}, {1, -1, 14}}));
  EXPECT_EQ(merge_terms_by_n(0, 0, recorder()), 0u);
}

TEST_F(merge_test, terms_above_nmax_are_not_visited) {
  // The last m of a residue can lie beyond nmax: 3*4 + 2 = 14 > 13.
  check_base(2, "test");
  add_sequence(1, 1);
  subseq_q = 3;
  m_min = 0;
  m_max = 4;
  options.nmax = 13;
  subsequence_table.push_back(subsequence_with(0, 1, {4}));
  subsequence_table.push_back(subsequence_with(0, 2, {3, 4}));
  EXPECT_EQ(for_each_term_by_n(recorder()), 2u);
  // The same m = 4 is kept for d = 1, where n = 13 equals nmax, and dropped for d = 2; the
  // returned count leaves the dropped term out too.
  EXPECT_EQ(visited, (std::vector<term>{{1, 1, 11}, {1, 1, 13}}));
  visited.clear();
  // Restricted to the second row, whose m = 3 gives 11.
  EXPECT_EQ(merge_terms_by_n(1, 1, recorder()), 1u);
  EXPECT_EQ(visited, (std::vector<term>{{1, 1, 11}}));
}

}  // namespace
