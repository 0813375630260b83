// --algebraic through the real binary: the terms it removes are exactly
// those with an identity's factorisation (judged here from the exact value
// of k*b^n), each listed once in tvalgebraic.txt with a factor that divides
// it; every other term fares as in the same run without the option; the
// factors file holds no such line and still verifies as an operand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/oracle.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;
using u128 = unsigned __int128;

struct sequence {
  uint64_t k;
  int64_t c;
};

// Every identity, its edge terms (4*2^0+1 = 5, 2^0+1 = 2 and 2^2-1 = 3
// keep), and a sequence with none; in the table's order, by k and then c.
// n <= 100, so k*b^n stays below 2^107.
const std::vector<sequence> sequences = {{1, -1}, {1, 1}, {3, 1}, {4, 1}, {9, -1}, {25, -9}, {27, 1}, {64, 1}};
const uint32_t nmax = 100;

using oracle::is_power;

bool factorable(uint64_t k, uint32_t n, int64_t c) {
  u128 value = k;
  for (uint32_t i = 0; i < n; ++i) value *= 2;
  const u128 abs_c = static_cast<u128>(c < 0 ? -c : c);
  u128 x = 0, d = 0;
  if (c < 0 && is_power(abs_c, 2, d) && is_power(value, 2, x) && x >= d + 2) return true;
  if (is_power(abs_c, 3, d) && is_power(value, 3, x) && (c < 0 ? x >= d + 2 : !(x == 1 && d == 1))) return true;
  return c > 0 && is_power(abs_c, 4, d) && value % 4 == 0 && is_power(value / 4, 4, x) && !(x == 1 && d == 1);
}

// "(3*2^210-1)" evaluated (parts a*2^j, a number, or 2^j).
u128 evaluate(const std::string& factor) {
  __int128 sum = 0;
  std::size_t at = 1;
  int sign = 1;
  while (at < factor.size() - 1) {
    std::size_t end = factor.find_first_of("+-)", at);
    const std::string part = factor.substr(at, end - at);
    __int128 value = 1;
    const std::size_t caret = part.find('^');
    if (caret == std::string::npos) {
      value = std::stoll(part);
    } else {
      const std::size_t star = part.find('*');
      if (star != std::string::npos) value = std::stoll(part.substr(0, star));
      for (int j = std::stoi(part.substr(caret + 1)); j > 0; --j) value *= 2;
    }
    sum += sign * value;
    sign = factor[end] == '-' ? -1 : 1;
    at = end + 1;
  }
  return static_cast<u128>(sum);
}

// The terms of a native sieve file, as "k*b^n+c" texts.
std::set<std::string> terms_of(const std::string& native) {
  std::set<std::string> terms;
  std::istringstream lines(native);
  std::string line, header;
  while (std::getline(lines, line)) {
    if (line.starts_with("pmin=")) continue;
    if (line.find('^') != std::string::npos) {
      header = line;
      continue;
    }
    const std::size_t n_at = header.find("^n");
    terms.insert(header.substr(0, n_at + 1) + line + header.substr(n_at + 2));
  }
  return terms;
}

std::vector<std::string> base_args() {
  std::vector<std::string> args = {"-Z", "-f", "-m", "0", "-n", "0", "-N", std::to_string(nmax), "-P", "3000"};
  for (const sequence& s : sequences) args.push_back(oracle::sequence_text(s.k, 2, s.c));
  return args;
}

TEST(algebraic, removes_exactly_the_factorable_terms_and_files_them_apart) {
  temp_dir plain_dir, dir;
  const auto plain = run(plain_dir, base_args());
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  std::vector<std::string> args = base_args();
  args.insert(args.begin(), "--algebraic");
  const auto r = run(dir, args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // the warning of algebraic factors has nothing left to warn of
  EXPECT_NE(plain.err.find("WARNING: 9*2^n-1 has algebraic factors.\n"), std::string::npos) << plain.err;

  // The expected lines, by sequence and then n, from the exact values.
  std::set<std::string> expected_terms;
  std::vector<std::string> expected_order;
  for (const sequence& s : sequences)
    for (uint32_t n = 0; n <= nmax; ++n)
      if (factorable(s.k, n, s.c)) {
        expected_terms.insert(oracle::term_text(s.k, 2, n, s.c));
        expected_order.push_back(oracle::term_text(s.k, 2, n, s.c));
      }
  const std::string listed = dir.read("tvalgebraic.txt");
  std::istringstream lines(listed);
  std::vector<std::string> listed_order;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t bar = line.find(") | ");
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string factor = line.substr(0, bar + 1);
    const std::string term = line.substr(bar + 4);
    listed_order.push_back(term);
    // term = k*2^n+c; the factor divides it and lies strictly between.
    uint64_t k = 1;
    uint32_t n = 0;
    int64_t c = 0;
    if (std::sscanf(term.c_str(), "%" SCNu64 "*2^%u%" SCNd64, &k, &n, &c) != 3) {
      k = 1;
      ASSERT_EQ(std::sscanf(term.c_str(), "2^%u%" SCNd64, &n, &c), 2) << term;
    }
    u128 value = k;
    for (uint32_t i = 0; i < n; ++i) value *= 2;
    value = static_cast<u128>(static_cast<__int128>(value) + c);
    const u128 f = evaluate(factor);
    EXPECT_TRUE(f > 1 && f < value && value % f == 0) << line;
  }
  EXPECT_EQ(listed_order, expected_order);
  EXPECT_NE(r.out.find("Removed " + std::to_string(expected_order.size()) +
                       " terms with algebraic factors, listed in `tvalgebraic.txt'.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(dir.read("tolvane.log").find("Removed " + std::to_string(expected_order.size()) + " terms with algebraic"),
            std::string::npos);

  // The survivors: the plain run's less exactly the terms listed.
  std::set<std::string> expected_survivors;
  for (const std::string& term : terms_of(plain_dir.read("tolvane.out")))
    if (!expected_terms.contains(term)) expected_survivors.insert(term);
  EXPECT_EQ(terms_of(dir.read("tolvane.out")), expected_survivors);
  // The edge terms whose factor would be 1 are still in the sieve or were
  // sieved as usual: none of them is listed.
  for (const char* kept : {"4*2^0+1", "2^0+1", "2^2+1", "2^2-1", "2^1-1"})
    EXPECT_EQ(listed.find(std::string(") | ") + kept + "\n"), std::string::npos) << kept;

  // The factors file names primes only: given back with the sieve file it
  // verifies, every term it names gone already.
  const std::string factors = dir.read("tvfactors.txt");
  ASSERT_FALSE(factors.empty());
  EXPECT_EQ(factors.find('('), std::string::npos);
  const auto again = run(dir, {"-Z", "-p", "3000", "-P", "4000", "tolvane.out", "tvfactors.txt"});
  EXPECT_EQ(again.exit_status, 0) << again.err;

  // Finding the same terms again lists none twice.
  temp_dir fresh;
  fresh.write("tvalgebraic.txt", listed);
  ASSERT_EQ(run(fresh, args).exit_status, 0);
  EXPECT_EQ(fresh.read("tvalgebraic.txt"), listed);
}

// A sieve whose every term factors: the list is written, then the run ends.
TEST(algebraic, a_sieve_left_empty_is_an_error) {
  temp_dir dir;
  const auto r = run(dir, {"-Z", "--algebraic", "-n", "1", "-N", "20", "4*9^n-1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("ERROR: No candidate sequence is left once the terms with algebraic factors are removed.\n"),
            std::string::npos)
      << r.err;
  const std::string listed = dir.read("tvalgebraic.txt");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 20);
}

// Its file takes no other role, and the work-unit commands, which sieve a
// file built already, take no --algebraic.
TEST(algebraic, refuses_a_file_in_two_roles_and_the_unit_commands) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-o", "tvalgebraic.txt"},
       "ERROR: `tvalgebraic.txt' cannot be both the algebraic factors file and the sieve file.\n"},
      {{"--split", "2"}, "ERROR: --algebraic removes terms before a sieve runs; give it to that run.\n"},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    std::vector<std::string> args = {"-Z", "--algebraic", "-N", "20", "-P", "1e5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("9*2^n-1");
    const auto r = run(dir, args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_FALSE(dir.exists("tvalgebraic.txt"));
  }
}

}  // namespace
