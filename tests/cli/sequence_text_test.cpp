// Sequences written as text, on the command line and as lines of a list
// file, through the real binary: a text is read whole and sieves what it
// says (judged by the oracle), or the run ends with an error that quotes it
// and says where reading stopped, and writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/oracle.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

const std::vector<std::string> range = {"-q", "-n", "1", "-N", "40", "-P", "1000"};

std::vector<std::string> with_range(const std::string& operand) {
  std::vector<std::string> args = range;
  args.push_back(operand);
  return args;
}

// The native file the oracle expects for these base-2 sequences.
std::map<std::string, std::vector<uint32_t>> expected_terms(const std::vector<oracle::sequence_terms>& sequences) {
  std::vector<oracle::sequence_terms> all = sequences;
  for (oracle::sequence_terms& s : all)
    for (uint32_t n = 1; n <= 40; ++n) s.n.push_back(n);
  const auto outcomes = oracle::sieve(2, all, 3, 1000);
  std::map<std::string, std::vector<uint32_t>> terms;
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::vector<uint32_t>& kept = terms[oracle::sequence_text(all[i].k, 2, all[i].c)];
    for (const oracle::term_outcome& outcome : outcomes[i])
      if (!outcome.removed()) kept.push_back(outcome.n);
  }
  return terms;
}

void expect_sieved(const temp_dir& dir, const test_support::run_result& result,
                   const std::vector<oracle::sequence_terms>& sequences) {
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const oracle::native_sieve sieve = oracle::parse_native_file(dir.read("tolvane.out"));
  ASSERT_TRUE(sieve.valid);
  EXPECT_EQ(sieve.terms, expected_terms(sequences));
}

struct good_text {
  const char* text;
  uint64_t k;
  int64_t c;
};

TEST(sequence_text, whole_sequences_sieve_what_they_say) {
  const std::vector<good_text> cases = {
      {"2^n+1", 1, 1},           // no k
      {"  1396*2^n-1", 1396, -1},  // white space before
      {"5*2^n+3 \t", 5, 3},      // and after
      {"007*2^n-01", 7, -1},
  };
  for (const good_text& test : cases) {
    SCOPED_TRACE(test.text);
    {
      temp_dir dir;
      expect_sieved(dir, run(dir, with_range(test.text)), {{test.k, test.c, {}}});
    }
    // In a list, after another sequence, and with a comment after it.
    temp_dir dir;
    dir.write("list", "3*2^n+1\n" + std::string(test.text) + " # the one to test\n");
    expect_sieved(dir, run(dir, with_range("list")), {{3, 1, {}}, {test.k, test.c, {}}});
  }
}

struct bad_text {
  const char* text;
  const char* reason;  // after "is not a sequence k*b^n+c[ either]: "
};

// Each of these once sieved a sequence the text does not say (what came
// before the first character that does not fit), or some of it.
const std::vector<bad_text> bad_texts = {
    {"3*2^(n+1)-1", "reading stopped at `(n+1)-1' (character 5), where n was expected."},
    {"3*2^2n-1", "reading stopped at `2n-1' (character 5), where n was expected."},
    {"3*2^n-1,5*2^n-1", "reading stopped at `,5*2^n-1' (character 8), where the sequence should have ended."},
    {"5*2^n-1, 7*2^n-1", "reading stopped at `, 7*2^n-1' (character 8), where the sequence should have ended."},
    {"3*2^N-1", "reading stopped at `N-1' (character 5), where n was expected."},
    {"3*2^n+-1", "reading stopped at `-1' (character 7), where the digits of c were expected."},
    {"3*2^n", "reading stopped at its end (character 6), where + or - was expected."},
    {"3*2^100-1", "reading stopped at `100-1' (character 5), where n was expected."},
    {"18446744073709551616*2^n+1",
     "reading stopped at `18446744073709551616*2^n+1' (character 1): k does not fit in 64 bits."},
};

TEST(sequence_text, an_operand_that_is_no_whole_sequence_is_refused) {
  for (const bad_text& test : bad_texts) {
    SCOPED_TRACE(test.text);
    temp_dir dir;
    const auto result = run(dir, with_range(test.text));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ERROR: Failed to open input file `" + std::string(test.text) + "': No such file or directory.\nERROR: `" + test.text +
                              "' is not a sequence k*b^n+c either: " + test.reason + "\n");
    EXPECT_FALSE(dir.exists("tolvane.out"));
  }
}

// A later line is a malformed line of the list; a first line makes the file
// no list at all. Either way the second line says why it is no sequence.
TEST(sequence_text, a_list_line_that_is_no_whole_sequence_is_refused) {
  for (const bad_text& test : bad_texts) {
    SCOPED_TRACE(test.text);
    const std::string why = std::string("`") + test.text + "' is not a sequence k*b^n+c: " + test.reason + "\n";
    temp_dir dir;
    dir.write("later", "3*2^n+1\n# c\n" + std::string(test.text) + "\r\n");
    auto result = run(dir, with_range("later"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "ERROR: Line 3: Malformed line in candidate sequence format file `later'.\nERROR: " + why);
    dir.write("first", "# c\n\t" + std::string(test.text) + "\n5*2^n+1\n");
    result = run(dir, with_range("first"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "ERROR: Unrecognised sequence or file `first'.\nERROR: Line 2: " + why);
    EXPECT_FALSE(dir.exists("tolvane.out"));
  }
  // What is not meant as a sequence gets no such line.
  temp_dir dir;
  dir.write("list", "3*2^n+1\nk*2^n+1\n");
  const auto result = run(dir, with_range("list"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Line 2: Malformed line in candidate sequence format file `list'.\n");
}

// A whole sequence is a sequence even where a file has its name; anything
// else that names a file is that file.
TEST(sequence_text, files_are_tried_only_for_what_is_no_whole_sequence) {
  temp_dir dir;
  dir.write("3*2^n-1", "7*2^n+1\n");
  dir.write("3*2^n-1,5*2^n-1", "7*2^n+1\n");
  expect_sieved(dir, run(dir, with_range("3*2^n-1")), {{3, -1, {}}});
  // The second run sieves another sequence: the first one's file goes, or
  // the run would refuse to replace it.
  ASSERT_EQ(std::remove(dir.file("tolvane.out").c_str()), 0);
  expect_sieved(dir, run(dir, with_range("3*2^n-1,5*2^n-1")), {{7, 1, {}}});
}

}  // namespace
