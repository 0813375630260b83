// Whole runs through the binary: which files a run reads and leaves, the
// resume from sieve files and the checkpoint, and output failures that are
// only warnings.
#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const small_sieve = "pmin=500\n3*2^n+1\n12\n18\n30\n";

TEST(sieve_runs, checkpoint_above_the_sieve_file_wins_and_is_deleted_at_the_end) {
  temp_dir dir;
  dir.write("in.out", small_sieve);
  dir.write("checkpoint.txt", "pmin=700\n");
  const auto result = run(dir, {"-C", "-P", "1000", "-o", "in.out", "in.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "Resuming from checkpoint pmin=700 in `checkpoint.txt'.\n"));
  EXPECT_TRUE(contains(result.out, "700 <= p <= 1000"));
  EXPECT_FALSE(dir.exists("checkpoint.txt"));
  EXPECT_EQ(dir.read("in.out").substr(0, 10), "pmin=1000\n");
}

TEST(sieve_runs, command_line_pmin_wins_over_a_file_with_a_warning) {
  temp_dir dir;
  dir.write("in.out", small_sieve);
  const auto result = run(dir, {"-p", "100", "-P", "1000", "in.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "WARNING: --pmin 100 overrides pmin=500 from `in.out'.\n");
  EXPECT_TRUE(contains(result.out, "100 <= p <= 1000"));
}

// With --checkpoint and --factors and no output option, a completed run
// keeps its record in the factors file alone.
TEST(sieve_runs, checkpoint_and_factors_leave_no_sieve_file) {
  temp_dir dir;
  dir.write("in.out", small_sieve);
  const auto result = run(dir, {"-C", "-f", "-P", "1000", "in.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(dir.exists("tolvane.out"));
  EXPECT_FALSE(dir.exists("checkpoint.txt"));
  EXPECT_EQ(dir.read("in.out"), small_sieve);
}

TEST(sieve_runs, newpgen_alone_writes_no_native_file) {
  temp_dir dir;
  const auto result = run(dir, {"-g", "-n", "1", "-N", "40", "-P", "1000", "3*2^n+1"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(dir.exists("tolvane.out"));
  EXPECT_EQ(dir.read("t16_b2_k3.npg").substr(0, 15), "1000:P:1:2:257\n");
}

// An output file that cannot be created is skipped with a warning; the
// other formats are still written and the run succeeds.
TEST(sieve_runs, unwritable_output_is_a_warning) {
  temp_dir dir;
  const auto result = run(dir, {"-w", "-o", "missing/x.out", "-n", "1", "-N", "40", "-P", "1000", "3*2^n+1"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "WARNING: Failed to open output file `missing/x.out'.\n");
  EXPECT_TRUE(dir.exists("tv_2.pfgw"));
}

}  // namespace
