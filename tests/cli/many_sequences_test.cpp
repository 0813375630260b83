// A run over a list of very many sequences in no particular order, most of
// which leave the sieve, many at the same prime, in both phases and with
// several threads: the survivors and the removal lines are those a
// brute-force sieve predicts, in the order the run must log them (by the
// prime whose factor took the last term, then in table order), and the
// threaded run is byte for byte the run on one thread. Loading the list and
// the removals must cost little per sequence: this case takes well under a
// second, where work per removal proportional to the table took minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/log_lines.hpp"
#include "support/build_speed.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;

constexpr uint32_t sequence_total = test_support::full_speed_build ? 100000 : 50000;

struct outcome {
  run_result result;
  std::string log;
  std::map<std::string, std::string> files;  // every file the run left, but the log
};

// The log without its time stamps, which differ from run to run.
std::string log_messages(const std::string& log) {
  static const std::regex stamp("^.*? (tolvane started:|tolvane stopped:|removed candidate sequence)");
  std::string kept;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) kept += std::regex_replace(line, stamp, "$1", std::regex_constants::format_first_only) + "\n";
  return kept;
}

outcome sieve(const std::string& list, uint32_t threads) {
  temp_dir dir;
  dir.write("list.txt", list);
  outcome o;
  o.result = test_support::run(dir, {"-Z", "-r", "3600", "-t", std::to_string(threads), "-n", "1", "-N", "2", "-P",
                                     "1000", "list.txt"});
  o.log = log_messages(dir.read("tolvane.log"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "tolvane.log") o.files[name] = dir.read(name);
  }
  return o;
}

TEST(many_sequences, removals_in_prime_then_table_order_and_the_same_with_threads) {
  // k*2^n+1 for the odd k below 2 * sequence_total, shuffled: the small-prime
  // limit stays at its floor (k > 65535), so the 64-bit phase removes too.
  std::vector<uint64_t> ks;
  for (uint64_t k = 1; ks.size() < sequence_total; k += 2) ks.push_back(k);
  std::mt19937 random(20240611);
  std::shuffle(ks.begin(), ks.end(), random);
  std::string list;
  for (uint64_t k : ks) list += std::to_string(k) + "*2^n+1\n";

  std::sort(ks.begin(), ks.end());
  std::vector<oracle::sequence_terms> seqs;
  for (uint64_t k : ks) seqs.push_back({k, 1, {1, 2}});
  const auto expected = oracle::sieve(2, seqs, 3, 1000);
  std::map<std::string, std::vector<uint32_t>> survivors;
  std::vector<std::tuple<uint64_t, uint64_t, std::string>> removals;  // (prime of the last term, k, name)
  for (size_t i = 0; i < seqs.size(); ++i) {
    const std::string name = oracle::sequence_text(seqs[i].k, 2, 1);
    uint64_t last = 0;
    for (const oracle::term_outcome& t : expected[i]) {
      if (!t.removed()) survivors[name].push_back(t.n);
      else last = std::max(last, t.least_factor);
    }
    if (!survivors.count(name)) removals.emplace_back(last, seqs[i].k, name);
  }
  std::sort(removals.begin(), removals.end());
  std::vector<std::string> expected_lines;
  for (const auto& removal : removals) expected_lines.push_back(std::get<2>(removal));
  ASSERT_GT(removals.size(), sequence_total / 2);
  ASSERT_GT(survivors.size(), sequence_total / 10);

  const outcome one = sieve(list, 1);
  ASSERT_EQ(one.result.exit_status, 0) << one.result.err;
  EXPECT_EQ(one.result.err, "");
  EXPECT_TRUE(test_support::removal_lines(one.log) == expected_lines);
  const oracle::native_sieve out = oracle::parse_native_file(one.files.at("tolvane.out"));
  ASSERT_TRUE(out.valid);
  EXPECT_EQ(out.pmin, 1000u);
  EXPECT_TRUE(out.terms == survivors);

  const outcome three = sieve(list, 3);
  EXPECT_EQ(three.result.exit_status, 0);
  EXPECT_TRUE(three.result.out == one.result.out);
  EXPECT_EQ(three.result.err, one.result.err);
  EXPECT_TRUE(three.log == one.log);
  EXPECT_TRUE(three.files == one.files);
}

}  // namespace
