// --pfgw-stop-on-prime through the binary: the ABC header carries pfgw's
// clause and the terms are those of a run without it, the file resumes with
// its pmin, sequences that share k are warned of, and the option needs -w.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;
using test_support::with;

const std::vector<std::string> range = {"-q", "-Z", "-n", "1", "-N", "300", "-P", "1000", "-w"};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

std::string after_first_line(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

TEST(pfgw_stop_on_prime, adds_the_clause_and_keeps_the_terms) {
  temp_dir plain;
  temp_dir stopping;
  const std::vector<std::string> sequences = {"3*2^n+1", "5*2^n-1", "7*2^n+1"};
  ASSERT_EQ(run(plain, with(range, sequences)).exit_status, 0);
  const auto r = run(stopping, with(with(range, {"--pfgw-stop-on-prime"}), sequences));
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string file = stopping.read("tv_2.pfgw");
  EXPECT_EQ(first_line(file),
            "ABC $a*2^$b$c {number_primes,$a,1} // Sieved to 1000 with tolvane\n");
  EXPECT_EQ(first_line(plain.read("tv_2.pfgw")), "ABC $a*2^$b$c // Sieved to 1000 with tolvane\n");
  EXPECT_FALSE(after_first_line(file).empty());
  EXPECT_EQ(after_first_line(file), after_first_line(plain.read("tv_2.pfgw")));

  // Read back, the file resumes at its pmin and is written with the clause
  // again when the option is given again.
  const auto resumed = run(stopping, {"-Z", "-w", "--pfgw-stop-on-prime", "-P", "2000", "tv_2.pfgw"});
  ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
  EXPECT_NE(resumed.out.find("tolvane started: 1 <= n <= 300, 1000 <= p <= 2000\n"), std::string::npos)
      << resumed.out;
  EXPECT_EQ(first_line(stopping.read("tv_2.pfgw")),
            "ABC $a*2^$b$c {number_primes,$a,1} // Sieved to 2000 with tolvane\n");
}

TEST(pfgw_stop_on_prime, warns_of_sequences_that_share_k_and_needs_w) {
  temp_dir dir;
  auto r = run(dir, with(range, {"--pfgw-stop-on-prime", "5*2^n-1", "3*2^n+1", "3*2^n-1"}));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "WARNING: pfgw counts primes by k: with --pfgw-stop-on-prime the sequences with k=3 stop together at the "
            "first prime of any of them.\n");

  r = run(dir, {"-n", "1", "-N", "300", "--pfgw-stop-on-prime", "3*2^n+1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: --pfgw-stop-on-prime needs -w (--pfgw).\n");
}

}  // namespace
