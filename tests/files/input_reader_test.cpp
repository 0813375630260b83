// Reading input files in-process: what each format accepts, the read
// summaries, the merge of pmin from the command line, files and checkpoint.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/thrown_error.hpp"
#include "files/checkpoint_file.hpp"
#include "files/input_reader.hpp"
#include "files/record_reader.hpp"
#include "files_fixture.hpp"

namespace {

class input_reader : public files_fixture {
 protected:
  // Reads one file and returns what it printed.
  std::string read(const std::string& name, const std::string& content) {
    dir_.write(name, content);
    names_.push_back(name);
    testing::internal::CaptureStdout();
    const bool recognised = read_sieve_file(context, names_.back().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(recognised) << name;
    return out;
  }
  std::deque<std::string> names_;  // paths stay borrowed by the tables
};

struct accepted_case {
  const char* label;
  std::string content;
  std::vector<listed_sequence> sequences;
  uint64_t pmin;
  const char* message;
};

// Leading white space, comments and blank lines are skipped everywhere; a
// "#" later in a line is no comment; each format's lenient spots hold.
TEST_F(input_reader, formats_accept_their_variants) {
  const std::string spaces(300, ' ');
  const std::vector<accepted_case> cases = {
      {"list with comments, a duplicate and a mid-line #", "# list\n\n  3*2^n+1\n\t5*2^n-1 # note\n3*2^n+1\n",
       {{3, 1, {}}, {5, -1, {}}}, 0, "Read 3 sequences from input file `f'.\n"},
      {"empty list", "", {}, 0, "Read 0 sequences from input file `f'.\n"},
      {"only comments", "# a\n\n   \n#b\n", {}, 0, "Read 0 sequences from input file `f'.\n"},
      {"native with blanks, trailing space and comments", "\n# x\n  pmin=0\n 2^n-1\n 3 \n#c\n\t7\t\n",
       {{1, -1, {3, 7}}}, 0, "Read 2 terms for 1 sequence from tolvane format file `f'.\n"},
      {"native, trailing white space past the buffer", "pmin=8\n3*2^n+1\n17" + spaces + "\n",
       {{3, 1, {17}}}, 8, "Read 1 term for 1 sequence from tolvane format file `f'.\n"},
      {"NewPGen, any third field, white space after the numbers", "  997:P:7:2:257\n3 10 \t\n 5 11\n",
       {{3, 1, {10}}, {5, 1, {11}}}, 997, "Read 2 terms for 2 sequences from NewPGen format file `f'.\n"},
      {"NewPGen b^n-|c| up to 2^63", "5:M:1:2:32770\n9223372036854775807 4\n",
       {{1, -9223372036854775807ll, {4}}}, 5, "Read 1 term for 1 sequence from NewPGen format file `f'.\n"},
      {"ABC with $b+$c and no comment", "ABC $a*2^$b+$c\n3 10 +1\n5 11 -1 \r\n",
       {{3, 1, {10}}, {5, -1, {11}}}, 0, "Read 2 terms for 2 sequences from abc format file `f'.\n"},
      {"ABC with pfgw's stop clause and no comment", "ABC $a*2^$b$c {number_primes,$a,1}\n3 10 +1\n",
       {{3, 1, {10}}}, 0, "Read 1 term for 1 sequence from abc format file `f'.\n"},
      {"ABC comment of another form", "ABC $a*2^$b$c // made by hand\n3 10 1\n",
       {{3, 1, {10}}}, 0, "Read 1 term for 1 sequence from abc format file `f'.\n"},
      {"ABCD, comment on a later header", "ABCD 3*2^$a+1 [10]\n2\nABCD 5*2^$a-1 [4] // Sieved to 77\n",
       {{3, 1, {10, 12}}, {5, -1, {4}}}, 77, "Read 3 terms for 2 sequences from ABCD format file `f'.\n"},
      {"overlong comment, NUL in a comment", "# " + std::string(300, 'x') + "\n#" + std::string(1, '\0') + "\n2^n-1\n",
       {{1, -1, {}}}, 0, "Read 1 sequence from input file `f'.\n"},
      {"byte order mark before a list", "\xEF\xBB\xBF" "3*2^n+1\n", {{3, 1, {}}}, 0,
       "Read 1 sequence from input file `f'.\n"},
      {"byte order mark before a comment and a native file",
       "\xEF\xBB\xBF# made on Windows\r\npmin=7\r\n3*2^n+1\r\n5\r\n", {{3, 1, {5}}}, 7, "Read 1 term for 1 sequence from tolvane format file `f'.\n"},
      {"byte order mark before an ABCD file", "\xEF\xBB\xBF" "ABCD 3*2^$a+1 [10]\n2\n", {{3, 1, {10, 12}}}, 0,
       "Read 2 terms for 1 sequence from ABCD format file `f'.\n"},
  };
  for (const accepted_case& test : cases) {
    SCOPED_TRACE(test.label);
    reset_state();
    EXPECT_EQ(read("f", test.content), test.message);
    EXPECT_EQ(table(), test.sequences);
    EXPECT_EQ(options.pmin, test.pmin);
  }
}

// The NewPGen and ABC summaries count the sequences a file added; native
// and ABCD count the headers. Terms of one sequence may span files when n
// keeps growing.
TEST_F(input_reader, summaries_count_and_files_continue_sequences) {
  EXPECT_EQ(read("a.npg", "9:P:1:2:257\n3 10\n3 12\n"), "Read 2 terms for 1 sequence from NewPGen format file `a.npg'.\n");
  EXPECT_EQ(read("b.npg", "9:P:1:2:257\n3 14\n"), "Read 1 term for 0 sequences from NewPGen format file `b.npg'.\n");
  EXPECT_EQ(read("c.out", "pmin=9\n3*2^n+1\n20\n3*2^n+1\n21\n"),
            "Read 2 terms for 2 sequences from tolvane format file `c.out'.\n");
  EXPECT_EQ(table(), (std::vector<listed_sequence>{{3, 1, {10, 12, 14, 20, 21}}}));
}

TEST_F(input_reader, unrecognised_files_return_false) {
  const std::vector<std::string> contents = {
      "7\n",                                // a bare number
      "997:P:1\n3 10\n",                    // NewPGen header with 3 fields
      "ABC $a*2^$b-$c\n",                   // no + or $ before the third letter
      "pmin=-5\n3*2^n+1\n",                 // pmin does not fit
      "ABCD 3*2^$a+1\n2\n",                 // ABCD header without its first term
      "ABCD 2^$a+1 [3]\n",                  // ABCD header without k
      "hello world\n",
      "3*2^n+1" + std::string(300, 'x') + "\n",  // overlong first line
      "\xEF\xBB" "3*2^n+1\n",                  // part of a byte order mark
      "\n\xEF\xBB\xBF" "3*2^n+1\n",             // a mark after the start is text
      std::string("3*2^n+1\0\n", 9),          // a NUL byte
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    reset_state();
    dir_.write("u", content);
    EXPECT_FALSE(read_sieve_file(context, "u"));
    EXPECT_EQ(sequence_count(), 0u);
  }
}

// Among files the smallest pmin wins; a command-line pmin wins over files,
// with a warning when they differ; the checkpoint can only raise pmin.
TEST_F(input_reader, take_file_pmin_merges_sources) {
  const char* const checkpoint = options.checkpoint_file;
  struct merge_case {
    const char* label;
    uint64_t command_line;
    std::vector<std::pair<uint64_t, const char*>> files;
    uint64_t pmin;
    const char* source;
    const char* warning;
  };
  const std::vector<merge_case> cases = {
      {"command line over file", 100, {{500, "a"}}, 100, nullptr, "WARNING: --pmin 100 overrides pmin=500 from `a'.\n"},
      {"command line equal to file", 100, {{100, "a"}}, 100, nullptr, ""},
      {"file alone", 0, {{500, "a"}}, 500, "a", ""},
      {"smaller later file", 0, {{500, "a"}, {300, "b"}}, 300, "b", ""},
      {"larger later file", 0, {{300, "a"}, {500, "b"}}, 300, "a", ""},
      {"file pmin=0 leaves it unset", 0, {{0, "a"}, {40, "b"}}, 40, "b", ""},
      {"checkpoint raises a command-line pmin", 100, {{700, checkpoint}}, 700, checkpoint, ""},
      {"checkpoint above a file", 0, {{300, "a"}, {700, checkpoint}}, 700, checkpoint, ""},
  };
  for (const merge_case& test : cases) {
    SCOPED_TRACE(test.label);
    reset_state();
    options.pmin = test.command_line;
    testing::internal::CaptureStderr();
    for (auto [p, source] : test.files) input.take_file_pmin(p, source, options, out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), test.warning);
    EXPECT_EQ(options.pmin, test.pmin);
    EXPECT_EQ(input.pmin_source, test.source);
  }
}

// What a checkpoint of the older format, with no sieve named, is taken with.
const std::string unchecked_checkpoint =
    "WARNING: Checkpoint `checkpoint.txt' does not name its sieve (an older format); it could not be checked against "
    "this run's.\n";

// Only a value above lower and up to upper is taken, with its message (and
// the warning that a checkpoint of the older format could not be checked).
TEST_F(input_reader, checkpoint_is_taken_only_inside_bounds) {
  struct bound_case {
    uint64_t pmin, lower, upper, value;
    uint64_t result;
  };
  const std::vector<bound_case> cases = {
      {100, 100, UINT64_MAX, 700, 700},
      {100, 100, UINT64_MAX, 100, 100},
      {100, 100, UINT64_MAX, 50, 100},
      {0, 0, 1000, 1000, 1000},
      {0, 0, 1000, 999, 999},
  };
  for (const bound_case& test : cases) {
    SCOPED_TRACE(test.value);
    reset_state();
    options.pmin = test.pmin;
    dir_.write("checkpoint.txt", "pmin=" + std::to_string(test.value) + "\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    read_checkpoint(context, test.lower, test.upper);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    const bool taken = test.result == test.value && test.value != test.pmin;
    EXPECT_EQ(options.pmin, test.result);
    EXPECT_EQ(out, taken ? "Resuming from checkpoint pmin=" + std::to_string(test.value) + " in `checkpoint.txt'.\n" : "");
    EXPECT_EQ(err, taken ? unchecked_checkpoint : "");
  }
  std::remove("checkpoint.txt");
  options.pmin = 12;
  read_checkpoint(context, 12, UINT64_MAX);  // no checkpoint: nothing happens
  EXPECT_EQ(options.pmin, 12u);
}

// With -C and no -f the sieve files a save rewrites are the record: a
// checkpoint ahead of one of them (left by a save that died before the file
// was in place) is ignored with a warning, by whatever name the file was
// read. With -f, or for a file the saves do not rewrite, it raises pmin.
TEST_F(input_reader, checkpoint_ahead_of_a_rewritten_sieve_file_is_ignored) {
  const std::string native = "pmin=500\n3*2^n+1\n12\n";
  const std::string ignored =
      "WARNING: Ignoring checkpoint pmin=700 in `checkpoint.txt', which is ahead of pmin=500 in sieve file ";
  struct file_case {
    std::string name, content;
  };
  struct rule_case {
    const char* label;
    std::function<void(sieve_options&)> choose;  // the options of the run
    std::vector<file_case> files;   // read in this order
    uint64_t pmin;
    std::string warning;
  };
  const std::vector<rule_case> cases = {
      {"native output read back", [](sieve_options& options) { options.output = "in.out"; }, {{"in.out", native}}, 500,
       ignored + "`in.out'.\n"},
      {"native output read by another name", [](sieve_options& options) { options.output = "in.out"; }, {{"./in.out", native}}, 500,
       ignored + "`./in.out'.\n"},
      {"NewPGen file read back", [](sieve_options& options) { options.newpgen = true; },
       {{"t16_b2_k3.npg", "500:P:1:2:257\n3 12\n"}}, 500, ignored + "`t16_b2_k3.npg'.\n"},
      {"ABCD file read back", [](sieve_options& options) { options.abcd = true; },
       {{"tv_2.abcd", "ABCD 3*2^$a+1 [12] // Sieved to 500 with tolvane\n"}}, 500, ignored + "`tv_2.abcd'.\n"},
      {"the lowest rewritten file is named", [](sieve_options& options) { options.output = "in.out"; },
       {{"other.txt", "pmin=400\n5*2^n+1\n14\n"}, {"in.out", native}}, 400, ignored + "`in.out'.\n"},
      {"with -f the checkpoint is the record", [](sieve_options& options) { options.output = "in.out"; options.factors = true; },
       {{"in.out", native}}, 700, ""},
      {"a file the saves do not rewrite", [](sieve_options& options) { options.output = "other.out"; }, {{"in.out", native}}, 700, ""},
      {"a rewritten file at or above the checkpoint", [](sieve_options& options) { options.output = "in.out"; },
       {{"other.txt", "pmin=400\n5*2^n+1\n14\n"}, {"in.out", "pmin=700\n3*2^n+1\n12\n"}}, 700, ""},
  };
  for (const rule_case& test : cases) {
    SCOPED_TRACE(test.label);
    reset_state();
    options.checkpoint = true;
    test.choose(options);
    for (const file_case& file : test.files) read(file.name, file.content);
    dir_.write("checkpoint.txt", "pmin=700\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    read_checkpoint(context, options.pmin, UINT64_MAX);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, test.pmin == 700 ? unchecked_checkpoint : test.warning);
    EXPECT_EQ(out, test.pmin == 700 ? "Resuming from checkpoint pmin=700 in `checkpoint.txt'.\n" : "");
    EXPECT_EQ(options.pmin, test.pmin);
    for (const file_case& file : test.files) std::remove(file.name.c_str());
  }
}

// The checkpoint must start with "pmin=" and a number that fits, although
// the sieve file readers would skip blank lines and white space.
TEST_F(input_reader, unreadable_checkpoint_is_fatal) {
  const std::vector<std::string> contents = {"", "\npmin=5\n", " pmin=5\n", "# c\npmin=5\n", "pmin=-5\n",
                                             "pmin=18446744073709551616\n", "pmin=x\n"};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    dir_.write("checkpoint.txt", content);
    EXPECT_EQ(test_support::thrown_error([this] { read_checkpoint(context, 0, UINT64_MAX); }),
              "Cannot read checkpoint from `checkpoint.txt'.");
  }
}

}  // namespace
