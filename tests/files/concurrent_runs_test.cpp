// Two runs of the binary side by side in one directory: a second run that
// would write a file the first one writes ends at once, before it sieves or
// writes anything, and leaves the first run's files intact; runs that write
// different files both work.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/child_processes.hpp"
#include "support/log_lines.hpp"

namespace {

using test_support::banner;
using test_support::kill_on_failure;
using test_support::run_result;
using test_support::temp_dir;
using test_support::with;

// The first run aims at a pmax it would take hours to reach, so it is still
// running whatever the second one does; the second aims at a near end, so
// that it would finish soon if it were let run.
constexpr const char* sequence = "1001*2^n+1";
// The first run files every factor, so that its factors file fills at once.
const std::vector<std::string> first_range = {"-Z", "-m", "3", "-n", "1", "-N", "20000", "-P", "100000000000",
                                              sequence};
const std::vector<std::string> second_range = {"-Z", "-n", "1", "-N", "20000", "-P", "300000", sequence};

// The files of the runs, without the console files of the test.
std::set<std::string> names_in(const temp_dir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename();
    if (name.rfind("stdout-", 0) != 0 && name.rfind("stderr-", 0) != 0) names.insert(name);
  }
  return names;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every line a factor of the term it names, below the prime the run reached.
void expect_valid_factors(const std::string& text, uint64_t below) {
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n') << "last line unterminated";
  std::istringstream lines(text);
  std::string line;
  static const std::regex factor_line("(\\d+) \\| (.+)");
  while (std::getline(lines, line)) {
    std::smatch m;
    oracle::printed_term term;
    ASSERT_TRUE(std::regex_match(line, m, factor_line) && oracle::parse_term(m[2], term)) << line;
    const uint64_t p = std::stoull(m[1]);
    EXPECT_TRUE(oracle::divides(term.k, term.b, term.n, term.c, p)) << line;
    EXPECT_LT(p, below) << line;
  }
}

bool wait_for_content(const temp_dir& dir, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dir.read(name).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct concurrent_case {
  const char* name;
  std::vector<std::string> first;   // options of the long run
  std::vector<std::string> second;  // options of the run started beside it
  const char* shared;               // the file both would write, or null
  const char* first_sieve_file;     // the native file of the first run, or null
  bool first_factors;               // the first run writes the factors file
};

void PrintTo(const concurrent_case& test, std::ostream* os) { *os << test.name; }

class concurrent_runs : public ::testing::TestWithParam<concurrent_case> {};

TEST_P(concurrent_runs, a_second_run_is_refused_exactly_when_it_shares_a_file) {
  const concurrent_case& test = GetParam();
  temp_dir dir;
  const int first = test_support::start_tagged(dir, "first", with(test.first, first_range));
  kill_on_failure guard{first};
  ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, first));
  if (test.first_factors) {
    ASSERT_TRUE(wait_for_content(dir, "tvfactors.txt"));
  }
  const std::set<std::string> before = names_in(dir);
  const run_result second = test_support::wait_tagged(
      dir, "second", test_support::start_tagged(dir, "second", with(test.second, second_range)));
  const std::set<std::string> after = names_in(dir);
  const std::string log_between = dir.read("tolvane.log");

  kill(first, SIGTERM);
  const run_result first_result = test_support::wait_tagged(dir, "first", first);
  guard.pid = 0;
  EXPECT_EQ(first_result.signal, SIGTERM) << first_result.err;
  EXPECT_EQ(first_result.err, "");

  if (test.shared != nullptr) {
    const std::string shared = test.shared;
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.err, "ERROR: Another run holds file `" + shared + "' (lock file `" + shared + ".lock').\n");
    EXPECT_EQ(second.out, banner);
    EXPECT_EQ(count_of(log_between, "tolvane started:"), 1u) << "the second run never began sieving";
    for (const std::string& name : after) {
      if (before.count(name) == 0) {
        EXPECT_TRUE(name.size() > 5 && name.substr(name.size() - 5) == ".lock") << name;
      }
    }
  } else {
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(count_of(log_between, "tolvane stopped: at p=300000 because --pmax was reached.\n"), 1u);
    EXPECT_EQ(dir.read("b.out").substr(0, 12), "pmin=300000\n");
  }

  // The first run's files are its own, whole and right.
  const std::string log = dir.read("tolvane.log");
  const uint64_t p = test_support::stopping_prime(log, "SIGTERM was received");
  ASSERT_GT(p, 0u) << log;
  if (test.first_sieve_file != nullptr) {
    const oracle::native_sieve saved = oracle::parse_native_file(dir.read(test.first_sieve_file));
    EXPECT_TRUE(saved.valid);
    EXPECT_EQ(saved.pmin, p);
  }
  if (test.first_factors) expect_valid_factors(dir.read("tvfactors.txt"), p);
}

bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A lock file removed while its run holds it is made again at the run's
// next report (every second here). A second run started after that is
// refused; one started at once takes a new lock file first, and the first
// run then ends at its next report without saving. Never do both go on, and
// the factors file they share never holds a line twice. Whichever happens
// when the second run starts at once depends on which comes first; the
// first run's report was just made then, so the second nearly always wins.
TEST(removed_lock_file, only_one_run_goes_on_and_no_factor_is_filed_twice) {
  for (const bool second_after_remade : {true, false}) {
    SCOPED_TRACE(second_after_remade ? "second run after the lock file is made again" : "second run at once");
    temp_dir dir;
    const std::vector<std::string> first_args = with({"-r", "1", "-f", "-o", "a.out"}, first_range);
    const std::vector<std::string> second_args = with({"-r", "1", "-f", "-o", "b.out"}, first_range);
    const int first = test_support::start_tagged(dir, "first", first_args);
    kill_on_failure first_guard{first};
    ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, first));
    // A few reports in, the second run cannot catch up with the first one's
    // primes before the test ends it.
    ASSERT_TRUE(wait_until([&] { return count_of(dir.read("stdout-first.txt"), "\np=") >= 3; }));
    ASSERT_TRUE(std::filesystem::remove(dir.file("tvfactors.txt.lock")));
    if (second_after_remade) {
      ASSERT_TRUE(wait_until([&] { return dir.exists("tvfactors.txt.lock"); }));
    }
    const int second = test_support::start_tagged(dir, "second", second_args);
    kill_on_failure second_guard{second};

    const std::string made_again =
        "WARNING: Lock file `tvfactors.txt.lock' was removed during the run; it was made again.\n";
    bool first_went_on = true;
    if (!second_after_remade && test_support::ends_within(first, 20)) {
      // The second run took the lock; the first stopped, writing nothing.
      const run_result ended = test_support::wait_tagged(dir, "first", first);
      first_guard.pid = 0;
      first_went_on = false;
      EXPECT_EQ(ended.exit_status, 1);
      EXPECT_EQ(ended.err, "ERROR: Another run took file `tvfactors.txt' after its lock file `tvfactors.txt.lock' "
                           "was removed.\n"
                           "ERROR: This run ends without saving; what it sieved since its last save is lost.\n");
      EXPECT_FALSE(dir.exists("a.out"));
      ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, second));
      EXPECT_FALSE(test_support::ends_within(second, 1)) << "the second run goes on";
      kill(second, SIGTERM);
      const run_result second_end = test_support::wait_tagged(dir, "second", second);
      second_guard.pid = 0;
      EXPECT_EQ(second_end.signal, SIGTERM) << second_end.err;
      EXPECT_EQ(second_end.err, "");
    } else {
      // The first run made its lock file again: the second is refused.
      ASSERT_TRUE(test_support::ends_within(second, 20)) << "both runs go on";
      const run_result refused = test_support::wait_tagged(dir, "second", second);
      second_guard.pid = 0;
      EXPECT_EQ(refused.exit_status, 1);
      EXPECT_EQ(refused.err, "ERROR: Another run holds file `tvfactors.txt' (lock file `tvfactors.txt.lock').\n");
      EXPECT_FALSE(test_support::ends_within(first, 1)) << "the first run goes on";
    }
    if (first_went_on) {
      kill(first, SIGTERM);
      const run_result ended = test_support::wait_tagged(dir, "first", first);
      first_guard.pid = 0;
      EXPECT_EQ(ended.signal, SIGTERM) << ended.err;
      EXPECT_EQ(ended.err, made_again);
    }

    const std::string factors = dir.read("tvfactors.txt");
    expect_valid_factors(factors, UINT64_MAX);
    std::istringstream lines(factors);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(seen.insert(line).second) << "filed twice: " << line;
    EXPECT_FALSE(dir.exists("tvfactors.txt.lock"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    one_directory, concurrent_runs,
    ::testing::Values(
        concurrent_case{"same_default_output_and_factors", {"-f"}, {"-f"}, "tolvane.out", "tolvane.out", true},
        concurrent_case{"same_factors_file", {"-f", "-o", "a.out"}, {"-f", "-o", "b.out"}, "tvfactors.txt", "a.out",
                        true},
        concurrent_case{"same_checkpoint", {"-C", "-o", "a.out"}, {"-C", "-o", "b.out"}, "checkpoint.txt", "a.out",
                        false},
        concurrent_case{"same_abc_file", {"-w", "-o", "a.out"}, {"-w", "-o", "b.out"}, "tv_2.pfgw", "a.out", false},
        concurrent_case{"same_newpgen_file", {"-g", "-o", "a.out"}, {"-g", "-o", "b.out"}, "t16_b2_k1001.npg",
                        "a.out", false},
        concurrent_case{"same_status_file", {"--status-file", "s.json", "-o", "a.out"},
                        {"--status-file", "s.json", "-o", "b.out"}, "s.json", "a.out", false},
        concurrent_case{"same_chart", {"--chart", "c.svg", "-o", "a.out"}, {"--chart", "c.svg", "-o", "b.out"},
                        "c.svg", "a.out", false},
        concurrent_case{"one_output_by_two_names", {"-o", "a.out"}, {"-o", "./a.out"}, "./a.out", "a.out", false},
        concurrent_case{"checkpoint_and_factors_beside_another_output", {"-C", "-f"}, {"-o", "b.out"}, nullptr,
                        nullptr, true},
        concurrent_case{"different_outputs_and_formats", {"-f", "-o", "a.out", "-a"}, {"-o", "b.out", "-w"}, nullptr,
                        "a.out", true}),
    [](const ::testing::TestParamInfo<concurrent_case>& info) { return std::string(info.param.name); });

}  // namespace
