// The checkpoint through the binary: it names the sieve it belongs to, and a
// run refuses one of another sieve (naming both) or one above its -P; a
// -C -f run that completes its range keeps a checkpoint that says so, from
// which the same command has nothing to do and a larger -P goes on; a run
// resumed from a record older than its factors file appends no line twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/checkpoint_state.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::banner;
using test_support::checkpoint_state;
using test_support::run;
using test_support::run_result;
using test_support::temp_dir;
using test_support::with;


std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> repeated_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> repeated;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == lines[i - 1]) repeated.push_back(lines[i]);
  return repeated;
}

const std::vector<std::string> campaign = {"-Z", "-C", "-f", "-m", "3", "-n", "1", "-N", "1000"};
const char* const sieve_a = "3*2^n+1";
// The identity of campaign's sieve of 3*2^n+1, as its checkpoint names it.
const char* const identity_a = "1 sequence, 1000 terms, 1 <= n <= 1000, new, sieve=ca5557b1e10c0bbc";

// A run of another sieve refuses the checkpoint, naming both sieves, and
// leaves the checkpoint and the factors file as they were.
TEST(checkpoint_runs, a_checkpoint_of_another_sieve_is_refused) {
  struct other_case {
    const char* label;
    std::vector<std::string> args;  // after -P
    const char* identity;
    const char* read;  // what reading the operands printed
  };
  const std::vector<other_case> cases = {
      {"another sequence", {"5*2^n+1"}, "1 sequence, 1000 terms, 1 <= n <= 1000, new, sieve=a267344642b621e6", ""},
      {"another n range", {"-N", "2000", sieve_a}, "1 sequence, 2000 terms, 1 <= n <= 2000, new, sieve=cd88c0af934dcd38",
       ""},
      {"a sequence more", {sieve_a, "5*2^n+1"}, "2 sequences, 2000 terms, 1 <= n <= 1000, new, sieve=122e1c4ddb6185a1",
       ""},
      // A sieve file of the same terms may have been sieved otherwise.
      {"the same terms read from a file", {"in.txt"},
       "1 sequence, 1000 terms, 1 <= n <= 1000, read at pmin=3, sieve=8aa8e9aa3125a1c7",
       "Read 1000 terms for 1 sequence from tolvane format file `in.txt'.\n"},
  };
  temp_dir first;
  ASSERT_EQ(run(first, with(campaign, {"-P", "2000", sieve_a})).exit_status, 0);
  const std::string checkpoint = first.read("checkpoint.txt");
  const std::string factors = first.read("tvfactors.txt");
  std::string listed = "pmin=3\n3*2^n+1\n";
  for (int n = 1; n <= 1000; ++n) listed += std::to_string(n) + "\n";
  for (const other_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    dir.write("checkpoint.txt", checkpoint);
    dir.write("tvfactors.txt", factors);
    dir.write("in.txt", listed);
    const run_result r = run(dir, with(with(campaign, {"-P", "3000"}), test.args));
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, banner + test.read);
    EXPECT_EQ(r.err, std::string("ERROR: Checkpoint `checkpoint.txt' belongs to another sieve (") + identity_a +
                         "), not to this run's (" + test.identity +
                         ").\nERROR: Run that sieve with it, or give this run a checkpoint of its own with "
                         "--checkpoint-file.\n");
    EXPECT_EQ(dir.read("checkpoint.txt"), checkpoint);
    EXPECT_EQ(dir.read("tvfactors.txt"), factors);
  }
}

// The same command again has nothing to do; a larger -P goes on from the
// checkpoint; a smaller one is refused. A factors file among the operands
// is no other sieve.
TEST(checkpoint_runs, a_completed_campaign_is_complete_and_goes_on_with_a_larger_pmax) {
  temp_dir dir;
  const run_result first = run(dir, with(campaign, {"-P", "2000", sieve_a}));
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(checkpoint_state(dir.read("checkpoint.txt")), "pmin=2000 complete");
  EXPECT_FALSE(dir.exists("tolvane.out"));
  const std::string factors = dir.read("tvfactors.txt");
  const std::string checkpoint = dir.read("checkpoint.txt");
  ASSERT_FALSE(factors.empty());

  for (const bool factors_operand : {false, true}) {
    SCOPED_TRACE(factors_operand ? "with the factors file" : "alone");
    std::vector<std::string> again = with(campaign, {"-P", "2000", sieve_a});
    if (factors_operand) again.push_back("tvfactors.txt");
    const run_result r = run(dir, again);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, banner + (factors_operand ? "Read 812 factors from factors file `tvfactors.txt'.\n" : "") +
                         "Checkpoint `checkpoint.txt' says the sieve is complete to p=2000; nothing to do.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("tvfactors.txt"), factors);
    EXPECT_EQ(dir.read("checkpoint.txt"), checkpoint);
  }

  const run_result below = run(dir, with(campaign, {"-P", "1500", sieve_a}));
  EXPECT_EQ(below.exit_status, 1);
  EXPECT_EQ(below.out, banner);
  EXPECT_EQ(below.err, "ERROR: Checkpoint pmin=2000 in `checkpoint.txt' is above --pmax 1500.\n");
  EXPECT_EQ(dir.read("tvfactors.txt"), factors);

  const run_result on = run(dir, with(campaign, {"-P", "3000", sieve_a, "tvfactors.txt"}));
  ASSERT_EQ(on.exit_status, 0) << on.err;
  EXPECT_EQ(on.err, "");
  EXPECT_NE(on.out.find("Resuming from checkpoint pmin=2000 in `checkpoint.txt'.\n"), std::string::npos) << on.out;
  EXPECT_EQ(checkpoint_state(dir.read("checkpoint.txt")), "pmin=3000 complete");
  const std::string more = dir.read("tvfactors.txt");
  ASSERT_EQ(more.compare(0, factors.size(), factors), 0) << "factors are appended";
  const std::vector<std::string> appended = lines_of(more.substr(factors.size()));
  EXPECT_FALSE(appended.empty());
  for (const std::string& line : appended) EXPECT_GE(std::stoull(line), 2000u) << line;

  // The factors of one straight run to 3000, found again by no line twice.
  temp_dir straight;
  ASSERT_EQ(run(straight, with(campaign, {"-P", "3000", sieve_a})).exit_status, 0);
  EXPECT_EQ(more, straight.read("tvfactors.txt"));
}

// -C alone keeps the sieve file as the record: at the end it is written and
// the checkpoint is gone.
TEST(checkpoint_runs, checkpoint_alone_leaves_the_sieve_file_as_the_record) {
  temp_dir dir;
  const run_result r = run(dir, {"-Z", "-C", "-n", "1", "-N", "1000", "-P", "2000", sieve_a});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_FALSE(dir.exists("checkpoint.txt"));
  EXPECT_EQ(dir.read("tolvane.out").substr(0, 10), "pmin=2000\n");
}

// A run killed after it filed factors and before it saved leaves a record
// older than its factors file; the resumed run sieves those primes again and
// must not file their factors twice: it finds the very factors the killed
// run filed, and the factors file stays as it was. The kill is stood in for
// by putting the older record back.
TEST(checkpoint_runs, a_resumed_run_files_no_factor_twice) {
  struct record_case {
    const char* label;
    std::vector<std::string> args;  // without -P and the operand
    const char* record;             // the file the run resumes from
    std::vector<std::string> resume;  // the operands of the resume
    // With -C -f and no factors file among the operands the resumed run
    // sieves every term again, and files new factors of terms gone before.
    bool as_straight;
  };
  const std::vector<record_case> cases = {
      {"sieve file", {"-Z", "-f", "-m", "3", "-n", "1", "-N", "1000"}, "tolvane.out", {"tolvane.out"}, true},
      {"checkpoint", campaign, "checkpoint.txt", {sieve_a}, false},
  };
  for (const record_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir straight;
    ASSERT_EQ(run(straight, with(test.args, {"-P", "100000", sieve_a})).exit_status, 0);

    temp_dir dir;
    ASSERT_EQ(run(dir, with(test.args, {"-P", "20000", sieve_a})).exit_status, 0);
    const std::string older = dir.read(test.record);
    const run_result on = run(dir, with(with(test.args, {"-P", "100000"}), test.resume));
    ASSERT_EQ(on.exit_status, 0) << on.err;
    const std::string filed = dir.read("tvfactors.txt");
    if (test.as_straight) {
      ASSERT_EQ(filed, straight.read("tvfactors.txt"));
    }
    dir.write(test.record, older);
    const run_result resumed = run(dir, with(with(test.args, {"-P", "100000"}), test.resume));
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_EQ(repeated_lines(dir.read("tvfactors.txt")), std::vector<std::string>{});
    EXPECT_EQ(dir.read("tvfactors.txt"), filed);
  }
}

}  // namespace
