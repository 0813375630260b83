// Bad input files through the real binary: every problem with an input file
// ends the run with its exact message, naming the physical line, and exit
// status 1, before any sieving.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

// One bad input file. The label only marks a failure in the trace. The loops add "ERROR: " before
// the message and a newline after it, so a message of two lines must carry the inner newline and
// the second "ERROR: " itself.
struct error_case {
  const char* label;
  std::string content;
  std::string message;  // after "ERROR: "
};

std::string line_error(int line, const char* what, const char* format) {
  return "Line " + std::to_string(line) + ": " + what + " in " + format + " format file `in'.";
}

TEST(input_errors, malformed_lines_name_line_and_format) {
  const std::string long_gap(300, ' ');
  const std::vector<error_case> cases = {
      {"list: third content line after a comment", "3*2^n+1\n# c\n\n5*2^n+1\nfoo\n",
       line_error(5, "Malformed line", "candidate sequence")},
      {"list: overlong line that would split into two sequences", "3*2^n+1\n5*2^n+1" + long_gap + "7*2^n+1\n",
       line_error(2, "Malformed line", "candidate sequence")},
      {"native: term before header", "# c\npmin=5\n17\n", line_error(3, "Missing sequence header", "tolvane")},
      {"native: two numbers", "pmin=5\n3*2^n+1\n17 18\n", line_error(3, "Malformed line", "tolvane")},
      {"native: negative n", "pmin=5\n3*2^n+1\n4\n-5\n", line_error(4, "Malformed line", "tolvane")},
      {"native: n past 32 bits", "pmin=5\n3*2^n+1\n4294967296\n", line_error(3, "Malformed line", "tolvane")},
      {"native: n of none", "pmin=5\n3*2^n+1\n4294967295\n", line_error(3, "Malformed line", "tolvane")},
      {"native: overlong term line", "pmin=5\n3*2^n+1\n17" + long_gap + "18\n",
       line_error(3, "Malformed line", "tolvane")},
      {"native: text after a header", "pmin=5\n3*2^n+1 junk\n4\n",
       line_error(2, "Malformed line", "tolvane") +
           "\nERROR: `3*2^n+1 junk' is not a sequence k*b^n+c: reading stopped at `junk' (character 9), where the "
           "sequence should have ended."},
      {"native: a term for a header", "pmin=5\n3*2^5+1\n4\n",
       line_error(2, "Malformed line", "tolvane") +
           "\nERROR: `3*2^5+1' is not a sequence k*b^n+c: reading stopped at `5+1' (character 5), where n was "
           "expected."},
      {"NewPGen: wrong mode", "997:P:1:2:258\n3 10\n", line_error(1, "Unrecognised sieve type", "NewPGen")},
      {"NewPGen: wrong letter", "\n997:Q:1:2:257\n3 10\n", line_error(2, "Unrecognised sieve type", "NewPGen")},
      {"NewPGen: one number", "997:P:1:2:257\n# c\n3\n", line_error(3, "Malformed line", "NewPGen")},
      {"NewPGen: negative n", "997:P:1:2:257\n3 -10\n", line_error(2, "Malformed line", "NewPGen")},
      {"NewPGen: negative k", "997:P:1:2:257\n-3 10\n", line_error(2, "Malformed line", "NewPGen")},
      // Text after the numbers of a term line is no part of any field: the
      // line is not the term it seems to be, or holds a second one.
      {"NewPGen: text after n", "997:P:1:2:257\n3 10 x\n", line_error(2, "Malformed line", "NewPGen")},
      {"NewPGen: n run into more text", "997:P:1:2:257\n3 1e5\n", line_error(2, "Malformed line", "NewPGen")},
      {"NewPGen: two terms on one line", "997:P:1:2:257\n3 10 5 11\n", line_error(2, "Malformed line", "NewPGen")},
      {"NewPGen: c past 2^63", "997:P:1:2:32769\n9223372036854775808 10\n",
       line_error(2, "Malformed line", "NewPGen")},
      {"NewPGen: overlong line that would split into two terms", "997:P:1:2:257\n3 10" + long_gap + "5 11\n",
       line_error(2, "Malformed line", "NewPGen")},
      {"ABC: wrong letter", "ABC $a*2^$b$d\n3 10 +1\n", line_error(1, "Unrecognised header", "abc")},
      {"ABC: letters out of order", "ABC $b*2^$a$c\n", line_error(1, "Unrecognised header", "abc")},
      {"ABC: two numbers", "ABC $a*2^$b$c // Sieved to 5\n3 10 +1\n3 12\n", line_error(3, "Malformed line", "abc")},
      {"ABC: text after c", "ABC $a*2^$b$c\n3 10 +1 x\n", line_error(2, "Malformed line", "abc")},
      {"ABC: c run into more text", "ABC $a*2^$b$c\n3 10 +1.5\n", line_error(2, "Malformed line", "abc")},
      {"ABC: k past 64 bits", "ABC $a*2^$b$c\n18446744073709551617 10 +1\n", line_error(2, "Malformed line", "abc")},
      {"ABCD: neither number nor header", "ABCD 3*2^$a+1 [10]\n2\nfoo\n", line_error(3, "Malformed line", "ABCD")},
      {"ABCD: difference past the largest n", "ABCD 3*2^$a+1 [4294967290]\n4\n5\n",
       line_error(3, "Malformed line", "ABCD")},
      {"ABCD: two differences on one line", "ABCD 3*2^$a+1 [10]\n2 3\n", line_error(2, "Malformed line", "ABCD")},
      {"ABCD: difference run into more text", "ABCD 3*2^$a+1 [10]\n2x\n", line_error(2, "Malformed line", "ABCD")},
      {"ABCD: negative difference", "ABCD 3*2^$a+1 [10]\n-2\n", line_error(2, "Malformed line", "ABCD")},
  };
  for (const error_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    dir.write("in", test.content);
    const auto result = run(dir, {"-q", "-P", "1000", "in"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "ERROR: " + test.message + "\n");
    EXPECT_FALSE(dir.exists("tolvane.out"));
  }
}

// Files that match no format, and files whose format is known but whose values cannot be used.
// Where the first message lacks the place, a second line gives it.
TEST(input_errors, sources_that_cannot_be_used) {
  const std::vector<error_case> cases = {
      {"bare number", "7\n", "Unrecognised sequence or file `in'."},
      {"NewPGen header with three fields", "997:P:1\n3 10\n", "Unrecognised sequence or file `in'."},
      {"ABCD difference before a header", "2\nABCD 3*2^$a+1 [10]\n", "Unrecognised sequence or file `in'."},
      {"overlong first line", std::string(300, '7') + "\n", "Unrecognised sequence or file `in'."},
      {"pmin past 64 bits", "pmin=99999999999999999999\n3*2^n+1\n4\n",
       "Unrecognised sequence or file `in'.\n"
       "ERROR: Line 1: pmin 99999999999999999999 in `in' does not fit in 64 bits."},
      {"NewPGen pmin past 64 bits", "# c\n18446744073709551616:P:1:2:257\n3 4\n",
       "Unrecognised sequence or file `in'.\n"
       "ERROR: Line 2: pmin 18446744073709551616 in `in' does not fit in 64 bits."},
      {"descending terms", "pmin=5\n3*2^n+1\n20\n15\n",
       "Smaller term 3*2^15+1 follows larger term in input file.\nERROR: The term is on line 4 of `in'."},
      {"duplicate terms", "ABC $a*2^$b$c\n3 20 +1\n3 20 +1\n",
       "Duplicate term 3*2^20+1 in input file.\nERROR: The term is on line 3 of `in'."},
      {"ABCD difference of 0", "ABCD 3*2^$a+1 [10]\n# c\n0\n",
       "Duplicate term 3*2^10+1 in input file.\nERROR: The term is on line 3 of `in'."},
      {"base 1 in a header", "5:P:1:1:257\n3 4\n", "Invalid base 1 in `in'."},
  };
  for (const error_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    dir.write("in", test.content);
    const auto result = run(dir, {"-P", "1000", "in"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "ERROR: " + test.message + "\n");
  }
}

// The base of the first source holds for the run, and a later source that differs is refused with
// both names. A sequence given as an argument has no file, so its source is called `command line'.
TEST(input_errors, base_mismatch_names_both_sources) {
  temp_dir dir;
  dir.write("b3.txt", "ABC $a*3^$b$c\n2 5 +1\n");
  auto result = run(dir, {"-P", "1000", "3*2^n+1", "b3.txt"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Base 3 in `b3.txt' does not match base 2 from `command line'.\n");

  dir.write("b2.npg", "9:P:1:2:257\n3 10\n");
  // Both sources are files now, so the message must name the file that set base 2 instead of the
  // command line.
  result = run(dir, {"-P", "1000", "b2.npg", "b3.txt"});
  EXPECT_EQ(result.err, "ERROR: Base 3 in `b3.txt' does not match base 2 from `b2.npg'.\n");
}

// Terms of one sequence may come from two files only in increasing order.
TEST(input_errors, second_file_must_continue_above_the_first) {
  temp_dir dir;
  dir.write("a", "pmin=5\n3*2^n+1\n10\n20\n");
  // File `b' starts at n=20, where `a' ended. Equal is not above, so it is a duplicate, and the
  // line number is counted within `b'.
  dir.write("b", "9:P:1:2:257\n3 20\n");
  const auto result = run(dir, {"-P", "1000", "a", "b"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Duplicate term 3*2^20+1 in input file.\nERROR: The term is on line 2 of `b'.\n");
}

// Unlike in error_case, err is the complete stderr, with each "ERROR: " and the last newline
// written out.
struct explained_case {
  const char* label;
  std::vector<std::string> args;
  std::string err;
};

// Each specified message keeps its line; a second one says what the first
// leaves the user to guess.
TEST(input_errors, messages_name_their_source) {
  // The cases share one directory, which works because each run ends in an error and the files are
  // only read.
  temp_dir dir;
  dir.write("high.txt", "pmin=5000\n3*2^n+1\n4\n");
  dir.write("sieve.txt", "pmin=5\n3*2^n+1\n4\n");
  std::filesystem::create_directory(dir.file("folder"));
  // The second line about pmin is expected only when the value came from the file. In the second
  // case -p repeats the 5000 of high.txt, since a different value would also print the warning
  // that --pmin overrides the file.
  const std::vector<explained_case> cases = {
      {"pmin of a file above pmax", {"-P", "1000", "high.txt"},
       "ERROR: --pmin 5000 cannot be greater than --pmax 1000.\nERROR: pmin=5000 was read from `high.txt'.\n"},
      {"pmin of the command line above pmax", {"-p", "5000", "-P", "1000", "high.txt"},
       "ERROR: --pmin 5000 cannot be greater than --pmax 1000.\n"},
      {"a new sequence with a sieve", {"-P", "1000", "-N", "10", "sieve.txt", "5*2^n+1"},
       "ERROR: cannot accept new candidate sequences in to an existing sieve.\n"
       "ERROR: 5*2^n+1 comes without terms, but 3*2^n+1 has terms from a sieve file.\n"},
      {"a directory", {"-P", "1000", "folder"}, "ERROR: `folder' is a directory, not a sieve file.\n"},
  };
  for (const explained_case& test : cases) {
    SCOPED_TRACE(test.label);
    const auto result = run(dir, test.args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, test.err);
  }
}

TEST(input_errors, missing_input_file) {
  temp_dir dir;
  const auto result = run(dir, {"-P", "1000", "nope.txt"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Failed to open input file `nope.txt': No such file or directory.\n");
}

}  // namespace
