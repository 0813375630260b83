// Parallel sieving must be invisible: the same run with --threads 3 or 4
// (uneven chunk counts per worker) must print the same standard output, end
// the same way, and leave byte for byte the same files as with one thread,
// including the factors file, every sieve format, the removals of emptied
// sequences while the workers are ahead, and a run stopped by SIGINT and
// resumed from what it saved. Threads that cannot be started leave the run
// with fewer workers and a warning, never with an abort.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/oracle.hpp"
#include "support/checkpoint_state.hpp"
#include "support/run_binary.hpp"
#include "support/log_lines.hpp"
#include "support/build_speed.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;

constexpr uint64_t range_scale = test_support::full_speed_build ? 4 : 1;

// The log's messages without their time stamps (which differ from run to run).
std::string log_messages(const std::string& log) {
  static const std::regex message("(tolvane started:|tolvane stopped:|removed candidate sequence).*");
  std::string kept;
  std::istringstream in(log);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, message)) kept += m.str() + "\n";
  return kept;
}

// The closing line of -v ("Elapsed ..., ... p/sec on average, ...") holds
// times, which no two runs share; the factors it counts are in the output
// and files compared anyway. Its first line names the thread count.
std::string without_timing_line(const std::string& out) {
  static const std::regex timing("(^|\n)(Elapsed [^\n]* p/sec on average, |Sieving with \\d+ threads?\\.)[^\n]*\n");
  return std::regex_replace(out, timing, "$1");
}

struct outcome {
  run_result result;
  std::map<std::string, std::string> files;  // every file the run left, but the log
  std::string log;
};

outcome sieve(uint32_t threads, std::vector<std::string> args, const std::map<std::string, std::string>& inputs = {},
              const std::vector<test_support::resource_limit>& limits = {}) {
  temp_dir dir;
  // A name ending in "/" is made a directory.
  for (const auto& [name, text] : inputs)
    if (name.back() == '/') std::filesystem::create_directory(dir.file(name));
    else dir.write(name, text);
  args.insert(args.begin(), {"-Z", "-r", "3600", "-t", std::to_string(threads)});
  outcome o;
  o.result = test_support::run(dir, args, {}, limits);
  o.result.out = without_timing_line(o.result.out);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "tolvane.log" && !entry.is_directory()) o.files[name] = dir.read(name);
  }
  o.log = log_messages(dir.read("tolvane.log"));
  return o;
}

void expect_same(const outcome& one, const outcome& many) {
  EXPECT_EQ(many.result.exit_status, one.result.exit_status);
  EXPECT_EQ(many.result.signal, one.result.signal);
  EXPECT_EQ(many.result.out, one.result.out);
  EXPECT_EQ(many.result.err, one.result.err);
  EXPECT_EQ(many.log, one.log);
  EXPECT_EQ(many.files, one.files);
}

// Six sequences k*2^n+1 listing three terms each whose least prime factor
// lies in (1000, 100000], far above the small-prime limit (257 here), so
// that they leave the sieve in the 64-bit phase. When mixed, every second
// sequence also lists two terms without a factor up to 100000, so that it
// stays while the others go.
std::string few_terms_file(bool mixed) {
  const std::vector<uint64_t> primes = oracle::odd_primes(3, 100000);
  const auto least_factor = [&](uint64_t k, uint32_t n) -> uint64_t {
    for (uint64_t p : primes)
      if (oracle::divides(k, 2, n, 1, p)) return p;
    return 0;
  };
  std::mt19937 random(2024);
  std::string text = "pmin=3\n";
  int index = 0;
  for (uint64_t k : {3, 5, 7, 11, 13, 15}) {
    std::vector<uint32_t> ns;
    int factored = 3, survivors = mixed && index++ % 2 == 1 ? 2 : 0;
    for (uint32_t n = 2000 + random() % 50; (factored > 0 || survivors > 0) && n < 60000; n += 1 + random() % 400) {
      const uint64_t f = least_factor(k, n);
      if (f > 1000 && factored > 0) {
        --factored;
      } else if (f == 0 && survivors > 0) {
        --survivors;
      } else {
        continue;
      }
      ns.push_back(n);
    }
    text += std::to_string(k) + "*2^n+1\n";
    for (uint32_t n : ns) text += std::to_string(n) + "\n";
  }
  return text;
}

struct thread_case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> inputs = {};
};

void PrintTo(const thread_case& tc, std::ostream* os) { *os << tc.name; }

std::string u64(uint64_t x) { return std::to_string(x); }

std::vector<thread_case> cases() {
  const uint64_t trillion = 1000000000000ull;
  return {
      {"every_output_format_and_the_factors_file",
       {"-s", "0", "-n", "1000", "-N", "30000", "-P", u64(2000000 * range_scale), "-f", "-g", "-G", "-w", "-a",
        "-o", "sieve.txt", "1003*2^n-1", "1005*2^n+1", "1011*2^n-1"}},
      {"filtered_step_verbose_with_duplicates_and_check",
       {"-v", "-d", "-c", "-s", "0", "-n", "100", "-N", "20000", "-P", u64(1000000 * range_scale), "9*2^n-1",
        "25*2^n-1", "49*2^n+1", "3*2^n+1"}},
      {"every_factor_reported_from_the_first_64_bit_prime",
       {"-m", "0", "-d", "-f", "-n", "10", "-N", "5000", "-P", "60000", "1396*5^n-1", "2*5^n+1"}},
      {"window_just_above_10_12",
       {"-d", "-c", "-f", "-p", u64(trillion), "-P", u64(trillion + 100000 * range_scale), "-n", "1", "-N",
        "100000", "3*2^n-1", "5*2^n+1", "9*2^n+1"}},
      // The prime filter of -M is applied in the workers, before the step.
      {"prime_filter_of_M_in_the_workers",
       {"-d", "-f", "-M", "4,1", "-p", "1000000", "-P", u64(10000000 * range_scale), "-n", "1", "-N", "20000",
        "3*2^n-1", "5*2^n+1"}},
      // The ranges go far beyond the last removal, so the prime source is
      // still producing primes ahead when the removals are applied.
      {"sequences_emptied_while_the_workers_run_ahead",
       {"-m", "0", "-d", "-c", "-f", "-P", u64(2500000 * range_scale), "in.txt"},
       {{"in.txt", few_terms_file(true)}}},
      {"last_sequence_eliminated_inside_the_parallel_phase",
       {"-m", "0", "-d", "-f", "-P", "100000000", "in.txt"},
       {{"in.txt", few_terms_file(false)}}},
  };
}

class threads_match_one_thread : public ::testing::TestWithParam<thread_case> {};

TEST_P(threads_match_one_thread, byte_for_byte) {
  const thread_case& tc = GetParam();
  const outcome one = sieve(1, tc.args, tc.inputs);
  ASSERT_EQ(one.result.exit_status, 0) << one.result.out << one.result.err;
  for (uint32_t threads : {3u, 4u}) {
    SCOPED_TRACE("--threads " + std::to_string(threads));
    expect_same(one, sieve(threads, tc.args, tc.inputs));
  }
}

INSTANTIATE_TEST_SUITE_P(runs, threads_match_one_thread, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<thread_case>& info) { return info.param.name; });

// A fatal error on the main thread while the workers compute ends the
// process as with one thread (the workers are stopped on the way out): here
// the factors file cannot be opened at the first factor of at least 100000.
TEST(threads_match_one_thread, fatal_error_while_workers_run) {
  const std::vector<std::string> args = {"-f", "-N", "20000", "-P", "5000000", "1003*2^n-1", "1005*2^n-1"};
  const std::map<std::string, std::string> inputs = {{"tvfactors.txt/", ""}};
  const outcome one = sieve(1, args, inputs);
  ASSERT_EQ(one.result.exit_status, 1);
  ASSERT_NE(one.result.err.find("ERROR: "), std::string::npos);
  expect_same(one, sieve(4, args, inputs));
}

// The removal cases must remove sequences in the 64-bit phase: each removal
// line follows the factor line that emptied the sequence.
TEST(threads_match_one_thread, removal_cases_remove_sequences_in_the_64_bit_phase) {
  for (const thread_case& tc : cases()) {
    if (tc.inputs.empty()) continue;
    SCOPED_TRACE(tc.name);
    const outcome one = sieve(1, tc.args, tc.inputs);
    ASSERT_EQ(one.result.exit_status, 0) << one.result.err;
    std::istringstream in(one.result.out);
    std::string line, previous;
    int removals = 0;
    while (std::getline(in, line)) {
      if (line.rfind("removed candidate sequence", 0) == 0) {
        ++removals;
        EXPECT_GT(std::stoull(previous), 1000u) << previous;
      } else {
        previous = line;
      }
    }
    const bool all = one.log.find("because all candidate sequences were eliminated.") != std::string::npos;
    EXPECT_GE(removals, 3) << one.result.out;
    EXPECT_EQ(all, removals == 6) << one.log;
  }
}

// With a thread stack of 512 MiB (the stack limit sets the default), an
// address-space limit of 400 MiB leaves room for the program (a few MiB
// here) but for no worker, and one of 800 MiB for exactly one. The run goes
// on with the workers that started, says so in one warning, and ends as one
// thread does. The sanitizers reserve far more address space than that.
TEST(threads_start_failure, goes_on_with_the_workers_that_started_and_ends_as_one_thread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory exceeds any address-space limit used here";
#endif
  constexpr uint64_t mebibyte = 1 << 20;
  struct limit_case {
    uint64_t address_space;
    std::string warning;  // a pattern
  };
  const std::vector<limit_case> limits = {
      {400 * mebibyte, "No sieving thread could be started \\([^)\n]+\\); sieving on the main thread alone\\."},
      {800 * mebibyte, "Only 1 of 4 sieving threads could be started \\([^)\n]+\\); sieving with 1\\."},
  };
  for (const thread_case& tc : cases()) {
    if (tc.inputs.empty()) continue;  // the runs that remove sequences in the parallel phase
    SCOPED_TRACE(tc.name);
    const outcome one = sieve(1, tc.args, tc.inputs);
    ASSERT_EQ(one.result.exit_status, 0) << one.result.err;
    for (const limit_case& limit : limits) {
      SCOPED_TRACE(limit.warning);
      const outcome limited = sieve(4, tc.args, tc.inputs,
                                    {{RLIMIT_STACK, 512 * mebibyte}, {RLIMIT_AS, limit.address_space}});
      ASSERT_EQ(limited.result.signal, 0) << limited.result.err;
      EXPECT_EQ(limited.result.exit_status, 0);
      EXPECT_TRUE(std::regex_match(limited.result.err, std::regex("WARNING: " + limit.warning + "\n")))
          << limited.result.err;
      EXPECT_EQ(limited.result.out, one.result.out);
      EXPECT_EQ(limited.log, one.log);
      EXPECT_EQ(limited.files, one.files);
    }
  }
}

// Factor lines of a factors file with a prime below p, in file order.
std::string factors_below(const std::string& text, uint64_t p) {
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (std::stoull(line) < p) kept += line + "\n";
  return kept;
}

// Interrupted with four workers, the run saves at a prime below which every
// result was applied and above which none was: its factors file holds exactly
// the factors of one uninterrupted thread below that prime, and, resumed with
// three workers from its sieve file, it ends with the sieve and the factors
// of the uninterrupted thread. With -C the stop writes the checkpoint.
TEST(threads_stop, interrupted_at_the_saved_prime_and_resumed_ends_as_one_uninterrupted_thread) {
  const std::vector<std::string> sequences = {"1001*2^n-1", "1003*2^n-1", "1005*2^n-1", "1007*2^n-1"};
  for (const bool checkpoint : {false, true}) {
    SCOPED_TRACE(checkpoint ? "with -C" : "without -C");
    // Starting above the small-prime limit, the run installs its signal
    // handlers at the first prime of the parallel phase.
    std::vector<std::string> base = {"-Z", "-q", "-f", "-N", "50000", "-p", "2000"};
    if (checkpoint) base.push_back("-C");

    temp_dir dir;
    std::vector<std::string> first = base;
    first.insert(first.end(), {"-t", "4", "-P", "100000000000"});
    first.insert(first.end(), sequences.begin(), sequences.end());
    const int pid = test_support::start(dir, first);
    const bool running = test_support::wait_for_stop_handlers(dir, pid);
    if (running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(pid, SIGINT);
    }
    const run_result stopped = test_support::wait(dir, pid);
    ASSERT_TRUE(running) << stopped.out << stopped.err;
    ASSERT_EQ(stopped.signal, SIGINT) << stopped.out << stopped.err;
    const uint64_t p = test_support::stopping_prime(dir.read("tolvane.log"), "SIGINT was received");
    ASSERT_GE(p, 2000u) << dir.read("tolvane.log");
    const std::string end = u64(p + 300000);

    temp_dir reference;
    std::vector<std::string> whole = base;
    whole.insert(whole.end(), {"-P", end});
    whole.insert(whole.end(), sequences.begin(), sequences.end());
    const run_result r = test_support::run(reference, whole);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("tvfactors.txt"), factors_below(reference.read("tvfactors.txt"), p));
    if (checkpoint) {
      EXPECT_EQ(test_support::checkpoint_state(dir.read("checkpoint.txt")), "pmin=" + u64(p));
      continue;
    }

    std::vector<std::string> resume = base;
    resume.insert(resume.end(), {"-t", "3", "-P", end, "tolvane.out"});
    const run_result resumed = test_support::run(dir, resume);
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_EQ(dir.read("tolvane.out"), reference.read("tolvane.out"));
    EXPECT_EQ(dir.read("tvfactors.txt"), reference.read("tvfactors.txt"));
  }
}

}  // namespace
