// What the console shows of a run: the progress line rewritten in place on
// a terminal (a pseudo-terminal here) and nowhere else, and factor lines
// kept off the console by --no-factor-lines while the factors file still
// gets every factor.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

// A run long enough for reports every second: a prime range it cannot finish.
const std::vector<std::string> long_run = {"-Z", "-r", "1", "-n", "1", "-N", "1000", "-P", "1e13", "3*2^n+1"};

// Reads what the child wrote to the terminal until done(shown) holds or the
// child ends; false when it ended (or 60 seconds passed) first.
template <typename predicate>
bool read_until(int master, std::string& shown, predicate done) {
  for (int waited = 0; waited < 600; ++waited) {
    if (done(shown)) return true;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(master, &ready);
    timeval tenth = {0, 100000};
    if (select(master + 1, &ready, nullptr, nullptr, &tenth) <= 0) continue;
    char block[4096];
    const ssize_t got = read(master, block, sizeof block);
    if (got <= 0) return false;  // EIO: the child has closed the terminal
    shown.append(block, static_cast<std::size_t>(got));
  }
  return false;
}

// The progress lines shown whole: "\x1b[K", the line, "\r".
std::vector<std::string> progress_lines(const std::string& shown) {
  std::vector<std::string> lines;
  for (std::size_t at = shown.find("\x1b[Kp="); at != std::string::npos; at = shown.find("\x1b[Kp=", at + 1)) {
    const std::size_t end = shown.find('\r', at);
    if (end == std::string::npos) break;
    lines.push_back(shown.substr(at + 3, end - at - 3));
  }
  return lines;
}

// Runs the binary on a pseudo-terminal in dir until two progress lines have
// been shown, then stops it with SIGINT; returns all it showed.
std::string run_on_terminal(const temp_dir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text = {test_support::binary_path()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  int master = -1;
  winsize size{};
  size.ws_col = 60;
  size.ws_row = 24;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string shown;
  if (pid < 0) return shown;
  EXPECT_TRUE(read_until(master, shown, [](const std::string& text) { return progress_lines(text).size() >= 2; }))
      << shown;
  kill(pid, SIGINT);
  read_until(master, shown, [](const std::string& text) { return text.ends_with("SIGINT was received.\r\n"); });
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return shown;
}

// The lines of text split at "\n", without the terminal's "\r" before it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// On a terminal each progress line erases the last and ends in a carriage
// return, cut to the terminal's width less one column; the next message
// erases it first, and every line stays whole.
TEST(console_lines, progress_rewrites_one_line_on_a_terminal) {
  temp_dir dir;
  std::vector<std::string> args = long_run;
  args.insert(args.begin(), {"--eta", "--no-factor-lines"});
  const std::string shown = run_on_terminal(dir, args);
  const std::vector<std::string> lines = progress_lines(shown);
  EXPECT_GE(lines.size(), 2u) << shown;
  for (const std::string& line : lines) {
    // Cut at 59 columns: "p=<p>, <rate> p/sec, <s> sec/n, <count> terms ..."
    EXPECT_EQ(line.size(), 59u) << line;
    EXPECT_EQ(shown.find(line + "\r\n"), std::string::npos) << "a progress line ended a line";
  }
  EXPECT_EQ(shown.find(" | "), std::string::npos) << "a factor line was shown";
  // The stopped report follows on the line the progress held, erasing it.
  EXPECT_NE(shown.find("\r\x1b[KSieving 3 <= p <= "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\x1b[Ktolvane stopped: at p="), std::string::npos) << shown;
}

// To a file nothing is rewritten: each report is a line, with no carriage
// return or terminal control anywhere.
TEST(console_lines, progress_to_a_file_is_one_line_a_report) {
  temp_dir dir;
  const int pid = test_support::start(dir, long_run);
  ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, pid));
  sleep(2);
  kill(pid, SIGINT);
  const auto r = test_support::wait(dir, pid);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  std::size_t reports = 0;
  for (const std::string& line : lines_of(r.out))
    if (line.starts_with("p=")) {
      ++reports;
      EXPECT_NE(line.find(" remain"), std::string::npos) << line;
    }
  EXPECT_GE(reports, 1u) << r.out;
}

// --no-factor-lines takes the factor lines (and duplicates) off the console
// only: the rest of the output, and the factors file, are those of the same
// run without it; -q leaves the factors file whole too.
TEST(console_lines, no_factor_lines_keeps_the_factors_file_whole) {
  const std::vector<std::string> base = {"-Z", "-d", "-f", "-n", "1", "-N", "2000", "-P", "2e6",
                                         "3*2^n+1", "3*2^n-1"};
  temp_dir plain_dir, hidden_dir, quiet_dir;
  const auto plain = run(plain_dir, base);
  std::vector<std::string> args = base;
  args.insert(args.begin(), "--no-factor-lines");
  const auto hidden = run(hidden_dir, args);
  args.insert(args.begin(), "-q");
  const auto quiet = run(quiet_dir, args);
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  ASSERT_EQ(hidden.exit_status, 0) << hidden.err;
  ASSERT_EQ(quiet.exit_status, 0) << quiet.err;

  std::string plain_without_factors;
  std::size_t factor_lines = 0, duplicates = 0;
  for (const std::string& line : lines_of(plain.out)) {
    if (line.find(" | ") != std::string::npos) {
      ++factor_lines;
      if (line.ends_with("(duplicate)")) ++duplicates;
      continue;
    }
    plain_without_factors += line + "\n";
  }
  ASSERT_GT(factor_lines, 50u);
  ASSERT_GT(duplicates, 0u);
  EXPECT_EQ(hidden.out, plain_without_factors);
  EXPECT_EQ(quiet.out, "");
  const std::string filed = plain_dir.read("tvfactors.txt");
  EXPECT_EQ(std::count(filed.begin(), filed.end(), '\n'), static_cast<long>(factor_lines - duplicates));
  EXPECT_EQ(hidden_dir.read("tvfactors.txt"), filed);
  EXPECT_EQ(quiet_dir.read("tvfactors.txt"), filed);
  EXPECT_EQ(hidden_dir.read("tolvane.out"), plain_dir.read("tolvane.out"));
}

}  // namespace
