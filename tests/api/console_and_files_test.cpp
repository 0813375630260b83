// What a library sieve leaves outside itself: at verbosity 0 nothing on
// standard output or standard error, and no file in the current directory
// (no log, no factors file, no lock) but the files write_file is asked for,
// with no signal handler installed during a run; at verbosity 1 and 2 the
// messages the command line prints for the same run, less the program's
// own (its banner and the files it writes at the end), or those lines passed
// to a message sink instead.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_fixture.hpp"
#include "support/run_binary.hpp"
#include "support/thrown_error.hpp"
#include "tolvane/tolvane.hpp"

namespace {

using namespace api_test;
using test_support::temp_dir;

// The current directory for a scope.
class working_directory {
 public:
  explicit working_directory(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~working_directory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Standard output and standard error, at the descriptors, into files of a
// directory until finish().
class captured_output {
 public:
  explicit captured_output(const temp_dir& dir) : dir_(dir) {
    std::fflush(nullptr);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = dup(fd);
      const int file = open(dir_.file(name(fd)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(file, fd);
      close(file);
    }
  }
  ~captured_output() { finish(); }
  void finish() {
    if (saved_[0] < 0) return;
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    for (int fd : {1, 2}) {
      dup2(saved_[fd - 1], fd);
      close(saved_[fd - 1]);
      saved_[fd - 1] = -1;
    }
    out = dir_.read(name(1));
    err = dir_.read(name(2));
  }
  std::string out, err;

 private:
  static std::string name(int fd) { return fd == 1 ? "stdout.txt" : "stderr.txt"; }
  const temp_dir& dir_;
  int saved_[2] = {-1, -1};
};

bool default_action(int sig) {
  struct sigaction action {};
  sigaction(sig, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

// Terms that are primes of the range, factors above and below the minimum,
// and both phases.
sieve_case chatty_case() {
  sieve_case sc;
  sc.b = 2;
  sc.seqs = {{3, 1}, {5, -1}, {1, 3}};
  sc.nmin = 1;
  sc.nmax = 300;
  sc.pmax = 200000;
  sc.minimum = 1000;
  return sc;
}

TEST(api_quiet, a_run_prints_nothing_and_writes_only_the_files_asked_for) {
  const sieve_case sc = chatty_case();
  temp_dir work, capture, out;
  std::vector<std::string> factors;
  bool handlers_installed = false;
  bool errors_thrown = true;
  {
    const working_directory cd(work.path());
    captured_output console(capture);
    {
      tolvane::sieve s;
      set_up(s, sc, factors);
      s.on_factor([&](const tolvane::factor& f) {
        factors.push_back(factor_line(f));
        handlers_installed = handlers_installed || !default_action(SIGINT) || !default_action(SIGTERM);
      });
      s.run(sc.pmin, sc.pmax, 2);
      s.run(sc.pmax + 1, 2 * sc.pmax);
      errors_thrown = errors_thrown && test_support::thrown_error([&] { s.run(10, 5); }) != "(no error thrown)";
      s.write_file(out.file("sieve.out"), tolvane::file_format::native);
      s.write_file(out.path(), tolvane::file_format::abcd);
    }
    {
      tolvane::sieve s;
      errors_thrown = errors_thrown && test_support::thrown_error([&] { s.read_file("missing.txt"); }) != "(no error thrown)";
    }
    console.finish();
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(console.err, "");
  }
  EXPECT_TRUE(errors_thrown);
  EXPECT_FALSE(factors.empty());
  EXPECT_FALSE(handlers_installed);
  EXPECT_TRUE(default_action(SIGINT) && default_action(SIGTERM));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  std::vector<std::string> written;
  for (const auto& [name, content] : directory_files(out.path())) written.push_back(name);
  EXPECT_EQ(written, (std::vector<std::string>{"sieve.out", "tv_2.abcd"}));
}

// The closing line of -v holds times, which no two runs share.
bool is_timing_line(const std::string& line) {
  return line.starts_with("Elapsed ") && line.find(" p/sec on average, ") != std::string::npos;
}

std::string without_timing_line(const std::string& text) {
  std::string kept;
  for (const std::string& line : lines_of(text))
    if (!is_timing_line(line)) kept += line + "\n";
  return kept;
}

// The program's output without the lines a library sieve does not print:
// the banner, the files written at the end, and for a resumed run the file
// read and the split of the sieve read.
std::string without_program_lines(const std::string& text, bool resumed) {
  std::string kept;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("tolvane " + std::string(tolvane::version()) + " -- ") || line.starts_with("Wrote "))
      continue;
    if (resumed && (line.starts_with("Read ") || line.starts_with("Split "))) continue;
    if (is_timing_line(line)) continue;
    kept += line + "\n";
  }
  return kept;
}

// A first run at verbosity 1 and 2, and a second run at verbosity 1 against
// the program resumed from its file (which reads and splits the sieve
// again, where the library sieve goes on with its own).
// The command line of sc on two threads to its pmax, -v at verbosity 2.
std::vector<std::string> chatty_arguments(const sieve_case& sc, int verbosity) {
  std::vector<std::string> args = {"-Z", "-m", u64(sc.minimum), "-t", "2", "-n", std::to_string(sc.nmin),
                                   "-N", std::to_string(sc.nmax), "-P", u64(sc.pmax)};
  if (verbosity == 2) args.push_back("-v");
  for (const std::string& t : sequence_texts(sc)) args.push_back(t);
  return args;
}

TEST(api_console, verbosity_1_and_2_print_the_messages_of_the_command_line) {
  const sieve_case sc = chatty_case();
  const uint64_t pmax2 = 2 * sc.pmax;
  for (const int verbosity : {1, 2}) {
    SCOPED_TRACE("verbosity " + std::to_string(verbosity));
    temp_dir cli_dir, capture;
    const std::vector<std::string> args = chatty_arguments(sc, verbosity);
    const test_support::run_result first = test_support::run(cli_dir, args);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const test_support::run_result second =
        test_support::run(cli_dir, {"-Z", "-m", u64(sc.minimum), "-t", "2", "-P", u64(pmax2), "tolvane.out"});
    ASSERT_EQ(second.exit_status, 0) << second.err;

    std::string api_first, api_second;
    {
      std::vector<std::string> factors;
      tolvane::sieve s;
      s.set_verbosity(verbosity);
      set_up(s, sc, factors);
      captured_output console(capture);
      s.run(sc.pmin, sc.pmax, 2);
      console.finish();
      api_first = console.out;
      EXPECT_EQ(console.err, first.err);
      s.set_verbosity(1);
      captured_output again(capture);
      s.run(sc.pmax, pmax2, 2);
      again.finish();
      api_second = again.out;
      EXPECT_EQ(again.err, "");
    }
    EXPECT_EQ(without_timing_line(api_first), without_program_lines(first.out, false));
    if (verbosity == 1) { EXPECT_EQ(api_second, without_program_lines(second.out, true)); }
  }
}

// With a message sink, the same run prints nothing: the sink gets the lines
// of standard output as info and those of standard error, without
// "WARNING: ", as warnings, in order. 9*2^n-1 has algebraic factors.
TEST(api_console, a_message_sink_gets_every_line_and_nothing_is_printed) {
  sieve_case sc = chatty_case();
  sc.seqs.push_back({9, -1});
  for (const int verbosity : {1, 2}) {
    SCOPED_TRACE("verbosity " + std::to_string(verbosity));
    temp_dir cli_dir, capture;
    const std::vector<std::string> args = chatty_arguments(sc, verbosity);
    const test_support::run_result cli = test_support::run(cli_dir, args);
    ASSERT_EQ(cli.exit_status, 0) << cli.err;
    std::string expected_warnings;
    for (const std::string& line : lines_of(cli.err)) {
      ASSERT_TRUE(line.starts_with("WARNING: ")) << line;
      expected_warnings += line.substr(9) + "\n";
    }
    ASSERT_NE(expected_warnings, "");

    std::string info, warnings;
    {
      std::vector<std::string> factors;
      tolvane::sieve s;
      s.set_verbosity(verbosity);
      s.on_message([&](tolvane::message_kind kind, std::string_view text) {
        (kind == tolvane::message_kind::info ? info : warnings) += std::string(text) + "\n";
      });
      set_up(s, sc, factors);
      captured_output console(capture);
      s.run(sc.pmin, sc.pmax, 2);
      console.finish();
      EXPECT_EQ(console.out, "");
      EXPECT_EQ(console.err, "");
    }
    EXPECT_EQ(without_timing_line(info), without_program_lines(cli.out, false));
    EXPECT_EQ(warnings, expected_warnings);
  }
}

}  // namespace
