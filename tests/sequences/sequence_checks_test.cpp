// The checks on the loaded sequences, in their order, and the first
// subsequence table of a new and of an existing sieve.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "support/thrown_error.hpp"
#include "sequence_state_fixture.hpp"
#include "sequences/sequence_checks.hpp"

namespace {

using checks_test = sequence_state_test;

// One sequence k*b^n+c with the two option flags. The message is a regular expression, so a case
// without ^ and $ matches a part of the error text only.
struct check_case {
  uint32_t b;
  uint64_t k;
  int64_t c;
  bool newpgen;
  bool prp;
  const char* message;  // nullptr: the sequence passes
};

// Cases that break two rules show the order. With k = 0 and c = 3 the common factor 3 is reported
// before the k that is not positive, and with k = 3, c = 6 and newpgen the option's rule comes
// before the factor that c shares with b.
TEST_F(checks_test, each_check_in_its_order) {
  const std::vector<check_case> cases = {
      {2, 1, 1, false, false, nullptr},
      {2, 1, 2, false, false, "^ERROR: 2\\^n\\+2: b and c in k\\*b\\^n\\+c must be relatively prime\\.\n$"},
      {2, 5, 0, false, false, "5\\*2\\^n\\+0: b and c in k\\*b\\^n\\+c must be relatively prime\\."},
      {2, 3, 3, false, false, "^ERROR: 3\\*2\\^n\\+3: k and c in k\\*b\\^n\\+c must be relatively prime\\.\n$"},
      {3, 5, 1, false, false, "^ERROR: 5\\*3\\^n\\+1: Every term is divisible by 2\\.\n$"},
      {3, 4, 1, false, false, nullptr},
      {2, 0, 1, false, false, "^ERROR: 0\\*2\\^n\\+1: k in k\\*b\\^n\\+c must be positive\\.\n$"},
      {2, 0, 3, false, false, "0\\*2\\^n\\+3: k and c in k\\*b\\^n\\+c must be relatively prime\\."},
      {2, 3, 5, true, false, "^ERROR: 3\\*2\\^n\\+5: Either k or \\|c\\| in k\\*b\\^n\\+c must be 1 for --newpgen or --prp\\.\n$"},
      {2, 3, 5, false, true, "Either k or \\|c\\| in k\\*b\\^n\\+c must be 1 for --newpgen or --prp\\."},
      {2, 3, 6, true, false, "Either k or \\|c\\|"},  // before the b and c check
      {2, 3, 1, true, false, nullptr},
      {2, 1, 5, false, true, nullptr},
      {2, 3, 5, false, false, nullptr},
      {3, 1, INT64_MIN, false, false, nullptr},
  };
  for (const check_case& cc : cases) {
    SCOPED_TRACE(sequence_text(cc.k, cc.b, cc.c));
    // The cases switch between base 2 and base 3, and a table holds on to its first base, so
    // without the reset check_base would report a mismatch.
    reset_tables();
    check_base(cc.b, "command line");
    add_sequence(cc.k, cc.c);
    options.nmin = 10;
    options.nmax = 20;
    options.newpgen = cc.newpgen;
    options.prp = cc.prp;
    if (cc.message != nullptr) {
      EXPECT_ERROR_LINE(check_sequences(), cc.message);
      continue;
    }
    check_sequences();
    EXPECT_EQ(sequence_table[0].state, SEQ_SPLIT);
    EXPECT_EQ(max_k, cc.k);
    // Negating INT64_MIN overflows a signed 64-bit integer, so its magnitude 2^63 is written out
    // as an unsigned value.
    EXPECT_EQ(max_abs_c, cc.c == INT64_MIN ? 1ull << 63 : static_cast<uint64_t>(cc.c < 0 ? -cc.c : cc.c));
  }
}

// The table is sorted by k, then c, so 3*2^n+3 is reached before 5*2^n+5, which breaks the same
// rule but is not the one named.
TEST_F(checks_test, the_first_failing_sequence_decides) {
  check_base(2, "command line");
  add_sequence(1, 1);
  add_sequence(3, 3);  // fails the k and c check
  add_sequence(5, 5);
  options.nmax = 100;
  EXPECT_ERROR_LINE(check_sequences(), "^ERROR: 3\\*2\\^n\\+3: k and c");

  // A listed sequence after a new one is refused before its own checks.
  reset_tables();
  check_base(2, "command line");
  add_sequence(1, 1);
  listed_sequence(2, 3, 0, {5});  // would fail the b and c check
  EXPECT_ERROR_LINE(check_sequences(),
                    "^ERROR: cannot accept new candidate sequences in to an existing sieve\\.\n"
                    "ERROR: 2\\^n\\+1 comes without terms, but 3\\*2\\^n\\+0 has terms from a sieve file\\.\n$");
}

// The two maxima may come from different sequences: here k from 15*2^n+1 and the magnitude 9 from
// 2^n-9.
TEST_F(checks_test, largest_k_and_c_over_all_sequences) {
  check_base(2, "command line");
  add_sequence(7, -1);
  add_sequence(15, 1);
  add_sequence(1, -9);
  options.nmax = 30;
  check_sequences();
  EXPECT_EQ(max_k, 15u);
  EXPECT_EQ(max_abs_c, 9u);
}

// The steps build on one another in a single table: first no sequence at all, then one with no
// upper end for n, then a second one added beside it for the count.
TEST_F(checks_test, run_level_faults) {
  EXPECT_ERROR_LINE(check_sequences(), "^ERROR: No candidate sequences to sieve\\.\n$");

  check_base(2, "command line");
  add_sequence(1, 1);
  options.nmin = 100;
  EXPECT_ERROR_LINE(check_sequences(), "^ERROR: --nmax is a required argument when starting a new sieve\\.\n$");

  // 2 * 2^31 terms is one more than a 32-bit count holds.
  add_sequence(1, -1);
  options.nmin = 0;
  options.nmax = 0x7FFFFFFFu;
  EXPECT_ERROR_LINE(check_sequences(), "^ERROR: Too many terms: 2 sequences of 2147483648 terms exceed the limit of 4294967295 terms\\.\n$");
}

// With subseq_q at 1 the only residue is d = 0 and m equals n, so bit i stands for n = 100 + i.
// Both ends count, which makes 101 terms for each sequence and 202 together.
TEST_F(checks_test, new_sieve_gets_one_full_subsequence_per_sequence) {
  check_base(2, "command line");
  add_sequence(1, 1);
  add_sequence(1, -1);
  options.nmin = 100;
  options.nmax = 200;
  check_sequences();
  EXPECT_EQ(terms_remaining, 202u);
  EXPECT_EQ(subseq_q, 1u);
  EXPECT_EQ(m_min, 100u);
  EXPECT_EQ(m_max, 200u);
  ASSERT_EQ(subsequence_count(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const subsequence& sub = subsequence_table[i];
    EXPECT_EQ(sub.seq, i);
    EXPECT_EQ(sub.d, 0u);
    EXPECT_EQ(sub.m_count, 101u);
    EXPECT_EQ(sub.n_modulus, 1u);
    EXPECT_EQ(bit_array_first_set(sub.m_bits), 0u);
    for (uint32_t bit = 0; bit <= 100; ++bit) ASSERT_TRUE(sub.m_bits.test(bit)) << bit;
    // The 101 bits take four data words, so a search that finds nothing ends at 4 * 32 = 128.
    EXPECT_EQ(bit_array_next_set(sub.m_bits, 101), 128u);  // nothing set past the range
    EXPECT_EQ(sequence_table[i].state, SEQ_SPLIT);
  }
  EXPECT_EQ(first_term_n(0), 100u);
  // The search starts after the given n: 199 leads to 200, and 200 leads to 0xFFFFFFFF, the end
  // mark. add_term refuses that value as an n, so the mark cannot be mistaken for a term.
  EXPECT_EQ(next_term_n(1, 199), 200u);
  EXPECT_EQ(next_term_n(1, 200), 0xFFFFFFFFu);
}

// The smallest and the largest listed term, 1000 and 5000, replace the wider range set in the
// options.
TEST_F(checks_test, existing_sieve_takes_its_range_from_the_files) {
  listed_sequence(2, 3, 1, {1000, 1001, 4000});
  listed_sequence(2, 5, -1, {2000, 5000});
  options.nmin = 1;
  options.nmax = 100000;
  options.limit_base = 1;
  check_sequences();
  EXPECT_EQ(options.nmin, 1000u);
  EXPECT_EQ(options.nmax, 5000u);
  EXPECT_EQ(terms_remaining, 5u);
  EXPECT_EQ(subseq_q, 1u);
  EXPECT_EQ(m_min, 1000u);
  EXPECT_EQ(m_max, 5000u);
  for (const candidate_sequence& record : sequence_table) {
    EXPECT_EQ(record.state, SEQ_SPLIT);
    // A capacity of 0 shows that the list's memory was given back once the sequence was split;
    // clearing the list would have kept it.
    EXPECT_EQ(record.n_list.capacity(), 0u);
  }
}

}  // namespace
