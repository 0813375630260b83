// The example program of the public interface, two sieves on two threads,
// against the command line it says it equals:
//
//     tolvane -n 1000 -N 100000 -P 1e7 '1396*5^n-1'
//
// Its two files are the program's tolvane.out byte for byte, it prints the
// program's count of terms left, and it writes nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "api/api_fixture.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::temp_dir;

struct example_run {
  std::string out;
  int exit_status = -1;
};

// Runs the example in dir, its standard error with its standard output.
example_run run_example(const temp_dir& dir) {
  const std::string command = "cd '" + dir.path() + "' && '" TOLVANE_EXAMPLE "' 2>&1";
  example_run r;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, got);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
  return r;
}

TEST(api_example, two_sieves_on_two_threads_match_the_command_line) {
  temp_dir example_dir, cli_dir;
  const example_run example = run_example(example_dir);
  ASSERT_EQ(example.exit_status, 0) << example.out;
  const test_support::run_result cli =
      test_support::run(cli_dir, {"-Z", "-n", "1000", "-N", "100000", "-P", "1e7", "1396*5^n-1"});
  ASSERT_EQ(cli.exit_status, 0) << cli.err;

  std::smatch counted, printed;
  ASSERT_TRUE(std::regex_search(cli.out, counted,
                                std::regex("\nSieving 3 <= p <= 10000000 eliminated [0-9]+ terms, ([0-9]+) remain\\.\n")))
      << cli.out;
  ASSERT_TRUE(std::regex_match(example.out, printed,
                               std::regex("tolvane " TOLVANE_VERSION ": ([0-9]+) and ([0-9]+) terms remain\\.\n")))
      << example.out;
  EXPECT_EQ(printed[1], counted[1]);
  EXPECT_EQ(printed[2], counted[1]);

  const std::string expected = cli_dir.read("tolvane.out");
  ASSERT_NE(expected, "");
  EXPECT_EQ(api_test::directory_files(example_dir.path()),
            (std::map<std::string, std::string>{{"two-sieves-1.out", expected}, {"two-sieves-2.out", expected}}));
}

}  // namespace
