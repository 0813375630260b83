// Test fixture for the public interface: one sieve described once and run
// both through tolvane::sieve and through the command line, so that every
// result of the library can be held against the program's, and the
// brute-force oracle's, byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/build_speed.hpp"
#include "tolvane/tolvane.hpp"

namespace api_test {

constexpr uint64_t range_scale = test_support::full_speed_build ? 4 : 1;

struct sequence {
  uint64_t k;
  int64_t c;
};

// A new sieve: sequences of one base over an n range, sieved over a prime
// range with a factor minimum.
struct sieve_case {
  uint32_t b = 2;
  std::vector<sequence> seqs;
  uint32_t nmin = 1, nmax = 100;
  uint64_t pmin = 3, pmax = 100000;
  uint64_t minimum = 100000;
};

inline std::string u64(uint64_t x) { return std::to_string(x); }

inline std::vector<std::string> sequence_texts(const sieve_case& sc) {
  std::vector<std::string> texts;
  for (const sequence& s : sc.seqs) texts.push_back(oracle::sequence_text(s.k, sc.b, s.c));
  return texts;
}

// The command line for the case, quiet, writing the factors file, with
// extra options in front of the sequences.
inline std::vector<std::string> cli_arguments(const sieve_case& sc, unsigned threads,
                                              const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-q", "-Z", "-f", "-m", u64(sc.minimum), "-t", std::to_string(threads),
                                   "-p", u64(sc.pmin), "-P", u64(sc.pmax), "-n", std::to_string(sc.nmin),
                                   "-N", std::to_string(sc.nmax)};
  args.insert(args.end(), extra.begin(), extra.end());
  for (const std::string& t : sequence_texts(sc)) args.push_back(t);
  return args;
}

inline std::string describe(const std::vector<std::string>& args) {
  std::string s = "tolvane";
  for (const std::string& a : args) s += " '" + a + "'";
  return s;
}

// A factor as the program writes it in its factors file.
inline std::string factor_line(const tolvane::factor& f) {
  return std::to_string(f.p) + " | " + oracle::term_text(f.k, f.b, f.n, f.c);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every file in a directory by name, with its content.
inline std::map<std::string, std::string> directory_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = file_text(entry.path().string());
  return files;
}

// The files of a directory whose names end in one of the suffixes.
inline std::map<std::string, std::string> files_ending_in(const std::string& dir,
                                                          const std::vector<std::string>& suffixes) {
  std::map<std::string, std::string> kept;
  for (auto& [name, content] : directory_files(dir))
    for (const std::string& suffix : suffixes)
      if (name.ends_with(suffix)) kept[name] = content;
  return kept;
}

// What the command line left for a case.
struct cli_outcome {
  test_support::run_result result;
  std::string sieve_file;    // tolvane.out
  std::string factors_file;  // tvfactors.txt
};

inline cli_outcome run_cli(const test_support::temp_dir& dir, const std::vector<std::string>& args) {
  cli_outcome o;
  o.result = test_support::run(dir, args);
  o.sieve_file = dir.read("tolvane.out");
  o.factors_file = dir.read("tvfactors.txt");
  return o;
}

// A sieve set up for the case, collecting every factor it reports.
inline void set_up(tolvane::sieve& s, const sieve_case& sc, std::vector<std::string>& factors) {
  for (const std::string& t : sequence_texts(sc)) s.add_sequence(t);
  s.set_n_range(sc.nmin, sc.nmax);
  s.set_factor_minimum(sc.minimum);
  s.on_factor([&factors](const tolvane::factor& f) { factors.push_back(factor_line(f)); });
}

// The factors the oracle expects to be reported for the case, in
// increasing p (terms of one p in no particular order), and the number of
// terms left.
struct oracle_outcome {
  std::multimap<uint64_t, std::string> factors;
  uint64_t survivors = 0;
};

inline oracle_outcome oracle_sieve(const sieve_case& sc) {
  std::vector<oracle::sequence_terms> seqs;
  for (const sequence& s : sc.seqs) {
    oracle::sequence_terms t;
    t.k = s.k;
    t.c = s.c;
    for (uint32_t n = sc.nmin; n <= sc.nmax; ++n) t.n.push_back(n);
    seqs.push_back(t);
  }
  const auto outcomes = oracle::sieve(sc.b, seqs, std::max<uint64_t>(sc.pmin, 3), sc.pmax);
  oracle_outcome o;
  for (size_t i = 0; i < seqs.size(); ++i) {
    for (const oracle::term_outcome& t : outcomes[i]) {
      if (!t.removed()) {
        ++o.survivors;
      } else if (t.least_factor >= sc.minimum) {
        o.factors.emplace(t.least_factor,
                          std::to_string(t.least_factor) + " | " + oracle::term_text(seqs[i].k, sc.b, t.n, seqs[i].c));
      }
    }
  }
  return o;
}

// Factor lines, each group of one p sorted, for comparison with the oracle.
inline std::multimap<uint64_t, std::string> by_prime(const std::vector<std::string>& lines) {
  std::multimap<uint64_t, std::string> m;
  for (const std::string& line : lines) m.emplace(std::stoull(line), line);
  return m;
}

inline std::multimap<uint64_t, std::string> sorted_groups(std::multimap<uint64_t, std::string> m) {
  std::multimap<uint64_t, std::string> sorted;
  std::vector<std::string> group;
  for (auto it = m.begin(); it != m.end();) {
    const uint64_t p = it->first;
    group.clear();
    for (; it != m.end() && it->first == p; ++it) group.push_back(it->second);
    std::sort(group.begin(), group.end());
    for (const std::string& line : group) sorted.emplace(p, line);
  }
  return sorted;
}

// A random new sieve: two or three distinct sequences of one base whose
// terms the program accepts (c prime to b and to k, k > 0), small n, pmax
// up to about 10^6 so that both the small-prime and the 64-bit phase run.
inline sieve_case random_case(uint32_t seed) {
  std::mt19937_64 rng(seed);
  static constexpr uint32_t bases[] = {2, 3, 5, 6, 7, 10, 12, 22};
  sieve_case sc;
  sc.b = bases[rng() % std::size(bases)];
  const size_t count = 2 + rng() % 2;
  while (sc.seqs.size() < count) {
    const uint64_t k = 1 + rng() % 3000;
    int64_t c = static_cast<int64_t>(1 + rng() % 9);
    if (rng() % 2) c = -c;
    if (std::gcd(static_cast<uint64_t>(c < 0 ? -c : c), static_cast<uint64_t>(sc.b)) != 1) continue;
    if (std::gcd(static_cast<uint64_t>(c < 0 ? -c : c), k) != 1) continue;
    if (sc.b % 2 == 1 && (k + static_cast<uint64_t>(c)) % 2 == 0) continue;  // every term even
    bool seen = false;
    for (const sequence& s : sc.seqs) seen = seen || (s.k == k && s.c == c);
    if (!seen) sc.seqs.push_back({k, c});
  }
  sc.nmin = 1 + static_cast<uint32_t>(rng() % 40);
  sc.nmax = sc.nmin + 40 + static_cast<uint32_t>(rng() % (80 * range_scale));
  sc.pmin = rng() % 3 == 0 ? 10 + rng() % 5000 : rng() % 4;  // below 3 means 3
  sc.pmax = 200000 + rng() % 800000;
  static constexpr uint64_t minima[] = {0, 1000, 100000};
  sc.minimum = minima[rng() % std::size(minima)];
  return sc;
}

inline std::string describe(const sieve_case& sc, unsigned threads) { return describe(cli_arguments(sc, threads)); }

}  // namespace api_test
