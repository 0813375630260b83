// The choice of Q by the cost estimate and the split of the terms into
// subsequences, from the n lists and as a re-split of a Q = 1 table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sequence_state_fixture.hpp"
#include "sequences/table_removals.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/subsequence_split.hpp"

namespace {

// Checks how the exponents n of each sequence are split into subsequences n = Q*m + d, with Q
// chosen by cost or steered by the options. Terms come either from n lists, which split_from_lists
// turns into subsequences, or from the Q = 1 bitmap table that new_sieve prepares and
// make_subsequences(false) splits again. Both routes leave their result in shared state (subseq_q,
// m_min, m_max and the two tables), which the tests read directly. Options, n range and terms
// therefore have to be in place before the split runs.
class split_test : public sequence_state_test {
 protected:
  std::string split_from_lists();
  void new_sieve(uint32_t nmin, uint32_t nmax);
};

// Collects the divisors in the order they are visited and checks the callback contract on the way:
// j counts up from 0 without gaps, and the third argument is L itself on each call.
std::vector<uint32_t> divisors_in_order(uint32_t L) {
  std::vector<uint32_t> seen;
  const std::function<void(uint32_t, uint32_t, uint32_t)> visit = [&](uint32_t j, uint32_t divisor, uint32_t l) {
    EXPECT_EQ(j, seen.size());
    EXPECT_EQ(l, L);
    seen.push_back(divisor);
  };
  const uint32_t count = for_each_divisor(L, &visit);
  EXPECT_EQ(count, seen.size());
  // A null visitor only counts, and has to agree with the count of the visiting call.
  EXPECT_EQ(for_each_divisor(L, nullptr), count);
  return seen;
}

TEST(divisors, enumeration_order) {
  // Each new prime power multiplies the whole list built so far: 2 to 64, then 3 times 1 to 64,
  // then 9 times, then 5 times all of those. The divisor 1 comes last, so position matters here
  // and a sorted comparison would miss a change.
  const std::vector<uint32_t> order_2880 = {2,   4,   8,   16,  32,  64,  3,   6,   12,  24,   48,   96,  192, 9,
                                            18,  36,  72,  144, 288, 576, 5,   10,  20,  40,  80,   160,  320, 15,
                                            30,  60,  120, 240, 480, 960, 45,  90,  180, 360, 720, 1440, 2880, 1};
  EXPECT_EQ(divisors_in_order(2880), order_2880);
  EXPECT_EQ(divisors_in_order(12), (std::vector<uint32_t>{2, 4, 3, 6, 12, 1}));
  EXPECT_EQ(divisors_in_order(1), (std::vector<uint32_t>{1}));
  EXPECT_EQ(divisors_in_order(49), (std::vector<uint32_t>{7, 49, 1}));
  EXPECT_EQ(divisors_in_order(4294967291u), (std::vector<uint32_t>{4294967291u, 1}));  // a prime
  EXPECT_EQ(divisors_in_order(2u * 1048573u), (std::vector<uint32_t>{2, 1048573u, 2u * 1048573u, 1}));
}

// Runs the set-up of an existing sieve and returns what it printed.
std::string split_test::split_from_lists() {
  testing::internal::CaptureStdout();
  // The argument true takes the terms from the n lists; false would re-split an existing table.
  // The returned count is stored because the tests check terms_remaining afterwards.
  terms_remaining = make_subsequences(true);
  return testing::internal::GetCapturedStdout();
}

TEST_F(split_test, every_n_keeps_q_1_silently) {
  const uint32_t index = listed_sequence(2, 3, 1, {});
  for (uint32_t n = 1000; n <= 1999; ++n) add_term(index, n);
  options.nmin = 1000;
  options.nmax = 1999;
  uint32_t count = 0;
  EXPECT_EQ(choose_subsequence_base(2, true, count, false), 1u);  // 65 beats 66
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(split_from_lists(), "");
  EXPECT_EQ(subseq_q, 1u);
  EXPECT_EQ(terms_remaining, 1000u);
  ASSERT_EQ(subsequence_count(), 1u);
  EXPECT_EQ(subsequence_table[0].m_count, 1000u);
}

TEST_F(split_test, even_n_take_q_2_with_the_message) {
  const uint32_t index = listed_sequence(2, 3, 1, {});
  for (uint32_t n = 1000; n <= 1998; n += 2) add_term(index, n);
  options.nmin = 1000;
  options.nmax = 1998;
  EXPECT_EQ(split_from_lists(), "Split 1 base 2 sequence into 1 base 2^2 subsequence.\n");
  EXPECT_EQ(subseq_q, 2u);
  // With n = 2m + 0, the range 1000 to 1998 becomes m = 500 to 999, and each m in it holds a term.
  EXPECT_EQ(m_min, 500u);
  EXPECT_EQ(m_max, 999u);
  ASSERT_EQ(subsequence_count(), 1u);
  EXPECT_EQ(subsequence_table[0].d, 0u);
  EXPECT_EQ(subsequence_table[0].m_count, 500u);
  EXPECT_EQ(subsequence_table[0].n_modulus, 2u);
  EXPECT_EQ(terms_remaining, 500u);
  EXPECT_EQ(sequence_table[0].state, SEQ_SPLIT);
  // Zero capacity, not just zero size: the list's memory is given back once its terms live in the
  // bitmaps.
  EXPECT_EQ(sequence_table[0].n_list.capacity(), 0u);
}

TEST_F(split_test, one_residue_class_mod_6) {
  const uint32_t index = listed_sequence(2, 3, 1, {});
  for (uint32_t n = 1; n <= 99997; n += 6) add_term(index, n);
  options.nmin = 1;
  options.nmax = 100000;
  split_from_lists();
  EXPECT_EQ(subseq_q, 6u);
  ASSERT_EQ(subsequence_count(), 1u);
  EXPECT_EQ(subsequence_table[0].d, 1u);
  EXPECT_EQ(subsequence_table[0].n_modulus, 6u);
  EXPECT_EQ(subsequence_table[0].n_residue, 1u);
  // (99997 - 1) / 6 + 1 = 16667 terms, all with d = 1, so one subsequence covers them without a
  // gap.
  EXPECT_EQ(subsequence_table[0].m_count, 16667u);
}

TEST_F(split_test, equal_scores_go_to_the_first_candidate) {
  listed_sequence(2, 3, 1, {0, 4, 8, 12});
  options.nmin = 0;
  options.nmax = 12;
  options.limit_base = 12;
  split_from_lists();
  EXPECT_EQ(subseq_q, 2u);  // Q = 2 and Q = 4 both score 7
  EXPECT_EQ(m_min, 0u);
  EXPECT_EQ(m_max, 6u);
  ASSERT_EQ(subsequence_count(), 1u);
  const subsequence& sub = subsequence_table[0];
  EXPECT_EQ(sub.d, 0u);
  EXPECT_EQ(sub.m_bits.words[0], 0x55u);  // m = 0, 2, 4, 6
  // The modulus describes the spacing of the terms in n, not Q: 0, 4, 8, 12 are 4 apart although Q
  // is 2.
  EXPECT_EQ(sub.n_modulus, 4u);
  EXPECT_EQ(sub.n_residue, 0u);
}

TEST_F(split_test, limit_base_1_offers_only_q_1) {
  listed_sequence(2, 3, 1, {0, 4, 8, 12});
  options.nmin = 0;
  options.nmax = 12;
  options.limit_base = 1;
  split_from_lists();
  EXPECT_EQ(subseq_q, 1u);
  // The spacing is still found when the terms are not split at all.
  EXPECT_EQ(subsequence_table[0].n_modulus, 4u);
}

TEST_F(split_test, subsequences_of_a_sequence_are_adjacent_and_by_d) {
  listed_sequence(2, 1, -1, {7, 10, 12, 13, 19, 24});
  listed_sequence(2, 1, 1, {8, 9, 20});
  options.nmin = 7;
  options.nmax = 24;
  // Forcing Q = 3 takes the cost estimate out of the test, so the expected rows depend only on n
  // mod 3.
  options.force_base = 3;
  split_from_lists();
  EXPECT_EQ(subseq_q, 3u);
  struct expected_sub {
    uint32_t seq, d, m_count, n_modulus, n_residue;
  };
  // Residues without terms get no row: sequence 0 has none for d = 2, sequence 1 none for d = 1.
  // The modulus equals the greatest common divisor of the gaps, so 7, 10, 13, 19 with gaps 3, 3, 6
  // give 3. A single term has no gap and is recorded as modulus 1, residue 0.
  const std::vector<expected_sub> expected = {
      {0, 0, 2, 12, 0},  // 12, 24
      {0, 1, 4, 3, 1},   // 7, 10, 13, 19
      {1, 0, 1, 1, 0},   // 9 alone
      {1, 2, 2, 12, 8},  // 8, 20
  };
  ASSERT_EQ(subsequence_count(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const subsequence& sub = subsequence_table[i];
    EXPECT_EQ(sub.seq, expected[i].seq);
    EXPECT_EQ(sub.d, expected[i].d);
    EXPECT_EQ(sub.m_count, expected[i].m_count);
    EXPECT_EQ(sub.n_modulus, expected[i].n_modulus);
    EXPECT_EQ(sub.n_residue, expected[i].n_residue);
  }
  EXPECT_EQ(terms_remaining, 9u);
}

// A new sieve of one sequence over nmin..nmax, before its re-split.
void split_test::new_sieve(uint32_t nmin, uint32_t nmax) {
  check_base(2, "command line");
  add_sequence(3, 1);
  options.nmin = nmin;
  options.nmax = nmax;
  // Runs last because it needs the base, the sequence and the n range; the table it leaves has Q =
  // 1, so m equals n.
  check_sequences();
}

TEST_F(split_test, resplit_with_a_forced_base) {
  new_sieve(0, 99);
  options.force_base = 6;
  testing::internal::CaptureStdout();
  EXPECT_EQ(make_subsequences(false), 100u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Split 1 base 2 sequence into 6 base 2^6 subsequences.\n");
  EXPECT_EQ(subseq_q, 6u);
  EXPECT_EQ(m_min, 0u);
  EXPECT_EQ(m_max, 16u);
  ASSERT_EQ(subsequence_count(), 6u);
  for (uint32_t d = 0; d < 6; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(subsequence_table[d].d, d);
    // The top m is 99 / 6 = 16. For d = 3 it gives 6*16 + 3 = 99, still in range, but for d = 4 it
    // gives 100, so residues 4 and 5 have one term fewer.
    EXPECT_EQ(subsequence_table[d].m_count, d >= 4 ? 16u : 17u);
    EXPECT_EQ(subsequence_table[d].n_modulus, 6u);
    EXPECT_EQ(first_term_n(d), d);
  }
  // The search is strictly after the given n, so 93 leads to 99, and 0xFFFFFFFF reports that no
  // term follows.
  EXPECT_EQ(next_term_n(3, 93), 99u);
  EXPECT_EQ(next_term_n(3, 99), 0xFFFFFFFFu);
  EXPECT_EQ(next_term_n(4, 94), 0xFFFFFFFFu);
}

TEST_F(split_test, resplit_follows_the_surviving_terms) {
  new_sieve(100, 399);
  // The small primes left only n = 1 (mod 4).
  for (uint32_t n = 100; n <= 399; ++n)
    if (n % 4 != 1) subsequence_table[0].m_bits.clear(n - 100);
  // Clearing bits does not touch the counts, so both are set by hand: 101, 105, up to 397 are 75
  // terms.
  subsequence_table[0].m_count = 75;
  terms_remaining = 75;
  EXPECT_EQ(make_subsequences(false), 75u);
  EXPECT_EQ(subseq_q, 4u);
  ASSERT_EQ(subsequence_count(), 1u);
  EXPECT_EQ(subsequence_table[0].d, 1u);
  EXPECT_EQ(first_term_n(0), 101u);
}

TEST_F(split_test, resplit_that_keeps_q_1_changes_nothing) {
  new_sieve(1000, 1999);
  terms_remaining = 777;  // what the driver's count says is returned as is
  const uint32_t* words = subsequence_table[0].m_bits.data();
  EXPECT_EQ(make_subsequences(false), 777u);
  EXPECT_EQ(subseq_q, 1u);
  EXPECT_EQ(m_min, 1000u);
  EXPECT_EQ(m_max, 1999u);
  ASSERT_EQ(subsequence_count(), 1u);
  // An unchanged address shows that the bitmap was kept in place rather than rebuilt.
  EXPECT_EQ(subsequence_table[0].m_bits.data(), words);
}

TEST_F(split_test, resplit_gives_no_subsequence_to_a_sequence_without_terms) {
  check_base(2, "command line");
  add_sequence(1, -1);
  add_sequence(1, 1);
  add_sequence(3, 1);
  options.nmin = 0;
  options.nmax = 99;
  check_sequences();
  // Sequences 0 and 2 keep the 50 even n each, which makes Q = 2 pay; sequence 1 loses all its
  // terms.
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t n = 0; n <= 99; ++n)
      if (i == 1 || n % 2 != 0) subsequence_table[i].m_bits.clear(n);
    subsequence_table[i].m_count = i == 1 ? 0 : 50;
  }
  terms_remaining = 100;
  EXPECT_EQ(make_subsequences(false), 100u);
  EXPECT_EQ(subseq_q, 2u);
  ASSERT_EQ(subsequence_count(), 2u);
  EXPECT_EQ(subsequence_table[0].seq, 0u);
  // The split leaves the sequence table alone, so the second subsequence still refers to index 2.
  EXPECT_EQ(subsequence_table[1].seq, 2u);

  // Dropping the empty sequence moves the later one down from index 2 to 1, and the seq field of
  // its subsequence has to follow.
  remove_sequences_without_subsequences();
  EXPECT_EQ(sequence_count(), 2u);
  EXPECT_EQ(sequence_table[1].k, 3u);
  EXPECT_EQ(subsequence_table[1].seq, 1u);
  EXPECT_NE(log_text().find("removed candidate sequence 2^n+1 from the sieve"), std::string::npos);
}

TEST_F(split_test, terms_near_the_top_of_the_n_range_never_wrap) {
  // n = 1000*4294967 + 999 lies above 2^32; a 32-bit product would wrap to 703.
  options.nmax = 4294967294u;
  subseq_q = 1000;
  m_min = 4294967;
  m_max = 4294967;
  check_base(2, "test");
  add_sequence(3, 1);
  subsequence_table.push_back(subsequence_with(0, 999, {4294967}));
  // This one lands exactly on nmax: 1000*4294967 + 294 = 4294967294, one below the value that
  // means no term.
  subsequence_table.push_back(subsequence_with(0, 294, {4294967}));
  EXPECT_EQ(first_term_n(0), 0xFFFFFFFFu);
  EXPECT_EQ(first_term_n(1), 4294967294u);
  EXPECT_EQ(next_term_n(1, 4294967294u), 0xFFFFFFFFu);
}

}  // namespace
