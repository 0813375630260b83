// The two arithmetics of the 64-bit step below 2^51 leave byte-identical
// runs: the real binary sieves each case once with the floating-point step
// and once with the exact one (TOLVANE_STEP_ARITHMETIC), and the console
// output, the exit status, the sieve file and the factors file (with their
// order) must be the same. The cases cover one sequence and many, with and
// without the power-residue skip, filter classes, a run on two threads and
// a range across 2^51.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/oracle.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

struct arithmetic_case {
  const char* name;
  std::vector<std::string> args;
};

using u128 = unsigned __int128;

using oracle::powmod;

// The k of k*2^n+1 that p divides at n: -(2^-n) mod p.
std::string sequence_divided_at(uint64_t p, uint32_t n) {
  return std::to_string(p - powmod(powmod(2, n, p), p - 2, p)) + "*2^n+1";
}

std::vector<std::string> many_riesel_sequences() {
  std::vector<std::string> args = {"-n", "1", "-N", "6000", "-P", "3000000"};
  for (int k = 3; k < 80; k += 2) args.push_back(std::to_string(k) + "*2^n-1");
  return args;
}

TEST(step_arithmetic, both_arithmetics_leave_byte_identical_runs) {
  std::vector<std::string> two_threads = many_riesel_sequences();
  two_threads.insert(two_threads.end(), {"-t", "2"});
  const arithmetic_case cases[] = {
      {"one sequence, Q > 1", {"-n", "1000", "-N", "30000", "-P", "5000000", "1396*5^n-1"}},
      {"many sequences", many_riesel_sequences()},
      {"many sequences on two threads", two_threads},
      {"filter classes", {"-n", "1", "-N", "40000", "-P", "4000000", "4^n+1", "9*4^n+1"}},
      {"few subsequences, much deeper", {"-n", "1", "-N", "3000", "-P", "50000000", "3*2^n+1", "5*2^n-1"}},
      // The largest prime below 2^51 and the first above it divide a term
      // each.
      {"across 2^51",
       {"-n", "1", "-N", "2000", "-p", "2251799813000000", "-P", "2251799814000000",
        sequence_divided_at(2251799813685119ull, 1234), sequence_divided_at(2251799813685269ull, 777)}},
  };
  for (const arithmetic_case& c : cases) {
    SCOPED_TRACE(c.name);
    // No progress lines (-r 0): their times differ from run to run.
    std::vector<std::string> args = {"-Z", "-s", "0", "-r", "0", "-f", "-m", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    temp_dir floating, exact;
    const test_support::run_result f = run(floating, args, {"TOLVANE_STEP_ARITHMETIC=floating"});
    const test_support::run_result e = run(exact, args, {"TOLVANE_STEP_ARITHMETIC=exact"});
    ASSERT_EQ(f.exit_status, 0) << f.out << f.err;
    EXPECT_EQ(e.exit_status, f.exit_status);
    EXPECT_EQ(e.out, f.out);
    EXPECT_EQ(e.err, f.err);
    const std::string sieve = floating.read("tolvane.out"), factors = floating.read("tvfactors.txt");
    EXPECT_FALSE(factors.empty());
    EXPECT_EQ(exact.read("tolvane.out"), sieve);
    EXPECT_EQ(exact.read("tvfactors.txt"), factors);
  }
}

}  // namespace
