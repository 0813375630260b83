// Stops of the real binary: by SIGINT, SIGTERM and SIGHUP (then resumed
// from its own files), by a standard output whose reader went away, by the
// stop rate under -q, a stop whose save fails, and kill -9 during the save
// that a stop makes, which must never leave a damaged sieve file behind,
// nor a checkpoint ahead of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/checkpoint_state.hpp"
#include "support/run_binary.hpp"
#include "support/log_lines.hpp"

namespace {

using test_support::run_result;
using test_support::stopping_prime;
using test_support::temp_dir;

// Ten sequences k*2^n-1, n up to 100000. Interrupted runs aim at pmax_long,
// which would take hours, so the signal always finds them running however
// fast the sieve is; they are then resumed to an end beyond the stopping
// prime and compared with one uninterrupted run to that end.
constexpr const char* nmax = "100000";
constexpr const char* pmax_long = "100000000000";

// The end a stopped run is resumed to: past the stopping prime, and far
// enough that the resumed part has work to do.
std::string resume_end(uint64_t p) { return std::to_string(std::max<uint64_t>(2 * p, 2000000)); }

std::vector<std::string> sequences() {
  std::vector<std::string> s;
  for (int k = 1001; k <= 1019; k += 2) s.push_back(std::to_string(k) + "*2^n-1");
  return s;
}

std::vector<std::string> args(std::vector<std::string> head, bool with_sequences = true) {
  if (with_sequences)
    for (std::string& s : sequences()) head.push_back(std::move(s));
  return head;
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "SIGPIPE";
  }
}

struct sieve_file {
  uint64_t pmin = 0;
  std::map<std::string, std::vector<uint32_t>> terms;  // by header
};

// Reads a native sieve file strictly: the pmin line, then headers each
// followed by strictly increasing n, every line complete.
::testing::AssertionResult parse_sieve_file(const std::string& text, sieve_file& out) {
  out = sieve_file{};
  if (text.empty()) return ::testing::AssertionFailure() << "empty file";
  if (text.back() != '\n') return ::testing::AssertionFailure() << "last line unterminated";
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  static const std::regex pmin_line("pmin=(\\d+)"), header("\\d+\\*2\\^n-1"), term("\\d+");
  std::smatch m;
  if (!std::regex_match(line, m, pmin_line)) return ::testing::AssertionFailure() << "first line " << line;
  out.pmin = std::stoull(m[1]);
  std::vector<uint32_t>* current = nullptr;
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (std::regex_match(line, header)) {
      if (out.terms.count(line)) return ::testing::AssertionFailure() << "header twice: " << line;
      current = &out.terms[line];
    } else if (std::regex_match(line, term) && current) {
      const uint32_t n = static_cast<uint32_t>(std::stoul(line));
      if (!current->empty() && n <= current->back())
        return ::testing::AssertionFailure() << "line " << number << ": n not increasing";
      current->push_back(n);
    } else {
      return ::testing::AssertionFailure() << "line " << number << ": " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

// Factor lines "p | term" of a factors file.
std::multimap<uint64_t, std::string> factor_lines(const std::string& text) {
  std::multimap<uint64_t, std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.emplace(std::stoull(line), line);
  return lines;
}

// Starts a run, lets it sieve for a moment, stops it with sig sent twice and
// checks that it stopped once and died by that signal; returns the stopping
// prime from the log, and how the run ended when asked.
// Processor time the process has used, in clock ticks; UINT64_MAX once it
// has ended, so that nobody waits on it.
uint64_t processor_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t comm_end = text.rfind(')');
  if (comm_end == std::string::npos || comm_end + 2 >= text.size() || text[comm_end + 2] == 'Z') return UINT64_MAX;
  std::istringstream fields(text.substr(comm_end + 2));  // past "pid (comm) "
  std::string field;
  uint64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return utime + stime;
}

uint64_t interrupt(const temp_dir& dir, const std::vector<std::string>& a, int sig, run_result* ended = nullptr) {
  const int pid = test_support::start(dir, a);
  const bool running = test_support::wait_for_stop_handlers(dir, pid);
  if (running) {
    // Sieving for a moment is 150 ms of its own processor time, however
    // busy the machine is.
    const uint64_t from = processor_ticks(pid);
    const uint64_t moment = std::max<uint64_t>(1, 150 * static_cast<uint64_t>(sysconf(_SC_CLK_TCK)) / 1000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    while (processor_ticks(pid) < from + moment && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, sig);
    kill(pid, sig);
  }
  const run_result r = test_support::wait(dir, pid);
  EXPECT_TRUE(running) << "the run ended before it could be interrupted:\n" << r.out << r.err;
  EXPECT_EQ(r.signal, sig) << r.out << r.err;
  const std::string reason = signal_name(sig) + " was received";
  const std::string log = dir.read("tolvane.log");
  const uint64_t p = stopping_prime(log, reason);
  EXPECT_GT(p, 3u) << log;
  EXPECT_EQ(log.find("stopped:"), log.rfind("stopped:")) << "the second signal is absorbed:\n" << log;
  if (std::find(a.begin(), a.end(), "-q") == a.end()) {
    EXPECT_NE(r.out.find("Sieving 3 <= p <= " + std::to_string(p) + " eliminated "), std::string::npos)
        << r.out;
  }
  if (ended != nullptr) *ended = r;
  return p;
}

class stop_by_signal : public ::testing::TestWithParam<int> {};

// The survivors, and the factors, of one uninterrupted run to pmax.
std::string reference_sieve(const std::string& pmax) {
  temp_dir dir;
  const run_result r = test_support::run(dir, args({"-q", "-N", nmax, "-P", pmax}));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return dir.read("tolvane.out");
}

std::string reference_factors(const std::string& pmax) {
  temp_dir dir;
  const run_result r = test_support::run(dir, args({"-q", "-C", "-f", "-N", nmax, "-P", pmax}));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return dir.read("tvfactors.txt");
}

TEST_P(stop_by_signal, resumed_from_its_sieve_file_ends_with_the_survivors_of_an_uninterrupted_run) {
  const int sig = GetParam();
  for (const bool checkpoint : {false, true}) {
    SCOPED_TRACE(checkpoint ? "with -C" : "without -C");
    temp_dir dir;
    std::vector<std::string> head = {"-N", nmax, "-P", pmax_long};
    if (checkpoint) head.push_back("-C");
    const uint64_t p = interrupt(dir, args(head), sig);
    const std::string end = resume_end(p);

    sieve_file saved;
    ASSERT_TRUE(parse_sieve_file(dir.read("tolvane.out"), saved));
    EXPECT_EQ(saved.pmin, p);
    EXPECT_FALSE(dir.exists("checkpoint.txt")) << "the sieve file supersedes the checkpoint";

    std::vector<std::string> resume = {"-q", "-P", end, "tolvane.out"};
    if (checkpoint) resume.insert(resume.begin(), "-C");
    const run_result r = test_support::run(dir, resume);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir.read("tolvane.out"), reference_sieve(end));
    EXPECT_FALSE(dir.exists("checkpoint.txt"));
  }
}

TEST_P(stop_by_signal, checkpoint_with_factors_file_resumes_from_the_stopping_prime) {
  const int sig = GetParam();
  temp_dir dir;
  const uint64_t p = interrupt(dir, args({"-q", "-C", "-f", "-N", nmax, "-P", pmax_long}), sig);
  const std::string end = resume_end(p);
  const std::vector<std::string> a = args({"-q", "-C", "-f", "-N", nmax, "-P", end});
  EXPECT_EQ(test_support::checkpoint_state(dir.read("checkpoint.txt")), "pmin=" + std::to_string(p));
  EXPECT_FALSE(dir.exists("tolvane.out")) << "-C -f saves the checkpoint only";

  // Every factor below the stopping prime is on file, and none above it.
  const auto all = factor_lines(reference_factors(end));
  std::multimap<uint64_t, std::string> below;
  for (auto it = all.begin(); it != all.lower_bound(p); ++it) below.insert(*it);
  const std::string first_part = dir.read("tvfactors.txt");
  EXPECT_EQ(factor_lines(first_part), below);

  const run_result r = test_support::run(dir, a);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(test_support::checkpoint_state(dir.read("checkpoint.txt")), "pmin=" + end + " complete");
  const std::string whole = dir.read("tvfactors.txt");
  ASSERT_EQ(whole.compare(0, first_part.size(), first_part), 0) << "factors are appended";
  const auto resumed = factor_lines(whole.substr(first_part.size()));
  ASSERT_FALSE(resumed.empty());
  EXPECT_GE(resumed.begin()->first, p) << "the resumed run starts at the stopping prime";
  const std::set<std::string> resumed_lines = [&] {
    std::set<std::string> s;
    for (const auto& [q, line] : resumed) s.insert(line);
    return s;
  }();
  for (auto it = all.lower_bound(p); it != all.end(); ++it)
    EXPECT_TRUE(resumed_lines.count(it->second)) << "missing after resume: " << it->second;
}

// A stop whose save fails says so last, and the process still ends by the
// signal that the parent sent.
TEST_P(stop_by_signal, failed_save_ends_with_an_error_and_still_by_the_signal) {
  const int sig = GetParam();
  temp_dir dir;
  run_result r;
  const uint64_t p = interrupt(dir, args({"-q", "-o", "/dev/full", "-N", nmax, "-P", pmax_long}), sig, &r);
  EXPECT_EQ(r.err, "WARNING: Problem closing file `/dev/full': No space left on device.\n"
                   "ERROR: The sieve could not be saved at p=" + std::to_string(p) +
                       ": `/dev/full' was not written.\n");
}

INSTANTIATE_TEST_SUITE_P(signals, stop_by_signal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return signal_name(info.param); });

// Stops that the console brings: standard output whose reader closes its
// end (`| head`, or `| tee` killed by the same Ctrl-C), with SIGPIPE caught
// or, as some parents leave it, ignored, and the terminal closed (SIGHUP).
// Each saves at the stopping prime with every factor below it on file,
// leaves the status file stopped with the reason, ends as its parent
// expects, and resumes to the survivors of an uninterrupted run.
struct console_stop {
  const char* name;
  const char* threads;
  bool reader_closes;    // otherwise the run gets SIGHUP
  bool sigpipe_ignored;  // at the start of the binary
  const char* reason;
  int signal;            // that ends the run; 0: exit status 1
  const char* err;
};

const console_stop console_stops[] = {
    {"reader closes", "1", true, false, "SIGPIPE was received", SIGPIPE, ""},
    {"reader closes, three threads", "3", true, false, "SIGPIPE was received", SIGPIPE, ""},
    {"reader closes, SIGPIPE ignored", "1", true, true, "standard output was closed", 0,
     "ERROR: Could not write to standard output: Broken pipe.\n"},
    {"hang-up", "1", false, false, "SIGHUP was received", SIGHUP, ""},
};

// Reads standard output until a factor line has come through (the sieving
// is under way), then closes it.
void read_a_factor_line_and_close(int output) {
  std::string seen;
  char buffer[4096];
  while (seen.find(" | ") == std::string::npos || seen.find('\n', seen.find(" | ")) == std::string::npos) {
    const ssize_t got = read(output, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  close(output);
}

// One case; a failed assertion ends only this case.
void check_console_stop(const console_stop& c) {
  temp_dir dir;
  const std::vector<std::string> a =
      args({"-f", "-t", c.threads, "--status-file", "status.json", "-N", nmax, "-P", pmax_long});
  int output = -1;
  const int pid = c.reader_closes ? test_support::start_piped(dir, a, output, c.sigpipe_ignored)
                                  : test_support::start(dir, a);
  const bool running = test_support::wait_for_stop_handlers(dir, pid);
  if (c.reader_closes) {
    if (running) read_a_factor_line_and_close(output);
    else close(output);
  } else if (running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGHUP);
  }
  const bool ended = test_support::ends_within(pid, 60);
  if (!ended) kill(pid, SIGKILL);
  const run_result r = test_support::wait(dir, pid);
  ASSERT_TRUE(running) << r.out << r.err;
  ASSERT_TRUE(ended) << "the run went on after its stop came";
  if (c.signal != 0) EXPECT_EQ(r.signal, c.signal) << r.err;
  else EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, c.err);

  const std::string log = dir.read("tolvane.log");
  const uint64_t p = stopping_prime(log, c.reason);
  ASSERT_GT(p, 3u) << log;
  EXPECT_EQ(log.find("stopped:"), log.rfind("stopped:")) << log;
  const std::string status = dir.read("status.json");
  EXPECT_NE(status.find("{\"state\": \"stopped\", \"reason\": \"" + std::string(c.reason) +
                        "\", \"p\": " + std::to_string(p) + ","),
            std::string::npos)
      << status;
  sieve_file saved;
  ASSERT_TRUE(parse_sieve_file(dir.read("tolvane.out"), saved));
  EXPECT_EQ(saved.pmin, p);

  const std::string end = resume_end(p);
  const auto all = factor_lines(reference_factors(end));
  const std::multimap<uint64_t, std::string> below(all.begin(), all.lower_bound(p));
  EXPECT_EQ(factor_lines(dir.read("tvfactors.txt")), below) << "every factor below the stop, and no other";

  const run_result resumed = test_support::run(dir, {"-q", "-P", end, "tolvane.out"});
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  EXPECT_EQ(dir.read("tolvane.out"), reference_sieve(end));
}

TEST(stop_by_console, saves_at_the_stopping_prime_ends_as_the_parent_expects_and_resumes) {
  for (const console_stop& c : console_stops) {
    SCOPED_TRACE(c.name);
    check_console_stop(c);
  }
}

TEST(stop_rate, quiet_run_still_stops_when_eliminating_gets_too_slow) {
  // Three terms of 3*2^n-1 have a factor just above 10^6 (n = 166, 316,
  // 350); the others are primes, so after the first moments no term goes and
  // the time per term passes one second.
  temp_dir dir;
  dir.write("in.txt", "pmin=1000000\n3*2^n-1\n55\n64\n76\n94\n103\n166\n316\n350\n");
  const run_result r = test_support::run(dir, {"-q", "-S", "1", "-r", "1", "-P", "1e13", "in.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const uint64_t p = stopping_prime(dir.read("tolvane.log"), "--stop-rate was exceeded");
  EXPECT_GT(p, 2000000u) << dir.read("tolvane.log");
  sieve_file saved;
  ASSERT_TRUE(parse_sieve_file(dir.read("tolvane.out"), saved));
  EXPECT_EQ(saved.pmin, p);
  EXPECT_EQ(saved.terms["3*2^n-1"], (std::vector<uint32_t>{55, 64, 76, 94, 103}));
}

// The stop rate with a save that fails ends with the error and status 1.
TEST(stop_rate, failed_save_ends_with_an_error_and_status_one) {
  temp_dir dir;
  dir.write("in.txt", "pmin=1000000\n3*2^n-1\n55\n64\n76\n94\n103\n166\n316\n350\n");
  const run_result r = test_support::run(dir, {"-q", "-S", "1", "-r", "1", "-P", "1e13", "-o", "/dev/full", "in.txt"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  const uint64_t p = stopping_prime(dir.read("tolvane.log"), "--stop-rate was exceeded");
  EXPECT_GT(p, 2000000u) << dir.read("tolvane.log");
  EXPECT_EQ(r.err, "WARNING: Problem closing file `/dev/full': No space left on device.\n"
                   "ERROR: The sieve could not be saved at p=" + std::to_string(p) +
                       ": `/dev/full' was not written.\n");
}

// --stop-cpu is the stop rate in processor seconds: the progress lines show
// them beside the wall-clock seconds, the run from a file first says where
// the rule is expected to be met (from its first rate, with no history), and
// it stops, saves and logs its own reason.
TEST(stop_rate, stop_cpu_stops_by_processor_time_and_says_where_it_expected_to) {
  temp_dir dir;
  dir.write("in.txt", "pmin=1000000\n3*2^n-1\n55\n64\n76\n94\n103\n166\n316\n350\n");
  const run_result r = test_support::run(dir, {"-t", "1", "--stop-cpu", "0.5", "-r", "1", "-P", "1e13", "in.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const uint64_t p = stopping_prime(dir.read("tolvane.log"), "--stop-cpu was exceeded");
  EXPECT_GT(p, 2000000u) << dir.read("tolvane.log");
  static const std::regex expected(R"(\nStop rule --stop-cpu 0\.5: expected to be met near p=\d+ \(from the first )"
                                   R"(rate measured, taken to grow in proportion to p\)\.\np=\d+, \d+ p/sec, )"
                                   R"([0-9.]+ sec/n, [0-9.]+ cpu sec/n, \d terms? eliminated, \d remain\n)");
  EXPECT_TRUE(std::regex_search(r.out, expected)) << r.out;
  EXPECT_EQ(r.out.find("Stop rule"), r.out.rfind("Stop rule")) << "said once: " << r.out;
  sieve_file saved;
  ASSERT_TRUE(parse_sieve_file(dir.read("tolvane.out"), saved));
  EXPECT_EQ(saved.pmin, p);
}

// A run from a file with a history beside its sieve file says at once where
// each rule is met by the trend of the recorded rates (both a power of p
// with slope one here: 0.1 s, 0.4 processor s at p=1e5); a run of
// sequences from the command line does not.
TEST(stop_rate, a_run_from_a_file_says_where_the_trend_of_its_history_meets_the_rules) {
  temp_dir dir;
  dir.write("in.txt", "pmin=1000000\n3*2^n-1\n55\n64\n76\n94\n103\n166\n316\n350\n");
  dir.write("tolvane.out.history", "tolvane history 2\n10000 0.01 9 0.04\n100000 0.1 8 0.4\n");
  const run_result r = test_support::run(dir, {"-S", "2.5", "--stop-cpu", "30", "-P", "2e6", "in.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "tolvane 0.6.14 -- A sieve for integer sequences in n of the form k*b^n+c.\n"
            "Read 8 terms for 1 sequence from tolvane format file `in.txt'.\n"
            "Split 1 base 2 sequence into 3 base 2^9 subsequences.\n"
            "Stop rule -S 2.5: expected to be met near p=2500000 (by the trend of the recorded rates).\n"
            "Stop rule --stop-cpu 30: expected to be met near p=7500000 (by the trend of the recorded rates).\n"
            "tolvane started: 55 <= n <= 350, 1000000 <= p <= 2000000\n"
            "1337989 | 3*2^166-1\n1573139 | 3*2^316-1\n1873513 | 3*2^350-1\n"
            "Sieving 1000000 <= p <= 2000000 eliminated 3 terms, 5 remain.\n"
            "Wrote 5 terms for 1 sequence to tolvane format file `tolvane.out'.\n"
            "tolvane stopped: at p=2000000 because --pmax was reached.\n");
  EXPECT_EQ(dir.read("tolvane.out.history"), "tolvane history 2\n10000 0.01 9 0.04\n100000 0.1 8 0.4\n")
      << "read, not written, without --chart";
  const run_result fresh = test_support::run(dir, {"-S", "2.5", "-p", "1e6", "-P", "2e6", "-n", "55", "-N", "60", "3*2^n-1"});
  EXPECT_EQ(fresh.exit_status, 0) << fresh.err;
  EXPECT_EQ(fresh.out.find("Stop rule"), std::string::npos) << fresh.out;
}

// With -C and no -f, nothing may say to resume past the sieve file while it
// is being written. The sieve file here is a FIFO that the test holds open
// without reading: the save of the stop blocks in writing it (the sieve is
// far larger than a pipe holds), and what is on disk then is what a kill -9
// at that moment leaves. The run resumed from it must sieve every prime.
TEST(save_interrupted, no_checkpoint_ahead_of_the_sieve_file_during_the_save) {
  temp_dir dir;
  const std::string fifo = dir.file("fifo.out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int pid = test_support::start(dir, args({"-q", "-C", "-o", "fifo.out", "-N", nmax, "-P", pmax_long}));
  const bool running = test_support::wait_for_stop_handlers(dir, pid);
  if (running) kill(pid, SIGINT);
  pollfd written{reader, POLLIN, 0};
  const int ready = running ? poll(&written, 1, 30000) : 0;
  const bool checkpoint_during_save = dir.exists("checkpoint.txt");
  const std::string checkpoint = dir.read("checkpoint.txt");
  kill(pid, SIGKILL);
  const run_result killed = test_support::wait(dir, pid);
  close(reader);
  ASSERT_TRUE(running) << killed.out << killed.err;
  ASSERT_EQ(ready, 1) << "the save did not write the sieve file";
  EXPECT_FALSE(checkpoint_during_save) << "checkpoint.txt during the save: " << checkpoint;

  // No sieve file was completed, so the user starts again with the same
  // sequences; the checkpoint, if any, must not make that run skip primes.
  const std::string end = "2000000";
  const run_result resumed = test_support::run(dir, args({"-q", "-C", "-N", nmax, "-P", end}));
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  sieve_file got, want;
  ASSERT_TRUE(parse_sieve_file(dir.read("tolvane.out"), got));
  ASSERT_TRUE(parse_sieve_file(reference_sieve(end), want));
  EXPECT_EQ(got.pmin, want.pmin);
  for (const auto& [name, ns] : want.terms)  // by count: the lists are long
    EXPECT_TRUE(got.terms[name] == ns) << name << ": " << got.terms[name].size() << " terms left, "
                                       << ns.size() << " in an uninterrupted run";
}

TEST(save_interrupted, kill_during_the_save_never_damages_the_sieve_file) {
  temp_dir dir;
  interrupt(dir, args({"-q", "-N", nmax, "-P", pmax_long}), SIGINT);
  sieve_file before;
  ASSERT_TRUE(parse_sieve_file(dir.read("tolvane.out"), before));
  ASSERT_EQ(before.terms.size(), sequences().size());

  // A save of this sieve takes some 10 ms: kills spread over 15 ms land
  // before, during and after it.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 15000);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int pid = test_support::start(dir, {"-q", "-P", pmax_long, "tolvane.out"});
    if (test_support::wait_for_stop_handlers(dir, pid)) {
      kill(pid, SIGTERM);  // starts a save
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      kill(pid, SIGKILL);
    }
    const run_result r = test_support::wait(dir, pid);
    EXPECT_TRUE(r.signal == SIGKILL || r.signal == SIGTERM) << r.err;

    sieve_file after;
    ASSERT_TRUE(parse_sieve_file(dir.read("tolvane.out"), after));
    ASSERT_GE(after.pmin, before.pmin);
    ASSERT_EQ(after.terms.size(), before.terms.size());
    for (const auto& [name, ns] : after.terms) {
      const std::vector<uint32_t>& old = before.terms[name];
      EXPECT_TRUE(std::includes(old.begin(), old.end(), ns.begin(), ns.end()))
          << name << ": a save only removes terms";
    }
    before = after;
  }
}

}  // namespace
