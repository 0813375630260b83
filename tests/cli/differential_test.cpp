// Whole-program differential tests: the real binary sieves small random
// cases and every outcome is compared with the brute-force oracle. The
// survivors in "tolvane.out" must be exactly the oracle's; every printed
// factor must divide its term and be the least prime of the range dividing
// it; every removed term must show its factor unless that factor is below
// --minimum; every term that is a prime of the range must be announced as
// prime and kept. The cases use a fixed, printed seed, so a failure can be
// replayed exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/build_speed.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

constexpr uint64_t top_prime = 2251799813685119ull;  // largest prime below 2^51

constexpr int case_scale = test_support::full_speed_build ? 6 : 2;

struct run_case {
  uint32_t b = 2;
  std::vector<oracle::sequence_terms> seqs;  // k, c and every n given
  uint32_t nmin = 0, nmax = 0;
  bool as_file = false;  // terms given in a native sieve file (split at once)
  // With as_file: the file says pmin=1000 and a checkpoint at pmin, taken
  // with -C -f, says where the run resumes.
  bool from_checkpoint = false;
  uint64_t pmin = 0, pmax = 0;
  uint64_t minimum = 0;
  bool duplicates = false;
  bool check = false;
  uint32_t threads = 1;
  std::vector<std::string> extra;  // further options
};

std::string u64(uint64_t x) { return std::to_string(x); }

std::string join(const std::vector<std::string>& args) {
  std::string s = "tolvane";
  for (const std::string& a : args) s += " " + a;
  return s;
}

std::string native_text(const run_case& rc) {
  std::string text = "pmin=" + u64(rc.from_checkpoint ? 1000 : rc.pmin) + "\n";
  for (const oracle::sequence_terms& s : rc.seqs) {
    text += oracle::sequence_text(s.k, rc.b, s.c) + "\n";
    for (uint32_t n : s.n) text += std::to_string(n) + "\n";
  }
  return text;
}

std::vector<std::string> reporting_arguments(const run_case& rc, uint64_t pmax) {
  std::vector<std::string> args = {"-Z", "-s", "0", "-P", u64(pmax), "-m", u64(rc.minimum)};
  if (rc.duplicates) args.push_back("-d");
  if (rc.check) args.push_back("-c");
  if (rc.threads != 1) args.insert(args.end(), {"-t", std::to_string(rc.threads)});
  args.insert(args.end(), rc.extra.begin(), rc.extra.end());
  return args;
}

std::vector<std::string> arguments(const run_case& rc, const temp_dir& dir, uint64_t pmax) {
  std::vector<std::string> args = reporting_arguments(rc, pmax);
  if (rc.as_file) {
    dir.write("input.txt", native_text(rc));
    if (rc.from_checkpoint) {
      dir.write("checkpoint.txt", "pmin=" + u64(rc.pmin) + "\n");
      args.insert(args.end(), {"-C", "-f", "-o", "tolvane.out"});
    }
    args.push_back("input.txt");
  } else {
    args.insert(args.end(), {"-p", u64(rc.pmin), "-n", std::to_string(rc.nmin), "-N", std::to_string(rc.nmax)});
    for (const oracle::sequence_terms& s : rc.seqs) args.push_back(oracle::sequence_text(s.k, rc.b, s.c));
  }
  return args;
}

// Runs one case and compares everything it printed and wrote with the oracle.
// With resume_at, the range is sieved in two runs: up to resume_at, then on
// from the sieve file the first run wrote.
void verify(const run_case& rc, uint64_t resume_at = 0) {
  temp_dir dir;
  const std::vector<std::string> args = arguments(rc, dir, resume_at != 0 ? resume_at : rc.pmax);
  SCOPED_TRACE(join(args) + (rc.as_file ? "\ninput.txt:\n" + native_text(rc) : ""));
  test_support::run_result r = run(dir, args);
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  if (resume_at != 0 && oracle::parse_native_file(dir.read("tolvane.out")).terms.size() != 0) {
    std::vector<std::string> again = reporting_arguments(rc, rc.pmax);
    again.push_back("tolvane.out");
    SCOPED_TRACE("resumed: " + join(again));
    const test_support::run_result second = run(dir, again);
    ASSERT_EQ(second.exit_status, 0) << second.out << second.err;
    r.out += second.out;
  }

  const uint64_t pmin = std::max<uint64_t>(rc.pmin, 3);
  // A sieve file sets the n range to the terms it lists.
  uint32_t nmax = rc.nmax;
  if (rc.as_file) {
    nmax = 0;
    for (const auto& s : rc.seqs) nmax = std::max(nmax, s.n.back());
  }
  const auto expected = oracle::sieve(rc.b, rc.seqs, pmin, rc.pmax);

  // Term text -> (sequence, index of n).
  std::map<std::string, std::pair<size_t, size_t>> where;
  size_t survivors = 0;
  for (size_t i = 0; i < rc.seqs.size(); ++i) {
    for (size_t j = 0; j < rc.seqs[i].n.size(); ++j) {
      where[oracle::term_text(rc.seqs[i].k, rc.b, rc.seqs[i].n[j], rc.seqs[i].c)] = {i, j};
      if (!expected[i][j].removed()) ++survivors;
    }
  }

  // The sieve file.
  const oracle::native_sieve out = oracle::parse_native_file(dir.read("tolvane.out"));
  ASSERT_TRUE(out.valid) << dir.read("tolvane.out");
  if (survivors != 0) { EXPECT_EQ(out.pmin, rc.pmax); }
  for (size_t i = 0; i < rc.seqs.size(); ++i) {
    const std::string name = oracle::sequence_text(rc.seqs[i].k, rc.b, rc.seqs[i].c);
    std::vector<uint32_t> want;
    for (const oracle::term_outcome& t : expected[i]) {
      if (!t.removed()) want.push_back(t.n);
    }
    const auto found = out.terms.find(name);
    const std::vector<uint32_t> got = found == out.terms.end() ? std::vector<uint32_t>{} : found->second;
    EXPECT_EQ(got, want) << "survivors of " << name;
  }
  EXPECT_LE(out.terms.size(), rc.seqs.size());

  // The console: factor lines and prime terms. With -f the factors file
  // holds the same factor lines.
  std::set<std::pair<size_t, size_t>> reported, announced;
  std::string factor_lines;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t bar = line.find(" | ");
    if (bar != std::string::npos && line.find_first_not_of("0123456789") == bar) {
      factor_lines += line + "\n";
      const uint64_t p = std::stoull(line.substr(0, bar));
      std::string text = line.substr(bar + 3);
      const bool duplicate = text.size() > 12 && text.ends_with(" (duplicate)");
      if (duplicate) text.resize(text.size() - 12);
      oracle::printed_term t;
      ASSERT_TRUE(oracle::parse_term(text, t)) << line;
      EXPECT_EQ(t.b, rc.b) << line;
      EXPECT_TRUE(oracle::divides(t.k, t.b, t.n, t.c, p)) << "false factor: " << line;
      EXPECT_TRUE(p >= pmin && p <= rc.pmax && p >= rc.minimum) << line;
      const auto at = where.find(text);
      if (duplicate) {
        EXPECT_TRUE(rc.duplicates) << line;
        EXPECT_LE(t.n, nmax) << line;
        if (at != where.end()) {
          const oracle::term_outcome& o = expected[at->second.first][at->second.second];
          EXPECT_TRUE(o.removed()) << "duplicate for a surviving term: " << line;
          // A resumed run sieves its first prime again.
          if (rc.threads == 1) {
            EXPECT_TRUE(o.least_factor < p || (resume_at == p && o.least_factor == p)) << line;
          }
        }
        continue;
      }
      ASSERT_NE(at, where.end()) << "factor for a term not in the sieve: " << line;
      EXPECT_TRUE(reported.insert(at->second).second) << "term removed twice: " << line;
      const oracle::term_outcome& o = expected[at->second.first][at->second.second];
      EXPECT_TRUE(o.removed()) << "removed a term no other prime divides: " << line;
      if (rc.threads == 1) { EXPECT_EQ(p, o.least_factor) << line; }
      continue;
    }
    if (line.ends_with(" is prime.")) {
      const auto at = where.find(line.substr(0, line.size() - 10));
      ASSERT_NE(at, where.end()) << line;
      EXPECT_TRUE(expected[at->second.first][at->second.second].is_prime) << line;
      announced.insert(at->second);
    }
  }
  if (rc.from_checkpoint || std::find(rc.extra.begin(), rc.extra.end(), "-f") != rc.extra.end()) {
    EXPECT_EQ(dir.read("tvfactors.txt"), factor_lines);
  }
  for (size_t i = 0; i < rc.seqs.size(); ++i) {
    for (size_t j = 0; j < rc.seqs[i].n.size(); ++j) {
      const oracle::term_outcome& o = expected[i][j];
      const std::string text = oracle::term_text(rc.seqs[i].k, rc.b, o.n, rc.seqs[i].c);
      if (o.is_prime) { EXPECT_TRUE(announced.count({i, j})) << text << " not announced as prime"; }
      if (o.removed() && o.least_factor >= rc.minimum) {
        EXPECT_TRUE(reported.count({i, j})) << text << " removed without its factor " << o.least_factor;
      }
      if (o.removed() && o.least_factor < rc.minimum && rc.threads == 1) {
        EXPECT_FALSE(reported.count({i, j})) << text << " printed although its factor is below the minimum";
      }
    }
  }
}

uint64_t gcd(uint64_t a, uint64_t b) { return std::gcd(a, b); }

uint64_t abs_c(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

bool acceptable(uint32_t b, uint64_t k, int64_t c) {
  const uint64_t a = abs_c(c);
  return k >= 1 && c != 0 && gcd(b, a) == 1 && gcd(k, a) == 1 && !((b & 1) && (k & 1) && (a & 1));
}

std::vector<uint32_t> range_of(uint32_t nmin, uint32_t nmax) {
  std::vector<uint32_t> n(nmax - nmin + 1);
  std::iota(n.begin(), n.end(), nmin);
  return n;
}

// The largest prime the small-prime step is given.
uint64_t small_limit(const run_case& rc) {
  uint64_t limit = std::max<uint64_t>(rc.b, 257);
  uint64_t max_k = 0, max_c = 0;
  for (const auto& s : rc.seqs) {
    max_k = std::max(max_k, s.k);
    max_c = std::max(max_c, abs_c(s.c));
  }
  if (max_k <= 65535 && max_c <= 65535) limit = std::max({limit, max_k, max_c});
  return limit;
}

class generator {
 public:
  explicit generator(uint64_t seed) : rng_(seed) {}

  uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
  uint64_t between(uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng_); }
  bool chance(unsigned percent) { return below(100) < percent; }

  uint32_t base() {
    static constexpr uint32_t bases[] = {2, 2, 3, 4, 5, 6, 9, 10, 12, 16, 36, 1000003, 65537, 100000};
    return bases[below(std::size(bases))];
  }

  uint64_t k_value() {
    const uint64_t r = below(100);
    if (r < 20) return 1;
    if (r < 55) return between(2, 300);
    if (r < 70) return square(between(1, 300));
    if (r < 88) return between(65536, 10000000);
    return between(1ull << 40, UINT64_MAX);
  }

  int64_t c_value() {
    const uint64_t r = below(100);
    const int64_t sign = chance(50) ? 1 : -1;
    if (r < 30) return sign;
    if (r < 50) return sign * static_cast<int64_t>(between(2, 300));
    if (r < 65) return static_cast<int64_t>(square(between(1, 300)));
    if (r < 75) return -static_cast<int64_t>(square(between(1, 300)));
    if (r < 90) return sign * static_cast<int64_t>(between(65536, 10000000));
    return sign * static_cast<int64_t>(between(1ull << 32, 1ull << 62));
  }

  // Distinct acceptable sequences of base b.
  void add_sequences(run_case& rc, size_t count) {
    std::set<std::pair<uint64_t, int64_t>> seen;
    for (const auto& s : rc.seqs) seen.insert({s.k, s.c});
    for (int attempt = 0; rc.seqs.size() < count && attempt < 1000; ++attempt) {
      const uint64_t k = k_value();
      const int64_t c = c_value();
      if (!acceptable(rc.b, k, c) || !seen.insert({k, c}).second) continue;
      rc.seqs.push_back({k, c, {}});
    }
  }

  void n_range(run_case& rc, uint32_t max_span) {
    const uint64_t r = below(100);
    rc.nmin = r < 30 ? 0 : r < 55 ? static_cast<uint32_t>(between(1, 40)) : static_cast<uint32_t>(between(100, 5000));
    rc.nmax = rc.nmin + static_cast<uint32_t>(below(max_span));
  }

  // Every n of the range, or (as a sieve file) a random part of it that
  // keeps any n already given (a planted factor's term).
  void fill_terms(run_case& rc) {
    for (auto& s : rc.seqs) {
      const std::vector<uint32_t> planted = s.n;
      s.n.clear();
      const unsigned keep = rc.as_file ? static_cast<unsigned>(between(10, 100)) : 100;
      // A file may favour a residue class so that a larger Q pays off.
      const uint32_t modulus = rc.as_file && chance(50) ? static_cast<uint32_t>(between(2, 12)) : 1;
      const uint32_t residue = static_cast<uint32_t>(below(modulus));
      for (uint32_t n = rc.nmin; n <= rc.nmax; ++n) {
        const bool given = std::find(planted.begin(), planted.end(), n) != planted.end();
        if (given || (n % modulus == residue && (keep == 100 || chance(keep)))) s.n.push_back(n);
      }
      if (s.n.empty()) s.n.push_back(rc.nmin);
    }
  }

  void reporting(run_case& rc) {
    const uint64_t r = below(100);
    rc.minimum = r < 50 ? 0 : r < 80 ? between(1, 2000) : 100000;
    rc.duplicates = chance(30);
    rc.check = chance(40);
    rc.threads = chance(15) ? 2 : 1;
    if (chance(15)) rc.extra.push_back("-y");
    if (chance(15)) rc.extra.insert(rc.extra.end(), {"-B", chance(50) ? "0.25" : "4"});
    if (chance(10)) rc.extra.insert(rc.extra.end(), {"-L", chance(50) ? "1" : "12"});
  }

 private:
  static uint64_t square(uint64_t x) { return x * x; }
  std::mt19937_64 rng_;
};

// (k*b^n) mod p, exactly.
uint64_t power_term(uint64_t k, uint32_t b, uint64_t n, uint64_t p) {
  using u128 = unsigned __int128;
  uint64_t t = 1, s = b % p;
  for (; n != 0; n >>= 1) {
    if (n & 1) t = static_cast<uint64_t>(static_cast<u128>(t) * s % p);
    s = static_cast<uint64_t>(static_cast<u128>(s) * s % p);
  }
  return static_cast<uint64_t>(static_cast<u128>(t) * (k % p) % p);
}

// A sequence k*b^n+c with the prime p dividing its term n: c is solved from
// a random k, or k from a random small c.
bool plant(generator& g, run_case& rc, uint64_t p, uint32_t n) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    uint64_t k;
    int64_t c;
    if (g.chance(50)) {
      k = g.k_value();
      const uint64_t r = power_term(k, rc.b, n, p);  // need c = -r (mod p)
      if (r == 0) continue;
      // Above 2^63 a residue is no 64-bit c.
      const bool negative = g.chance(50);
      const uint64_t magnitude = negative ? r : p - r;
      if (magnitude > static_cast<uint64_t>(INT64_MAX)) continue;
      c = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    } else {
      c = g.c_value();
      if (abs_c(c) >= p) continue;
      // k = -c / b^n (mod p): b^n inverted through Fermat.
      const uint64_t bn = power_term(1, rc.b, n, p);
      using u128 = unsigned __int128;
      uint64_t inv = 1, s = bn, e = p - 2;
      for (; e != 0; e >>= 1) {
        if (e & 1) inv = static_cast<uint64_t>(static_cast<u128>(inv) * s % p);
        s = static_cast<uint64_t>(static_cast<u128>(s) * s % p);
      }
      const uint64_t minus_c = c < 0 ? abs_c(c) % p : (p - abs_c(c) % p) % p;
      k = static_cast<uint64_t>(static_cast<u128>(minus_c) * inv % p);
    }
    bool fresh = true;
    for (const auto& s : rc.seqs) fresh = fresh && !(s.k == k && s.c == c);
    if (fresh && acceptable(rc.b, k, c)) {
      rc.seqs.push_back({k, c, {n}});
      return true;
    }
  }
  return false;
}

std::string seed_note(uint64_t seed, int index) {
  return "seed " + std::to_string(seed) + ", case " + std::to_string(index);
}

// Shapes whose k and c are squares or whose base is a square, so that the
// filter classes and the automatic prime filter engage, across both phases.
TEST(differential, special_shapes) {
  struct shape {
    uint32_t b;
    std::vector<std::pair<uint64_t, int64_t>> seqs;
    uint32_t nmin, nmax;
    uint64_t pmin, pmax;
    std::vector<std::string> extra;
  };
  const shape shapes[] = {
      {9, {{4, 1}}, 0, 400, 0, 200000, {}},
      {9, {{1, 4}}, 1, 500, 0, 200000, {}},
      {4, {{16, 1}}, 0, 600, 0, 200000, {}},
      {9, {{2, -1}}, 0, 600, 0, 200000, {}},
      {9, {{4, 1}, {1, 4}, {2, -1}, {16, 1}}, 0, 300, 0, 100000, {"-F", "6"}},
      {2, {{1, 1}, {1, -1}, {9, 1}, {4, 9}}, 0, 800, 0, 100000, {"-F", "12"}},
      {16, {{1, 1}, {4, 1}}, 0, 300, 0, 100000, {}},
      {4, {{1, 1}, {9, -1}}, 0, 300, 5, 50000, {"-y"}},
      {2, {{1396, -1}}, 1000, 3000, 0, 100000, {}},
      {5, {{1396, -1}}, 1000, 3000, 0, 300000, {"-F", "4"}},
      {36, {{1, 1}, {1, -1}, {25, 1}}, 0, 400, 0, 100000, {}},
      {2, {{1, -1}}, 0, 70, 0, 3000000, {}},  // Mersenne primes are kept
  };
  int index = 0;
  for (const shape& s : shapes) {
    SCOPED_TRACE("shape " + std::to_string(index++));
    for (const bool duplicates : {false, true}) {
      run_case rc;
      rc.b = s.b;
      rc.nmin = s.nmin;
      rc.nmax = s.nmax;
      rc.pmin = s.pmin;
      rc.pmax = s.pmax;
      rc.extra = s.extra;
      rc.duplicates = duplicates;
      rc.check = duplicates;
      rc.minimum = duplicates ? 1000 : 0;
      for (const auto& [k, c] : s.seqs) rc.seqs.push_back({k, c, range_of(s.nmin, s.nmax)});
      verify(rc);
    }
  }
}

// New sieves in the small-prime phase, across its end, and around the
// boundary itself (pmin or pmax at the limit or one past it).
TEST(differential, random_small_prime_ranges) {
  const uint64_t seed = 20240611;
  generator g(seed);
  for (int index = 0; index < 25 * case_scale; ++index) {
    SCOPED_TRACE(seed_note(seed, index));
    run_case rc;
    rc.b = g.base();
    g.add_sequences(rc, g.between(1, 4));
    if (rc.seqs.empty()) continue;
    g.n_range(rc, 400);
    const uint64_t limit = small_limit(rc);
    const uint64_t kind = g.below(100);
    if (kind < 35) {
      rc.pmin = g.chance(50) ? 0 : g.between(2, 60);
      rc.pmax = g.between(std::max<uint64_t>(rc.pmin, 3), std::min<uint64_t>(limit, 30000));
    } else if (kind < 80) {
      rc.pmin = g.chance(60) ? 0 : g.between(2, 300);
      rc.pmax = limit + g.between(1, std::min<uint64_t>(100000, 60000 + limit / 4));
    } else {
      const uint64_t edge[] = {limit - 1, limit, limit + 1, limit + 2};
      rc.pmin = g.chance(50) ? 0 : edge[g.below(4)];
      rc.pmax = std::max(rc.pmin, edge[g.below(4)]) + (g.chance(50) ? 0 : g.between(1, 2000));
    }
    if (g.chance(30)) {
      static constexpr const char* bases[] = {"2", "3", "4", "6", "12", "60"};
      rc.extra.insert(rc.extra.end(), {"-F", bases[g.below(std::size(bases))]});
    }
    g.reporting(rc);
    g.fill_terms(rc);
    verify(rc);
    if (HasFatalFailure()) return;
  }
}

// Sieve files: sparse term lists, split at once into the best base (or a
// forced one), sieved over small and over large primes.
TEST(differential, random_sieve_files) {
  const uint64_t seed = 7700417;
  generator g(seed);
  for (int index = 0; index < 15 * case_scale; ++index) {
    SCOPED_TRACE(seed_note(seed, index));
    run_case rc;
    rc.as_file = true;
    rc.b = g.base();
    g.n_range(rc, 1500);
    const uint64_t limit_guess = std::max<uint64_t>(rc.b, 257);
    if (g.chance(60)) {
      g.add_sequences(rc, g.between(1, 4));
      rc.pmin = g.chance(50) ? 0 : g.between(3, 100);
      rc.pmax = g.between(limit_guess / 2, limit_guess + 60000);
    } else {
      // Large primes with planted factors, so the 64-bit step with Q > 1
      // has something to find.
      rc.pmin = g.between(1000000, 2000000000);
      rc.pmax = rc.pmin + g.between(5000, 60000);
      const std::vector<uint64_t> primes = oracle::odd_primes(rc.pmin, rc.pmax);
      const size_t count = g.between(1, 4);
      for (size_t i = 0; i < count && !primes.empty(); ++i) {
        plant(g, rc, primes[g.below(primes.size())], static_cast<uint32_t>(g.between(rc.nmin, rc.nmax)));
      }
    }
    if (rc.seqs.empty()) continue;
    if (g.chance(30)) rc.extra.insert(rc.extra.end(), {"-F", g.chance(50) ? "6" : "4"});
    g.reporting(rc);
    g.fill_terms(rc);
    verify(rc);
    if (HasFatalFailure()) return;
  }
}

// A window of the given width: just above 10^12 (moved up by less than
// jitter), anywhere from low to 10^14, or ending at the last prime below 2^51.
void place_window(generator& g, run_case& rc, uint64_t width, uint64_t jitter, uint64_t low) {
  switch (g.below(3)) {
    case 0:
      rc.pmin = 1000000000000ull + g.below(jitter);
      rc.pmax = rc.pmin + width;
      break;
    case 1:
      rc.pmin = g.between(low, 100000000000000ull);
      rc.pmax = rc.pmin + width;
      break;
    default:
      rc.pmax = top_prime;
      rc.pmin = top_prime - width;
      break;
  }
}

// Plants between fewest and most factors: a prime of the window chosen to
// divide a chosen term.
void plant_factors(generator& g, run_case& rc, uint64_t fewest, uint64_t most) {
  const std::vector<uint64_t> primes = oracle::odd_primes(rc.pmin, rc.pmax);
  const size_t planted = g.between(fewest, most);
  for (size_t i = 0; i < planted && !primes.empty(); ++i) {
    plant(g, rc, primes[g.below(primes.size())], static_cast<uint32_t>(g.between(rc.nmin, rc.nmax)));
  }
}

// Windows of large primes with planted factors: around 10^12, in between,
// and the last window below 2^51.
TEST(differential, random_large_prime_windows) {
  const uint64_t seed = 31415926;
  generator g(seed);
  for (int index = 0; index < 15 * case_scale; ++index) {
    SCOPED_TRACE(seed_note(seed, index));
    run_case rc;
    rc.b = g.base();
    g.n_range(rc, 600);
    const uint64_t width = g.between(10000, 60000);
    place_window(g, rc, width, 1000000, 100000);
    plant_factors(g, rc, 1, 4);
    if (g.chance(40)) g.add_sequences(rc, rc.seqs.size() + 1);
    if (rc.seqs.empty()) continue;
    rc.as_file = g.chance(40);
    g.reporting(rc);
    rc.minimum = g.chance(70) ? 0 : 100000;
    g.fill_terms(rc);
    verify(rc);
    if (HasFatalFailure()) return;
  }
}

// Windows of primes from just below 2^51 to the top of the 64-bit range,
// where the exact arithmetic takes over: across 2^51 within one run, at
// 2^52, around 2^62 and 2^63 (where a sum of two residues passes 2^64) and
// below 2^64, with 64-bit k and c, planted factors, Q > 1 from sieve files,
// filter classes, -t 4, the factors file, runs resumed from their file
// across 2^51 and runs begun from a checkpoint.
struct prime_window {
  const char* name;
  uint64_t pmin, pmax;
};
constexpr uint64_t exact_start = 1ull << 51;
const prime_window prime_windows[] = {
    {"below_2_51", top_prime - 20000, top_prime},
    {"across_2_51", exact_start - 15000, exact_start + 15000},
    {"from_2_51", exact_start, exact_start + 30000},
    {"at_2_52", (1ull << 52) - 10000, (1ull << 52) + 10000},
    {"at_2_62", (1ull << 62) - 10000, (1ull << 62) + 10000},
    {"at_2_63", (1ull << 63) - 10000, (1ull << 63) + 10000},
    {"below_2_64", UINT64_MAX - 20000, UINT64_MAX},
};

void PrintTo(const prime_window& w, std::ostream* out) { *out << w.pmin << " <= p <= " << w.pmax; }

class random_windows_up_to_2_64 : public testing::TestWithParam<prime_window> {};

TEST_P(random_windows_up_to_2_64, match_the_oracle) {
  const prime_window& w = GetParam();
  const uint64_t seed = 64646464 + w.pmin;
  generator g(seed);
  for (int index = 0; index < case_scale / 2; ++index) {
    SCOPED_TRACE(seed_note(seed, index));
    run_case rc;
    rc.b = g.base();
    g.n_range(rc, 600);
    rc.pmin = w.pmin;
    rc.pmax = w.pmax;
    plant_factors(g, rc, 1, 4);
    if (g.chance(40)) g.add_sequences(rc, rc.seqs.size() + 1);
    if (rc.seqs.empty()) continue;
    rc.as_file = g.chance(50);
    g.reporting(rc);
    if (g.chance(30)) rc.threads = 4;
    rc.minimum = g.chance(70) ? 0 : 100000;
    if (g.chance(30)) rc.extra.insert(rc.extra.end(), {"-F", g.chance(50) ? "6" : "4"});
    if (g.chance(50)) rc.extra.push_back("-f");
    g.fill_terms(rc);
    // Resumed below 2^51, at it or above it when the window crosses it, or
    // begun from a checkpoint.
    const bool crosses = rc.pmin < exact_start && rc.pmax >= exact_start;
    const uint64_t resume_at = crosses && g.chance(70) ? exact_start - 3000 + g.below(6000) : 0;
    rc.from_checkpoint = rc.as_file && resume_at == 0 && g.chance(50);
    verify(rc, resume_at);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(differential, random_windows_up_to_2_64, testing::ValuesIn(prime_windows),
                         [](const testing::TestParamInfo<prime_window>& info) { return info.param.name; });

// Shapes whose filter classes engage (square k, c or b) and a term that is
// itself a prime of the window, 2^64 - 59, in windows above 2^51.
TEST(differential, filtered_shapes_above_2_51) {
  struct shape {
    uint32_t b;
    std::vector<std::pair<uint64_t, int64_t>> seqs;
    uint32_t nmin, nmax;
    uint64_t pmin, pmax;
    uint32_t threads;
  };
  const shape shapes[] = {
      {9, {{4, 1}, {1, 4}, {2, -1}}, 0, 400, (1ull << 51) - 20000, (1ull << 51) + 20000, 1},
      {4, {{16, 1}, {9, -1}}, 0, 600, (1ull << 63) - 20000, (1ull << 63) + 20000, 4},
      {2, {{1, 1}, {1, -1}, {1, -59}, {9, 1}}, 40, 800, UINT64_MAX - 20000, UINT64_MAX, 1},
  };
  int index = 0;
  for (const shape& s : shapes) {
    SCOPED_TRACE("shape " + std::to_string(index++));
    run_case rc;
    rc.b = s.b;
    rc.nmin = s.nmin;
    rc.nmax = s.nmax;
    rc.pmin = s.pmin;
    rc.pmax = s.pmax;
    rc.threads = s.threads;
    rc.duplicates = true;
    rc.check = true;
    for (const auto& [k, c] : s.seqs) rc.seqs.push_back({k, c, range_of(s.nmin, s.nmax)});
    verify(rc);
  }
}

// Published factors of Fermat numbers 2^(2^m) + 1 above 2^51, each found by
// sieving 2^n+1 over a few n around 2^m and a small window of primes around
// the factor.
TEST(differential, fermat_factors_above_2_51) {
  struct fermat_factor {
    uint32_t m;
    uint64_t p;
  };
  const fermat_factor factors[] = {
      {13, 2663848877152141313ull}, {13, 3603109844542291969ull}, {15, 2327042503868417ull},
      {25, 204393464266227713ull},  {25, 2170072644496392193ull}, {27, 231292694251438081ull},
  };
  for (const fermat_factor& f : factors) {
    SCOPED_TRACE(u64(f.p) + " divides F" + std::to_string(f.m));
    const uint32_t n = 1u << f.m;
    run_case rc;
    rc.nmin = n - 6;
    rc.nmax = n + 6;
    rc.pmin = f.p - 3000;
    rc.pmax = f.p + 3000;
    rc.seqs.push_back({1, 1, range_of(rc.nmin, rc.nmax)});
    verify(rc);
    EXPECT_EQ(oracle::sieve(2, rc.seqs, rc.pmin, rc.pmax)[0][6].least_factor, f.p);
  }
}

// The primes of the top of the oracle's range: the ten largest below 2^64.
TEST(differential, oracle_primes_below_2_64) {
  std::vector<uint64_t> want;
  for (const uint64_t d : {363, 353, 323, 279, 257, 189, 179, 95, 83, 59}) want.push_back(0 - d);
  EXPECT_EQ(oracle::odd_primes(UINT64_MAX - 400, UINT64_MAX), want);
}

// Windows where the prime source, not the step, is the work (a few short
// sequences over a wide window) with the prime source in 3 or 8 workers:
// the outcome is the oracle's, and standard output and sieve file are those
// of one thread, byte for byte.
TEST(differential, prime_source_bound_windows_on_threads) {
  const uint64_t seed = 86420;
  generator g(seed);
  for (int index = 0; index < 2 * case_scale; ++index) {
    SCOPED_TRACE(seed_note(seed, index));
    run_case rc;
    rc.b = g.base();
    g.n_range(rc, 40);
    const uint64_t width = g.between(200000, 2000000);
    place_window(g, rc, width, 100000000, 100000000);
    plant_factors(g, rc, 2, 6);
    if (rc.seqs.empty()) continue;
    rc.as_file = g.chance(40);
    g.reporting(rc);
    rc.threads = index % 2 == 0 ? 3 : 8;
    g.fill_terms(rc);
    verify(rc);
    if (HasFatalFailure()) return;

    std::string outputs[2];
    for (const uint32_t threads : {1u, rc.threads}) {
      run_case same = rc;
      same.threads = threads;
      temp_dir dir;
      const test_support::run_result r = run(dir, arguments(same, dir, same.pmax));
      ASSERT_EQ(r.exit_status, 0) << r.err;
      outputs[threads == 1 ? 0 : 1] = r.out + "\n--- tolvane.out\n" + dir.read("tolvane.out");
    }
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}

// A sieve stopped at a prime and resumed from its own file must end exactly
// like one run over the whole range: no prime skipped at the seam, no term
// lost or revived.
TEST(differential, resumed_runs_match_one_run) {
  const uint64_t seed = 5550123;
  generator g(seed);
  for (int index = 0; index < 6 * case_scale; ++index) {
    SCOPED_TRACE(seed_note(seed, index));
    run_case rc;
    rc.b = g.base();
    g.add_sequences(rc, g.between(1, 3));
    if (rc.seqs.empty()) continue;
    g.n_range(rc, 400);
    rc.as_file = g.chance(50);
    rc.pmin = g.chance(50) ? 0 : g.between(3, 200);
    rc.pmax = g.between(1000, 80000);
    g.reporting(rc);
    g.fill_terms(rc);
    const std::vector<uint64_t> primes = oracle::odd_primes(rc.pmin + 1, rc.pmax - 1);
    // Resume at a prime (sieved by both runs) or between primes.
    const uint64_t at = g.chance(50) && !primes.empty() ? primes[g.below(primes.size())] : g.between(rc.pmin + 3, rc.pmax - 1);
    verify(rc, at);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
