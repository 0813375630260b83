// The names of the factors file, the checkpoint and the log chosen with
// --factors-file, --checkpoint-file and --log-file, through the binary: they
// are the files written, resumed from, locked and cleaned of stale
// temporaries, every message names them, the files of the default names
// stay untouched, and two runs with names of their own share a directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/oracle.hpp"
#include "support/checkpoint_state.hpp"
#include "support/run_binary.hpp"
#include "support/child_processes.hpp"
#include "support/log_lines.hpp"

namespace {

using test_support::run;
using test_support::run_result;
using test_support::temp_dir;
using test_support::with;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> named(const std::string& prefix) {
  return {"--checkpoint-file", prefix + ".ckpt", "--factors-file", prefix + ".factors", "--log-file", prefix + ".log"};
}

// Files under the default names that no run here may touch.
const std::vector<std::pair<std::string, std::string>> decoys = {
    {"checkpoint.txt", "pmin=900\n"}, {"tvfactors.txt", "decoy\n"}, {"tolvane.log", "decoy\n"},
    {"checkpoint.txt.tmp-12-Ab3dE9", "half a save\n"}};

void write_decoys(const temp_dir& dir) {
  for (const auto& [name, text] : decoys) dir.write(name, text);
}
void expect_decoys_untouched(const temp_dir& dir) {
  for (const auto& [name, text] : decoys) EXPECT_EQ(dir.read(name), text) << name;
  EXPECT_FALSE(dir.exists("checkpoint.txt.lock"));
  EXPECT_FALSE(dir.exists("tvfactors.txt.lock"));
}

// Every line a factor "p | term" of a term of the sequence k*2^n+1, with
// low <= p <= high; returns the number of lines.
size_t expect_factors_of(const std::string& text, uint64_t k, uint64_t low, uint64_t high) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "last line unterminated";
  static const std::regex factor_line("(\\d+) \\| (.+)");
  std::istringstream lines(text);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    oracle::printed_term term;
    if (!std::regex_match(line, m, factor_line) || !oracle::parse_term(m[2], term)) {
      ADD_FAILURE() << line;
      continue;
    }
    const uint64_t p = std::stoull(m[1]);
    EXPECT_TRUE(term.k == k && term.b == 2 && term.c == 1) << line;
    EXPECT_TRUE(oracle::divides(term.k, term.b, term.n, term.c, p)) << line;
    EXPECT_TRUE(low <= p && p <= high) << line;
    ++count;
  }
  return count;
}

TEST(file_names, are_the_files_resumed_from_written_and_cleaned) {
  temp_dir dir;
  write_decoys(dir);
  dir.write("my.ckpt", "pmin=700\n");
  dir.write("my.ckpt.tmp-12-Ab3dE9", "half a save\n");
  const run_result r =
      run(dir, with({"-Z", "-C", "-f", "-m", "3", "-n", "1", "-N", "1000", "-P", "2000", "3*2^n+1"}, named("my")));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "WARNING: Checkpoint `my.ckpt' does not name its sieve (an older format); it could not be checked "
                   "against this run's.\n");
  EXPECT_TRUE(contains(r.out, "Resuming from checkpoint pmin=700 in `my.ckpt'.\n")) << r.out;
  EXPECT_EQ(test_support::checkpoint_state(dir.read("my.ckpt")), "pmin=2000 complete")
      << "a completed range is the checkpoint's to say";
  EXPECT_FALSE(dir.exists("my.ckpt.tmp-12-Ab3dE9"));
  const std::string log = dir.read("my.log");
  EXPECT_TRUE(contains(log, "Removed stale temporary file `my.ckpt.tmp-12-Ab3dE9'.\n")) << log;
  EXPECT_TRUE(contains(log, "tolvane stopped: at p=2000 because --pmax was reached.\n")) << log;
  EXPECT_GT(expect_factors_of(dir.read("my.factors"), 3, 700, 2000), 0u);
  expect_decoys_untouched(dir);
  EXPECT_FALSE(dir.exists("tolvane.out")) << "-C -f keep the progress without a sieve file";
}

TEST(file_names, messages_name_the_chosen_files) {
  temp_dir dir;
  write_decoys(dir);
  const std::vector<std::string> run_args = {"-Z", "-n", "1", "-N", "100", "-P", "1000", "--log-file", "m.log",
                                             "3*2^n+1"};
  dir.write("bad.ckpt", "nonsense\n");
  run_result r = run(dir, with({"-C", "--checkpoint-file", "bad.ckpt"}, run_args));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "ERROR: Cannot read checkpoint from `bad.ckpt'.\n");

  // Without -f the sieve files are the record: a checkpoint ahead of the
  // file read is ignored, with a warning that names it.
  dir.write("in.out", "pmin=500\n3*2^n+1\n12\n18\n30\n");
  dir.write("ahead.ckpt", "pmin=700\n");
  r = run(dir, {"-Z", "-C", "--checkpoint-file", "ahead.ckpt", "--log-file", "m.log", "-P", "1000", "-o", "in.out",
                "in.out"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "WARNING: Ignoring checkpoint pmin=700 in `ahead.ckpt', which is ahead of pmin=500 in sieve file "
                   "`in.out'.\n");

  std::filesystem::create_directory(dir.file("folder"));
  r = run(dir, with(run_args, {"--log-file", "folder"}));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "WARNING: could not open log file `folder': Is a directory.\n")) << r.err;

  r = run(dir, with({"-f", "-m", "3", "--factors-file", "folder"}, run_args));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "ERROR: Cannot write file `folder': Is a directory.\n");

  // Help shows the factors file and the checkpoint the options chose.
  r = run(dir, {"--factors-file", "f.txt", "--checkpoint-file=c.txt", "-h"});
  EXPECT_TRUE(contains(r.out, " -f --factors      Append reported factors to the file f.txt.\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " -C --checkpoint   Write (and resume from) checkpoint file `c.txt'.\n")) << r.out;
  expect_decoys_untouched(dir);
}

// One file in two roles would be destroyed by the second; the run ends
// before anything is written, naming the name the user chose.
TEST(file_names, one_file_in_two_roles_is_refused) {
  temp_dir dir;
  const std::vector<std::string> run_args = {"-Z", "-n", "1", "-N", "100", "-P", "1000", "3*2^n+1"};
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-C", "--checkpoint-file", "tolvane.out"}, "`tolvane.out' cannot be both the checkpoint file and the sieve file."},
      {{"-C", "-f", "--checkpoint-file", "./x", "--factors-file", "x"},
       "`./x' cannot be both the checkpoint file and the factors file."},
      {{"-f", "--factors-file", "tolvane.log"}, "`tolvane.log' cannot be both the factors file and the log file."},
      {{"--log-file", "s.out", "-o", "s.out"}, "`s.out' cannot be both the log file and the sieve file."},
      {{"-w", "--log-file", "tv_2.pfgw"}, "`tv_2.pfgw' cannot be both the log file and the ABC file."},
      {{"-C", "-o", "checkpoint.txt"}, "`checkpoint.txt' cannot be both the checkpoint file and the sieve file."},
      {{"--status-file", "tolvane.out"}, "`tolvane.out' cannot be both the status file and the sieve file."},
      {{"--chart", "tolvane.log"}, "`tolvane.log' cannot be both the log file and the chart."},
      {{"--status-file", "c.svg", "--chart", "./c.svg"}, "`c.svg' cannot be both the status file and the chart."},
      {{"--chart", "c.svg", "-o", "s.out", "--status-file", "s.out.history"},
       "`s.out.history' cannot be both the status file and the chart's history file."},
      {{"-C", "-f", "--chart", "checkpoint.txt.history"},
       "`checkpoint.txt.history' cannot be both the chart and the chart's history file."},
  };
  for (const auto& c : cases) {
    const run_result r = run(dir, with(c.args, run_args));
    EXPECT_EQ(r.exit_status, 1) << c.error;
    EXPECT_EQ(r.err, std::string("ERROR: ") + c.error + "\n");
  }
  std::vector<std::string> left;
  for (const char* name : {"tolvane.out", "x", "tolvane.log", "s.out", "tv_2.pfgw", "checkpoint.txt", "c.svg",
                           "s.out.history", "checkpoint.txt.history", "tolvane.out.history"})
    if (dir.exists(name)) left.push_back(name);
  EXPECT_EQ(left, std::vector<std::string>{});
  // A file of a run that is not written there is no second role.
  const run_result r = run(dir, with({"-q", "--checkpoint-file", "tolvane.out"}, run_args));
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

// Two long runs in one directory, each with names of its own, both stopped
// by SIGTERM: each saves its own checkpoint and keeps its own log and
// factors, and neither is refused by the other's locks; then each resumes
// from its own checkpoint.
TEST(file_names, two_runs_with_their_own_names_share_a_directory) {
  temp_dir dir;
  write_decoys(dir);
  const std::vector<std::string> range = {"-Z", "-C", "-f", "-m", "3", "-n", "1", "-N", "20000", "-P",
                                          "100000000000"};
  const int a = test_support::start_tagged(dir, "a", with(with(range, named("a")), {"1001*2^n+1"}));
  test_support::kill_on_failure guard_a{a};
  ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, a, "a.log"));
  const int b = test_support::start_tagged(dir, "b", with(with(range, named("b")), {"1003*2^n+1"}));
  test_support::kill_on_failure guard_b{b};
  ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, b, "b.log"));
  // Each has filed factors before it is stopped: the handlers are in
  // before the sieve begins.
  for (const char* factors : {"a.factors", "b.factors"}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dir.read(factors).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(a, SIGTERM);
  kill(b, SIGTERM);
  const run_result ra = test_support::wait_tagged(dir, "a", a);
  guard_a.pid = 0;
  const run_result rb = test_support::wait_tagged(dir, "b", b);
  guard_b.pid = 0;
  EXPECT_EQ(ra.signal, SIGTERM) << ra.err;
  EXPECT_EQ(rb.signal, SIGTERM) << rb.err;
  EXPECT_EQ(ra.err, "");
  EXPECT_EQ(rb.err, "");

  for (const auto& [prefix, k] : {std::pair<std::string, uint64_t>{"a", 1001}, {"b", 1003}}) {
    SCOPED_TRACE(prefix);
    const std::string log = dir.read(prefix + ".log");
    const uint64_t p = test_support::stopping_prime(log, "SIGTERM was received");
    ASSERT_GT(p, 0u) << log;
    EXPECT_EQ(log.find("tolvane started:"), log.rfind("tolvane started:")) << "one run per log";
    EXPECT_EQ(test_support::checkpoint_state(dir.read(prefix + ".ckpt")), "pmin=" + std::to_string(p));
    EXPECT_GT(expect_factors_of(dir.read(prefix + ".factors"), k, 3, p), 0u);
    const run_result resumed = run(dir, with({"-Z", "-C", "-f", "-P", std::to_string(p + 1000), "-n", "1", "-N",
                                              "20000", "-m", "3", std::to_string(k) + "*2^n+1"},
                                             named(prefix)));
    EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "Resuming from checkpoint pmin=" + std::to_string(p) + " in `" + prefix +
                                          ".ckpt'.\n"))
        << resumed.out;
    expect_factors_of(dir.read(prefix + ".factors"), k, 3, p + 1000);
  }
  expect_decoys_untouched(dir);
  EXPECT_FALSE(dir.exists("tolvane.out"));
}

}  // namespace

namespace {

// A name with control characters prints with them escaped, so that a
// newline in it cannot forge a line of the program's own, nor an escape
// drive the terminal; the file is still the one named.
TEST(file_names, control_characters_in_names_are_escaped_in_messages) {
  temp_dir dir;
  const std::string forged = "in\nERROR: forged";
  run_result result = run(dir, {"-q", "-N", "10", "-P", "1000", forged});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Failed to open input file `in\\nERROR: forged': No such file or directory.\n");

  const std::string list = "l\x1b[2Jist";
  dir.write(list, "3*2^n+1\n4*2^n+1 junk\n");
  result = run(dir, {"-q", "-N", "10", "-P", "1000", list});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Line 2: Malformed line in candidate sequence format file `l\\x1b[2Jist'.\n"
                        "ERROR: `4*2^n+1 junk' is not a sequence k*b^n+c: reading stopped at `junk' (character 9), "
                        "where the sequence should have ended.\n");
  dir.write(list, "3*2^n+1\n");
  result = run(dir, {"-N", "10", "-P", "1000", "-o", "out\ttab", list});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "Read 1 sequence from input file `l\\x1b[2Jist'.\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "to tolvane format file `out\\ttab'.\n")) << result.out;
  EXPECT_TRUE(dir.exists("out\ttab"));
}

}  // namespace
