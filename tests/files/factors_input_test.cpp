// Factors files as input: the line format read back strictly, and factors
// files among a run's operands, verified and applied before it sieves, in
// any order beside the sieve file; a resumed -C -f run then counts and
// writes what a straight run does.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "files/factors_input.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;

TEST(factor_line_format, reads_the_lines_a_run_writes_and_nothing_looser) {
  struct line_case {
    const char* text;
    bool valid;
    factor_line expected;
  };
  const line_case cases[] = {
      {"3 | 5*2^3+1\n", true, {3, 5, 2, 3, 1}},
      {"7 | 2^6-1", true, {7, 1, 2, 6, -1}},
      {"7 | 1*2^6-1\r\n", true, {7, 1, 2, 6, -1}},
      {"18446744073709551557 | 18446744073709551615*4294967295^4294967294-9223372036854775808 \n", true,
       {18446744073709551557ull, 18446744073709551615ull, 4294967295u, 4294967294u, INT64_MIN}},
      {"18446744073709551616 | 5*2^3+1", false, {}},
      {"3 | 5*2^4294967295+1", false, {}},
      {"3 | 5*2^3+9223372036854775808", false, {}},
      {"3 | 5*4294967296^3+1", false, {}},
      {"3 |5*2^3+1", false, {}},
      {"3  | 5*2^3+1", false, {}},
      {"3 | +5*2^3+1", false, {}},
      {"3 | 5*2^3 +1", false, {}},
      {"3 | 5*2^3", false, {}},
      {"3 | 5*2^3+", false, {}},
      {"3 | 5*2^3+1 (duplicate)", false, {}},
      {"-3 | 5*2^3+1", false, {}},
      {"3 | 5*2^n+1", false, {}},
      {"pmin=3", false, {}},
  };
  for (const line_case& c : cases) {
    factor_line line;
    ASSERT_EQ(parse_factor_line(c.text, line), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(line.p, c.expected.p) << c.text;
    EXPECT_EQ(line.k, c.expected.k) << c.text;
    EXPECT_EQ(line.b, c.expected.b) << c.text;
    EXPECT_EQ(line.n, c.expected.n) << c.text;
    EXPECT_EQ(line.c, c.expected.c) << c.text;
  }
}

constexpr const char* sieve_end = "3000000";

class factors_operands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "-n", "1", "-N", "20000", "-P", "1000", "-o", "sieve.txt",
                                      "1001*2^n+1", "1003*2^n-1", "1005*2^n+1"})
                  .exit_status,
              0);
    straight.write("sieve.txt", dir.read("sieve.txt"));
    straight_run = test_support::run(straight, {"-Z", "-m", "0", "-P", sieve_end, "-o", "out.txt", "sieve.txt"});
    ASSERT_EQ(straight_run.exit_status, 0);
  }

  // "Sieving ... eliminated X terms, Y remain." of a run's output: Y.
  static std::string remain(const std::string& out) {
    const size_t at = out.rfind(" remain.");
    const size_t from = out.rfind(", ", at);
    return at == std::string::npos || from == std::string::npos ? "" : out.substr(from + 2, at - from - 2);
  }

  temp_dir dir;
  temp_dir straight;
  run_result straight_run;
};

// A -C -f run stopped by SIGTERM and resumed with its factors file beside
// the sieve (before it, too) ends with the straight run's count and file.
TEST_F(factors_operands, a_resumed_checkpoint_run_applies_its_factors_file) {
  const int pid = test_support::start(dir, {"-Z", "-C", "-f", "-m", "0", "-P", "100000000000", "sieve.txt"});
  ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, pid));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  ASSERT_EQ(test_support::wait(dir, pid).signal, SIGTERM);
  ASSERT_TRUE(dir.exists("checkpoint.txt"));
  const std::string filed = dir.read("tvfactors.txt");
  ASSERT_FALSE(filed.empty());

  // A fast machine may have passed sieve_end before the stop: the resumed
  // run then ends at the checkpoint's p (one above its -P is refused), and
  // so does the straight run it is compared with.
  const std::string checkpoint = dir.read("checkpoint.txt");
  const uint64_t stopped_at = std::stoull(checkpoint.substr(checkpoint.find('=') + 1));
  std::string end = sieve_end;
  run_result reference = straight_run;
  if (stopped_at > std::stoull(sieve_end)) {
    end = std::to_string(stopped_at);
    reference = test_support::run(straight, {"-Z", "-m", "0", "-P", end, "-o", "out.txt", "sieve.txt"});
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
  }
  const run_result resumed =
      test_support::run(dir, {"-Z", "-C", "-f", "-m", "0", "-P", end, "-o", "out.txt", "tvfactors.txt", "sieve.txt"});
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("Removed "), std::string::npos) << resumed.out;
  EXPECT_EQ(remain(resumed.out), remain(reference.out)) << resumed.out;
  EXPECT_EQ(dir.read("out.txt"), straight.read("out.txt"));
}

// Lines whose terms have gone already are counted, not refused; a false
// line is refused with its file and line, before anything is written.
TEST_F(factors_operands, gone_terms_are_skipped_and_false_lines_refused) {
  const run_result filing =
      test_support::run(straight, {"-q", "-Z", "-f", "-m", "0", "-P", sieve_end, "-o", "again.txt", "sieve.txt"});
  ASSERT_EQ(filing.exit_status, 0);
  dir.write("factors.txt", straight.read("tvfactors.txt"));
  dir.write("out.txt", straight.read("out.txt"));
  const run_result applied = test_support::run(dir, {"-Z", "-P", sieve_end, "-o", "next.txt", "out.txt", "factors.txt"});
  ASSERT_EQ(applied.exit_status, 0) << applied.err;
  EXPECT_NE(applied.out.find("Removed 0 terms named by factors files ("), std::string::npos) << applied.out;
  EXPECT_EQ(remain(applied.out), remain(straight_run.out));

  const std::string with_false = straight.read("tvfactors.txt") + "1009 | 1001*2^5+1\n";
  dir.write("false.txt", with_false);
  const int line = static_cast<int>(std::count(with_false.begin(), with_false.end(), '\n'));
  const run_result refused = test_support::run(dir, {"-Z", "-P", sieve_end, "-o", "next2.txt", "out.txt", "false.txt"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("ERROR: Line " + std::to_string(line) +
                             " of factors file `false.txt': 1009 does not divide 1001*2^5+1."),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(dir.exists("next2.txt"));
}

}  // namespace
