// Runs through tolvane::sieve against the command line and the brute-force
// oracle, on small random cases with a fixed seed each (printed on
// failure): the terms left and the native file written must be the
// program's, byte for byte; the factors passed to on_factor, in order, the
// lines of the program's factors file, and as a set the oracle's. The same
// holds for a sieve read from a file the program wrote and run further, and
// for a range sieved in two runs of one sieve.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/api_fixture.hpp"
#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/thrown_error.hpp"
#include "tolvane/tolvane.hpp"

namespace {

using namespace api_test;
using test_support::temp_dir;

// What one sieve of the library left.
struct api_outcome {
  uint64_t terms = 0;
  std::string sieve_file;
  std::vector<std::string> factors;
};

void expect_increasing_p(const std::vector<std::string>& factors) {
  for (size_t i = 1; i < factors.size(); ++i)
    EXPECT_LE(std::stoull(factors[i - 1]), std::stoull(factors[i])) << factors[i - 1] << " before " << factors[i];
}

uint64_t terms_in(const std::string& native_file) {
  uint64_t count = 0;
  for (const auto& [header, n] : oracle::parse_native_file(native_file).terms) count += n.size();
  return count;
}

TEST(api_runs, random_cases_match_the_command_line_and_the_oracle) {
  for (uint32_t seed = 1; seed <= 3 * range_scale; ++seed) {
    const sieve_case sc = random_case(seed);
    const oracle_outcome expected = oracle_sieve(sc);
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(sc, threads));
      temp_dir cli_dir, api_dir;
      const cli_outcome cli = run_cli(cli_dir, cli_arguments(sc, threads));
      ASSERT_EQ(cli.result.exit_status, 0) << cli.result.err;

      api_outcome api;
      {
        tolvane::sieve s;
        set_up(s, sc, api.factors);
        s.run(sc.pmin, sc.pmax, threads);
        api.terms = s.terms_remaining();
        s.write_file(api_dir.file("api.out"), tolvane::file_format::native);
      }
      api.sieve_file = api_dir.read("api.out");

      // When the last term goes, the program stops at that prime and writes
      // it as the file's pmin; the library's file says the range it was
      // given, its last pmax.
      if (terms_in(cli.sieve_file) == 0) {
        EXPECT_EQ(api.sieve_file, "pmin=" + u64(sc.pmax) + "\n");
      } else {
        EXPECT_EQ(api.sieve_file, cli.sieve_file);
      }
      EXPECT_EQ(api.terms, terms_in(cli.sieve_file));
      EXPECT_EQ(api.terms, expected.survivors);
      EXPECT_EQ(api.factors, lines_of(cli.factors_file));
      expect_increasing_p(api.factors);
      EXPECT_EQ(sorted_groups(by_prime(api.factors)), sorted_groups(expected.factors));
    }
  }
}

// The program resumes from its own file: it takes the file's pmin as the
// start of its range. The library is given that range and the same file.
TEST(api_runs, a_sieve_read_from_a_file_runs_on_as_the_command_line_resumes) {
  for (uint32_t seed = 11; seed <= 10 + 2 * range_scale; ++seed) {
    sieve_case sc = random_case(seed);
    sc.pmin = 3;
    const uint64_t resume_at = 100000;  // even: no prime sieved twice
    const uint64_t pmax = sc.pmax;
    sc.pmax = resume_at;
    const unsigned threads = seed % 2 == 0 ? 1 : 3;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(sc, threads) + ", then on to " + u64(pmax));

    temp_dir first, resumed, api_dir;
    const cli_outcome start = run_cli(first, cli_arguments(sc, threads));
    ASSERT_EQ(start.result.exit_status, 0) << start.result.err;
    ASSERT_NE(terms_in(start.sieve_file), 0u);
    resumed.write("tolvane.out", start.sieve_file);
    api_dir.write("start.out", start.sieve_file);
    const cli_outcome cli = run_cli(resumed, {"-q", "-Z", "-f", "-m", u64(sc.minimum), "-t", std::to_string(threads),
                                              "-P", u64(pmax), "tolvane.out"});
    ASSERT_EQ(cli.result.exit_status, 0) << cli.result.err;

    api_outcome api;
    {
      tolvane::sieve s;
      s.read_file(api_dir.file("start.out"));
      s.set_factor_minimum(sc.minimum);
      s.on_factor([&api](const tolvane::factor& f) { api.factors.push_back(factor_line(f)); });
      // Before any run the file is written at the pmin of the file read.
      s.write_file(api_dir.file("unrun.out"), tolvane::file_format::native);
      EXPECT_EQ(api_dir.read("unrun.out"), start.sieve_file);
      s.run(resume_at, pmax, threads);
      api.terms = s.terms_remaining();
      s.write_file(api_dir.file("api.out"), tolvane::file_format::native);
    }
    EXPECT_EQ(api_dir.read("api.out"), cli.sieve_file);
    EXPECT_EQ(api.terms, terms_in(cli.sieve_file));
    EXPECT_EQ(api.factors, lines_of(cli.factors_file));

    // The whole range at once, by the oracle: the resumed run reports the
    // factors from resume_at on.
    sc.pmax = pmax;
    const oracle_outcome expected = oracle_sieve(sc);
    EXPECT_EQ(api.terms, expected.survivors);
    std::multimap<uint64_t, std::string> later(expected.factors.lower_bound(resume_at), expected.factors.end());
    EXPECT_EQ(sorted_groups(by_prime(api.factors)), sorted_groups(later));
  }
}

TEST(api_runs, two_runs_of_one_sieve_equal_one_run_over_both_ranges) {
  for (uint32_t seed = 21; seed <= 20 + 2 * range_scale; ++seed) {
    sieve_case sc = random_case(seed);
    const uint64_t split = sc.pmin + (sc.pmax - sc.pmin) / 3;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(sc, 1) + " split after " + u64(split));
    temp_dir dir;
    api_outcome twice, once;
    {
      tolvane::sieve s;
      set_up(s, sc, twice.factors);
      s.run(sc.pmin, split);
      s.run(split + 1, sc.pmax);
      twice.terms = s.terms_remaining();
      s.write_file(dir.file("twice.out"), tolvane::file_format::native);
    }
    {
      tolvane::sieve s;
      set_up(s, sc, once.factors);
      s.run(sc.pmin, sc.pmax);
      once.terms = s.terms_remaining();
      s.write_file(dir.file("once.out"), tolvane::file_format::native);
    }
    twice.sieve_file = dir.read("twice.out");
    once.sieve_file = dir.read("once.out");
    EXPECT_EQ(twice.terms, once.terms);
    EXPECT_EQ(twice.sieve_file, once.sieve_file);
    EXPECT_EQ(twice.factors, once.factors);
    EXPECT_EQ(twice.sieve_file.substr(0, twice.sieve_file.find('\n')), "pmin=" + u64(sc.pmax));
    EXPECT_EQ(twice.terms, oracle_sieve(sc).survivors);
  }
}

// Every term of 1588*22^n-1 is divisible by 3: the first run takes them
// all, and a later run finds nothing to sieve.
TEST(api_runs, a_run_after_the_last_term_went_leaves_an_empty_sieve) {
  temp_dir dir;
  for (const unsigned threads : {1u, 3u}) {
    tolvane::sieve s;
    s.add_sequence("1588*22^n-1");
    s.set_n_range(10, 200);
    s.run(3, 1000, threads);
    EXPECT_EQ(s.terms_remaining(), 0u);
    s.run(1001, 200000, threads);
    EXPECT_EQ(s.terms_remaining(), 0u);
    s.write_file(dir.file("empty.out"), tolvane::file_format::native);
    EXPECT_EQ(dir.read("empty.out"), "pmin=200000\n");
  }
}

}  // namespace
