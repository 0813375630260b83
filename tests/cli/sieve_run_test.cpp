// The sieve driver through the real binary: one whole run, the prime range it
// settles (defaults, the 2^64 - 1 bound and its overflow), which phases run and
// when the survivors are split again, and the final files after the last
// prime emptied a sequence.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/oracle.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(sieve_run, one_run_of_1396_5n_minus_1) {
  temp_dir dir;
  const auto r = run(dir, {"-Z", "-n", "1000", "-N", "100000", "-P", "1e7", "1396*5^n-1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string text = dir.read("tolvane.out");
  ASSERT_EQ(text.rfind("pmin=10000000\n1396*5^n-1\n", 0), 0u) << text.substr(0, 200);
  const oracle::native_sieve out = oracle::parse_native_file(text);
  ASSERT_TRUE(out.valid);
  ASSERT_EQ(out.terms.size(), 1u);
  const std::vector<uint32_t>& n = out.terms.begin()->second;
  ASSERT_FALSE(n.empty());
  EXPECT_GE(n.front(), 1000u);
  EXPECT_LE(n.back(), 100000u);
  EXPECT_TRUE(std::is_sorted(n.begin(), n.end()));
  EXPECT_EQ(std::adjacent_find(n.begin(), n.end()), n.end());

  // The oracle for the first 200 exponents (all of them would take minutes).
  oracle::sequence_terms s{1396, -1, {}};
  for (uint32_t e = 1000; e < 1200; ++e) s.n.push_back(e);
  const auto expected = oracle::sieve(5, {s}, 3, 10000000);
  std::vector<uint32_t> want, got;
  for (const oracle::term_outcome& t : expected[0]) {
    if (!t.removed()) want.push_back(t.n);
  }
  for (uint32_t e : n) {
    if (e < 1200) got.push_back(e);
  }
  EXPECT_EQ(got, want);

  // Every printed factor divides its term; below 1200 it is the least one.
  std::istringstream lines(r.out);
  std::string line;
  size_t printed = 0;
  while (std::getline(lines, line)) {
    const size_t bar = line.find(" | ");
    if (bar == std::string::npos) continue;
    const uint64_t p = std::stoull(line.substr(0, bar));
    oracle::printed_term t;
    ASSERT_TRUE(oracle::parse_term(line.substr(bar + 3), t)) << line;
    EXPECT_TRUE(oracle::divides(t.k, t.b, t.n, t.c, p)) << line;
    EXPECT_GE(p, 100000u) << line;
    if (t.n < 1200) {
      EXPECT_EQ(p, expected[0][t.n - 1000].least_factor) << line;
    }
    ++printed;
  }
  EXPECT_GT(printed, 0u);

  const std::string log = dir.read("tolvane.log");
  EXPECT_TRUE(contains(log, "tolvane started: 1000 <= n <= 100000, 3 <= p <= 10000000\n")) << log;
  EXPECT_TRUE(contains(log, "tolvane stopped: at p=10000000 because --pmax was reached.\n")) << log;
}

// The prime range reaches 2^64 - 1: a larger -P or -p is out of range for
// the number parser, and a default pmax that would pass 2^64 stops at 2^64 - 1
// (here one prime, the largest below 2^64, is sieved).
TEST(sieve_run, prime_range_up_to_2_64_minus_1) {
  const std::pair<std::string, std::string> refused[] = {
      {"-P", "ERROR: -P 18446744073709551616: argument is out of range.\n"},
      {"-p", "ERROR: --pmin 18446744073709551616: argument is out of range.\n"},
  };
  for (const auto& [option, error] : refused) {
    temp_dir dir;
    const auto r = run(dir, {"-Z", "-n", "1", "-N", "100", "2^n+1", option, "18446744073709551616"});
    EXPECT_EQ(r.exit_status, 1) << option;
    EXPECT_EQ(r.err, error);
    EXPECT_FALSE(dir.exists("tolvane.out"));
  }
  temp_dir dir;
  const auto r = run(dir, {"-Z", "-n", "1", "-N", "100", "2^n+1", "-p", "18446744073709551557"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string log = dir.read("tolvane.log");
  EXPECT_TRUE(contains(log, "started: 1 <= n <= 100, 18446744073709551557 <= p <= 18446744073709551615\n")) << log;
  EXPECT_TRUE(contains(log, "stopped: at p=18446744073709551615 because --pmax was reached.\n")) << log;
  EXPECT_EQ(dir.read("tolvane.out").rfind("pmin=18446744073709551615\n2^n+1\n1\n2\n", 0), 0u);
}

// Starts a run that would last for hours, waits for its started line and
// stops it with SIGINT.
std::string started_line(const std::vector<std::string>& args) {
  temp_dir dir;
  const int pid = test_support::start(dir, args);
  std::string log;
  for (int i = 0; i < 3000 && !contains(log, "started:"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = dir.read("tolvane.log");
  }
  kill(pid, SIGINT);
  const auto r = test_support::wait(dir, pid);
  EXPECT_EQ(r.signal, SIGINT) << r.err;
  const size_t at = log.find("started:");
  return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
}

TEST(sieve_run, default_pmax_is_pmin_plus_4e12) {
  const std::string base = "started: 1 <= n <= 100, ";
  EXPECT_EQ(started_line({"-Z", "-n", "1", "-N", "100", "2^n+1"}), base + "3 <= p <= 4000000000003");
  EXPECT_EQ(started_line({"-Z", "-n", "1", "-N", "100", "-P", "0", "-p", "1e6", "2^n+1"}),
            base + "1000000 <= p <= 4000001000000");
  EXPECT_EQ(started_line({"-Z", "-n", "1", "-N", "100", "-p", "2247799813685119", "2^n+1"}),
            base + "2247799813685119 <= p <= 2251799813685119");
}

TEST(sieve_run, pmax_2_sieves_nothing) {
  temp_dir dir;
  const auto r = run(dir, {"-Z", "-n", "5", "-N", "7", "-P", "2", "2^n+1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir.read("tolvane.out"), "pmin=2\n2^n+1\n5\n6\n7\n");
  EXPECT_TRUE(contains(dir.read("tolvane.log"), "started: 5 <= n <= 7, 3 <= p <= 2\n"));
  EXPECT_TRUE(contains(dir.read("tolvane.log"), "stopped: at p=2 because --pmax was reached.\n"));
}

// 2^n+1 has the small-prime limit 257.
TEST(sieve_run, phases_and_resplit_follow_the_range) {
  struct phase_case {
    std::vector<std::string> range;
    bool small_phase;
    const char* big_phase;  // start message, or nullptr
    bool split;  // -F 6 re-splits only when next < pmax
  };
  const phase_case cases[] = {
      {{"-P", "1000"}, true, "Beginning 64 bit sieve at p=258.", true},
      {{"-P", "257"}, true, nullptr, false},
      {{"-P", "200"}, true, nullptr, false},
      {{"-P", "258"}, true, "Beginning 64 bit sieve at p=258.", false},
      {{"-P", "259"}, true, "Beginning 64 bit sieve at p=258.", true},
      {{"-p", "257", "-P", "300"}, true, "Beginning 64 bit sieve at p=258.", true},
      {{"-p", "258", "-P", "1000"}, false, "Beginning 64 bit sieve at p=258.", false},
      {{"-p", "300", "-P", "1000"}, false, "Beginning 64 bit sieve at p=300.", false},
  };
  for (const phase_case& t : cases) {
    std::vector<std::string> args = {"-Z", "-v", "-F", "6", "-n", "0", "-N", "99", "-m", "0", "2^n+1"};
    args.insert(args.end(), t.range.begin(), t.range.end());
    SCOPED_TRACE(testing::PrintToString(args));
    temp_dir dir;
    const auto r = run(dir, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string small = "Beginning small sieve at p=" + std::string(t.range[0] == "-p" ? t.range[1] : "3") + ".";
    EXPECT_EQ(contains(r.out, small), t.small_phase) << r.out;
    if (t.big_phase) {
      EXPECT_TRUE(contains(r.out, t.big_phase)) << r.out;
    } else {
      EXPECT_FALSE(contains(r.out, "Beginning 64 bit sieve")) << r.out;
    }
    EXPECT_EQ(contains(r.out, "Split 1 base 2 sequence into "), t.split) << r.out;
  }
}

// The 64-bit phase changes to the exact arithmetic at 2^51 exactly, when
// its range reaches that far, also on workers.
TEST(sieve_run, exact_arithmetic_from_2_51) {
  const std::string switching = "Switching to exact 64 bit arithmetic at p=2251799813685248.";
  struct switch_case {
    const char *pmin, *pmax, *threads;
    const char* first;  // the start message of the 64-bit phase
    bool switches;
  };
  const switch_case cases[] = {
      {"2251799813680000", "2251799813685247", "1", "Beginning 64 bit sieve at p=2251799813680000.", false},
      {"2251799813680000", "2251799813685248", "1", "Beginning 64 bit sieve at p=2251799813680000.", true},
      {"2251799813680000", "2251799813690000", "4", "Beginning 64 bit sieve at p=2251799813680000.", true},
      {"2251799813685248", "2251799813690000", "1", "Beginning 64 bit sieve at p=2251799813685248.", false},
  };
  for (const switch_case& t : cases) {
    SCOPED_TRACE(std::string(t.pmin) + " " + t.pmax + " -t " + t.threads);
    temp_dir dir;
    const auto r = run(dir, {"-Z", "-v", "-n", "1", "-N", "99", "-p", t.pmin, "-P", t.pmax, "-t", t.threads, "2^n+1"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, t.first)) << r.out;
    EXPECT_EQ(contains(r.out, switching), t.switches) << r.out;
  }
}

// 66948*2^1+1 = 257 * 521 loses its only term to the last small prime; the
// other sequence keeps its term 2^1-1 = 1. Whether the run ends right there,
// re-splits, or sieves on, the final file must not hold the empty sequence,
// and must read back as an existing sieve.
TEST(sieve_run, sequence_emptied_by_the_last_prime_leaves_the_files) {
  const std::vector<std::vector<std::string>> cases = {
      {"-P", "257"},
      {"-P", "260"},  // no prime after the small phase
      {"-P", "1000"},
      {"-F", "2", "-P", "1000"},
  };
  for (const auto& extra : cases) {
    SCOPED_TRACE(testing::PrintToString(extra));
    temp_dir dir;
    std::vector<std::string> args = {"-Z", "-n", "1", "-N", "1", "-m", "0", "66948*2^n+1", "2^n-1"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run(dir, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "257 | 66948*2^1+1\n")) << r.out;
    const std::string pmax = extra.back();
    EXPECT_EQ(dir.read("tolvane.out"), "pmin=" + pmax + "\n2^n-1\n1\n");
    const auto again = run(dir, {"-Z", "-P", "2000", "tolvane.out"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
  }
}

}  // namespace
