// Every writer's exact output, and reading it back: the same sequences, the
// same terms and the same pmin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/abc_file.hpp"
#include "files/checkpoint_file.hpp"
#include "files/file_io.hpp"
#include "files/native_file.hpp"
#include "files/newpgen_file.hpp"
#include "files_fixture.hpp"
#include "run/saves.hpp"

namespace {

struct format_case {
  const char* label;
  std::function<void(sieve_options&)> choose;  // sets the option of the format
  std::vector<listed_sequence> sequences;
  const char* file;
  const char* content;
};

const std::vector<format_case>& format_cases() {
  static const std::vector<format_case> cases = {
      {"native", [](sieve_options& options) { options.output = default_output_name; },
       {{1, -3, {17, 25}}, {3, 1, {4, 18}}},
       "tolvane.out", "pmin=997\n2^n-3\n17\n25\n3*2^n+1\n4\n18\n"},
      {"native, a k above 2^63 and c = -2^63+1", [](sieve_options& options) { options.output = default_output_name; },
       {{9223372036854775809ull, -9223372036854775807ll, {7}}},
       "tolvane.out", "pmin=997\n9223372036854775809*2^n-9223372036854775807\n7\n"},
      {"NewPGen +1", [](sieve_options& options) { options.newpgen = true; },
       {{3, 1, {10, 12}}},
       "t16_b2_k3.npg", "997:P:1:2:257\n3 10\n3 12\n"},
      {"NewPGen -|c|", [](sieve_options& options) { options.newpgen = true; },
       {{1, -7, {5, 9}}},
       "t20_b2_k7.npg", "997:M:1:2:32770\n7 5\n7 9\n"},
      {"NewPGen +c", [](sieve_options& options) { options.newpgen = true; },
       {{1, 3, {4}}},
       "t19_b2_k3.npg", "997:P:1:2:32769\n3 4\n"},
      {"NewPGen -1", [](sieve_options& options) { options.newpgen = true; },
       {{5, -1, {6, 8}}},
       "t17_b2_k5.npg", "997:M:1:2:258\n5 6\n5 8\n"},
      {"PRP, two sequences mixed by n", [](sieve_options& options) { options.prp = true; },
       {{3, 1, {10, 12}}, {5, 1, {11}}},
       "t16_b2.prp", "997:P:1:2:257\n3 10\n5 11\n3 12\n"},
      {"ABC, sequences mixed by n", [](sieve_options& options) { options.pfgw = true; },
       {{3, 1, {10, 12}}, {5, -1, {11}}},
       "tv_2.pfgw", "ABC $a*2^$b$c // Sieved to 997 with tolvane\n3 10 +1\n5 11 -1\n3 12 +1\n"},
      {"ABC with pfgw's clause to stop at the first prime",
       [](sieve_options& options) {
         options.pfgw = true;
         options.pfgw_stop_on_prime = true;
       },
       {{3, 1, {10, 12}}, {5, -1, {11}}},
       "tv_2.pfgw", "ABC $a*2^$b$c {number_primes,$a,1} // Sieved to 997 with tolvane\n3 10 +1\n5 11 -1\n3 12 +1\n"},
      {"ABCD", [](sieve_options& options) { options.abcd = true; },
       {{3, 1, {10, 12, 20}}, {5, -1, {11}}},
       "tv_2.abcd", "ABCD 3*2^$a+1 [10] // Sieved to 997 with tolvane\n2\n8\nABCD 5*2^$a-1 [11]\n"},
  };
  return cases;
}

class sieve_formats : public files_fixture {};

TEST_F(sieve_formats, each_writer_writes_its_format_and_reads_back) {
  for (const format_case& test : format_cases()) {
    SCOPED_TRACE(test.label);
    reset_state();
    load(test.sequences);
    test.choose(options);
    save_sieve_files(run, 997);
    EXPECT_EQ(dir_.read(test.file), test.content);

    reset_state();
    const std::string path = test.file;
    ASSERT_TRUE(read_sieve_file(context, path.c_str()));
    EXPECT_EQ(table(), test.sequences);
    EXPECT_EQ(options.pmin, 997u);
    EXPECT_EQ(base_b, 2u);
  }
}

// The prime a file was sieved to may be any 64-bit one: the same files with
// the largest prime below 2^64, and 2^64 - 1 itself, in place of 997.
TEST_F(sieve_formats, each_writer_carries_a_pmin_up_to_2_64_minus_1) {
  for (const uint64_t pmin : {18446744073709551557ull, 18446744073709551615ull}) {
    const std::string text = std::to_string(pmin);
    for (const format_case& test : format_cases()) {
      SCOPED_TRACE(std::string(test.label) + ", pmin " + text);
      reset_state();
      load(test.sequences);
      test.choose(options);
      save_sieve_files(run, pmin);
      std::string expected = test.content;
      expected.replace(expected.find("997"), 3, text);
      EXPECT_EQ(dir_.read(test.file), expected);

      reset_state();
      const std::string path = test.file;
      ASSERT_TRUE(read_sieve_file(context, path.c_str()));
      EXPECT_EQ(table(), test.sequences);
      EXPECT_EQ(options.pmin, pmin);
    }
  }
}

// A PRP file of one kind holds every sequence of that kind, and no file is
// written for a kind that has no sequence.
TEST_F(sieve_formats, prp_writes_one_file_per_kind_present) {
  load({{3, -1, {5, 9}}, {7, -1, {6}}, {1, 5, {3, 4}}});
  options.prp = true;
  save_sieve_files(run, 61);
  EXPECT_EQ(dir_.read("t17_b2.prp"), "61:M:1:2:258\n3 5\n7 6\n3 9\n");
  EXPECT_EQ(dir_.read("t19_b2.prp"), "61:P:1:2:32769\n5 3\n5 4\n");
  EXPECT_FALSE(dir_.exists("t16_b2.prp"));
  EXPECT_FALSE(dir_.exists("t20_b2.prp"));
}

// A sequence whose subsequences are all gone still has its record: the
// native file keeps its bare header, the ABCD file leaves it out (a header
// cannot end without its first term), and the comment with p moves to the
// first header that is written.
TEST_F(sieve_formats, sequence_without_terms) {
  load({{1, 1, {2, 4}}, {3, 1, {6, 7}}, {5, -1, {8}}});
  std::erase_if(subsequence_table, [](const subsequence& s) { return s.seq == 0; });
  options.output = default_output_name;
  options.abcd = true;
  testing::internal::CaptureStdout();
  save_sieve_files(run, 101);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dir_.read("tolvane.out"), "pmin=101\n2^n+1\n3*2^n+1\n6\n7\n5*2^n-1\n8\n");
  EXPECT_EQ(dir_.read("tv_2.abcd"), "ABCD 3*2^$a+1 [6] // Sieved to 101 with tolvane\n1\nABCD 5*2^$a-1 [8]\n");
  EXPECT_NE(out.find("Wrote 3 terms for 3 sequences to tolvane format file `tolvane.out'."), std::string::npos);
  EXPECT_NE(out.find("Wrote 3 terms for 2 sequences to ABCD format file `tv_2.abcd'."), std::string::npos);

  reset_state();
  ASSERT_TRUE(read_sieve_file(context, "tv_2.abcd"));
  EXPECT_EQ(table(), (std::vector<listed_sequence>{{3, 1, {6, 7}}, {5, -1, {8}}}));
  reset_state();
  ASSERT_TRUE(read_sieve_file(context, "tolvane.out"));
  EXPECT_EQ(table(), (std::vector<listed_sequence>{{1, 1, {}}, {3, 1, {6, 7}}, {5, -1, {8}}}));
  EXPECT_EQ(sequence_table[0].state, SEQ_NEW);
}

// One summary line at the default verbosity for many NewPGen files, one
// line per file at verbosity 2 or when there is only one file.
TEST_F(sieve_formats, newpgen_messages_follow_verbosity) {
  struct message_case {
    int verbosity;
    std::vector<listed_sequence> sequences;
    std::vector<std::string> lines;
  };
  const std::vector<message_case> cases = {
      {1, {{3, 1, {1, 2}}, {3, -1, {4}}, {1, 3, {5, 6}}},
       {"Wrote 5 terms for 3 sequences to NewPGen format files t*_b2_k*.npg."}},
      {2, {{3, 1, {1, 2}}, {3, -1, {4}}},
       {"Wrote 1 term for sequence 3*2^n-1 to NewPGen format file `t17_b2_k3.npg'.",
        "Wrote 2 terms for sequence 3*2^n+1 to NewPGen format file `t16_b2_k3.npg'."}},
      {1, {{3, 1, {1}}}, {"Wrote 1 term for sequence 3*2^n+1 to NewPGen format file `t16_b2_k3.npg'."}},
      {0, {{3, 1, {1}}, {3, -1, {4}}}, {}},
  };
  for (const message_case& test : cases) {
    SCOPED_TRACE(test.verbosity);
    reset_state();
    load(test.sequences);
    options.newpgen = true;
    options.verbosity = test.verbosity;
    testing::internal::CaptureStdout();
    save_sieve_files(run, 11);
    std::string expected;
    for (const std::string& line : test.lines) expected += line + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  }
}

// A save with --checkpoint and without --factors writes the sieve files and
// deletes the checkpoint; with --factors the checkpoint is the only file.
TEST_F(sieve_formats, checkpoint_saves_by_options) {
  struct save_case {
    bool checkpoint, factors;
    bool sieve_file, checkpoint_left;
  };
  const std::vector<save_case> cases = {
      {false, false, true, false},
      {true, false, true, false},
      {true, true, false, true},
  };
  for (const save_case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.checkpoint << test.factors);
    reset_state();
    std::remove("tolvane.out");
    std::remove("checkpoint.txt");
    load({{3, 1, {4, 8}}});
    options.checkpoint = test.checkpoint;
    options.factors = test.factors;
    if (!(test.checkpoint && test.factors)) options.output = default_output_name;
    save_progress(run, 433);
    EXPECT_EQ(dir_.exists("tolvane.out"), test.sieve_file);
    EXPECT_EQ(dir_.read("checkpoint.txt"), test.checkpoint_left ? "pmin=433\n" : "");
    EXPECT_EQ(dir_.exists("checkpoint.txt"), test.checkpoint_left);
  }
}

// A checkpoint left without --checkpoint is neither read nor deleted.
TEST_F(sieve_formats, sieve_file_leaves_foreign_checkpoint) {
  dir_.write("checkpoint.txt", "pmin=9\n");
  load({{3, 1, {4}}});
  options.output = default_output_name;
  save_sieve_files(run, 50);
  EXPECT_EQ(dir_.read("checkpoint.txt"), "pmin=9\n");
}

// A file whose commit fails (here: its name links to /dev/full, so the data
// is lost at the flush) keeps its warning, gets no summary, and is what the
// save reports as not written.
TEST_F(sieve_formats, each_writer_summarises_only_a_committed_file) {
  for (const format_case& test : format_cases()) {
    SCOPED_TRACE(test.label);
    reset_state();
    load(test.sequences);
    test.choose(options);
    std::filesystem::create_symlink("/dev/full", dir_.file(test.file));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const save_outcome saved = save_sieve_files(run, 997);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err,
              std::string("WARNING: Problem closing file `") + test.file + "': No space left on device.\n");
    EXPECT_EQ(saved.unsaved, std::vector<std::string>{test.file});
    std::filesystem::remove(dir_.file(test.file));
  }
}

// One file of a save failing leaves the others written and summarised, a
// total over several files unprinted, and a checkpoint in place, since the
// save did not supersede it; once all files are in place it goes.
TEST_F(sieve_formats, partly_failed_save) {
  struct partial_case {
    const char* label;
    std::function<void(sieve_options&)> choose;
    std::vector<listed_sequence> sequences;
    const char* failing;
    const char* written;
    std::string out;
  };
  const std::vector<partial_case> cases = {
      {"native written, ABC lost", [](sieve_options& options) { options.output = default_output_name; options.pfgw = true; },
       {{3, 1, {4, 8}}}, "tv_2.pfgw", "tolvane.out",
       "Wrote 2 terms for 1 sequence to tolvane format file `tolvane.out'.\n"},
      {"one NewPGen file of two lost", [](sieve_options& options) { options.newpgen = true; },
       {{3, 1, {4, 8}}, {3, -1, {6}}}, "t16_b2_k3.npg", "t17_b2_k3.npg", ""},
      {"one PRP file of two lost", [](sieve_options& options) { options.prp = true; },
       {{3, 1, {4, 8}}, {3, -1, {6}}}, "t17_b2.prp", "t16_b2.prp",
       "Wrote 2 terms for 1 sequence to PRP format file `t16_b2.prp'.\n"},
  };
  for (const partial_case& test : cases) {
    SCOPED_TRACE(test.label);
    reset_state();
    load(test.sequences);
    test.choose(options);
    options.checkpoint = true;
    dir_.write("checkpoint.txt", "pmin=9\n");
    std::filesystem::create_symlink("/dev/full", dir_.file(test.failing));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const save_outcome saved = save_progress(run, 433);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), test.out);
    EXPECT_EQ(saved.unsaved, std::vector<std::string>{test.failing});
    EXPECT_TRUE(dir_.exists(test.written));
    EXPECT_EQ(dir_.read("checkpoint.txt"), "pmin=9\n");

    std::filesystem::remove(dir_.file(test.failing));
    options.verbosity = 0;
    EXPECT_TRUE(save_progress(run, 433).succeeded());
    EXPECT_TRUE(dir_.exists(test.failing));
    EXPECT_FALSE(dir_.exists("checkpoint.txt"));
    std::filesystem::remove(dir_.file(test.failing));
    std::filesystem::remove(dir_.file(test.written));
  }
}

// With -C -f the checkpoint is the whole save, and so what fails it.
TEST_F(sieve_formats, failed_checkpoint_is_the_failed_save) {
  load({{3, 1, {4}}});
  options.checkpoint = true;
  options.factors = true;
  std::filesystem::create_symlink("/dev/full", dir_.file("checkpoint.txt"));
  testing::internal::CaptureStderr();
  const save_outcome saved = save_progress(run, 433);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: Problem closing file `checkpoint.txt': No space left on device.\n");
  EXPECT_EQ(saved.unsaved, std::vector<std::string>{"checkpoint.txt"});
}

TEST(newpgen_kinds, type_index_from_c) {
  const std::vector<std::pair<int64_t, int>> cases = {
      {1, 0}, {-1, 1}, {2, 2}, {INT64_MAX, 2}, {-2, 3}, {0, 3}, {INT64_MIN, 3}};
  for (auto [c, kind] : cases) EXPECT_EQ(newpgen_type_index(c), kind) << c;
}

}  // namespace
