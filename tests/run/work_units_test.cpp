// Work units end to end: a multi-sequence sieve split, its units run out of
// order, two at once, stopped and killed and run again, and merged, against
// one straight run over the same range (the same sieve file byte for byte,
// the same least factor of every term), also across 2^51 with factors
// planted on both sides; a merge with units missing; the factor lines, done
// records and changed sieves a merge must refuse, each naming the file and
// leaving the sieve as it was; and two splits at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/file_lock.hpp"
#include "support/oracle.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;

const std::vector<std::string> sequences = {"3*2^n-1", "5*2^n+1", "7*2^n-1", "9*2^n+1"};
constexpr const char* pmax = "5000000";

// sieve.txt: the sequences with 1 <= n <= 8000, sieved to 1000; a copy of it
// sieved straight to pmax (every factor filed) in straight/.
class work_units : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> make = {"-q", "-Z", "-n", "1", "-N", "8000", "-P", "1000", "-o", "sieve.txt"};
    make.insert(make.end(), sequences.begin(), sequences.end());
    ASSERT_EQ(test_support::run(dir, make).exit_status, 0);
    original = dir.read("sieve.txt");
  }

  run_result tolvane(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-Z"};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::run(dir, all);
  }

  // The straight run to end over the original sieve, in a directory of its own.
  void straight_run(const std::string& end) {
    straight.write("sieve.txt", original);
    ASSERT_EQ(test_support::run(straight, {"-q", "-Z", "-f", "-m", "0", "-P", end, "-o", "sieve.txt", "sieve.txt"})
                  .exit_status,
              0);
  }

  std::string unit_file(int unit, const char* suffix) const {
    return "sieve.txt.units/" + std::to_string(unit) + "." + suffix;
  }

  temp_dir dir;
  temp_dir straight;
  std::string original;
};

// term -> least p over factor lines.
std::map<std::string, uint64_t> least_factors(const std::string& text) {
  std::map<std::string, uint64_t> least;
  std::istringstream lines(text);
  std::string line;
  static const std::regex factor_line("(\\d+) \\| (.+)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, factor_line)) {
      ADD_FAILURE() << "not a factor line: " << line;
      continue;
    }
    const uint64_t p = std::stoull(m[1]);
    auto [at, added] = least.emplace(m[2], p);
    if (!added && p < at->second) at->second = p;
  }
  return least;
}

std::string all_unit_factors(const temp_dir& dir, int units) {
  std::string text;
  for (int i = 0; i < units; ++i) text += dir.read("sieve.txt.units/" + std::to_string(i) + ".factors");
  return text;
}

std::vector<std::pair<uint64_t, uint64_t>> manifest_units(const std::string& manifest) {
  std::vector<std::pair<uint64_t, uint64_t>> units;
  std::istringstream lines(manifest);
  std::string line;
  static const std::regex unit_line("(\\d+) (\\d+) (\\d+)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, unit_line)) units.emplace_back(std::stoull(m[2]), std::stoull(m[3]));
  }
  return units;
}

TEST_F(work_units, split_run_merge_gives_the_straight_run_and_merging_again_changes_nothing) {
  straight_run(pmax);
  const run_result split = tolvane({"--split", "7", "-P", pmax, "sieve.txt"});
  ASSERT_EQ(split.exit_status, 0) << split.err;
  EXPECT_EQ(dir.read("sieve.txt"), original) << "the split changed the sieve";
  const auto units = manifest_units(dir.read("sieve.txt.units/manifest"));
  ASSERT_EQ(units.size(), 7u);
  EXPECT_EQ(units.front().first, 1000u);
  EXPECT_EQ(units.back().second, 5000000u);
  EXPECT_EQ(tolvane({"--split", "7", "-P", pmax, "sieve.txt"}).exit_status, 0) << "the same plan again";
  const run_result other = tolvane({"--split", "6", "-P", pmax, "sieve.txt"});
  EXPECT_EQ(other.exit_status, 1);
  EXPECT_NE(other.err.find("ERROR: `sieve.txt.units' holds another plan: 7 units of 1000 <= p <= 5000000."),
            std::string::npos)
      << other.err;

  // Out of order, units 3 and 4 side by side (4 with two threads).
  for (int unit : {6, 1, 5}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  const int three = test_support::start_tagged(dir, "3", {"-Z", "-q", "--unit", "3", "sieve.txt"});
  const int four = test_support::start_tagged(dir, "4", {"-Z", "-q", "-t", "2", "--unit", "4", "sieve.txt"});
  EXPECT_EQ(test_support::wait_tagged(dir, "3", three).exit_status, 0);
  EXPECT_EQ(test_support::wait_tagged(dir, "4", four).exit_status, 0);
  for (int unit : {0, 2}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  EXPECT_EQ(dir.read("sieve.txt"), original) << "a unit wrote the sieve";
  const run_result again = tolvane({"--unit", "2", "sieve.txt"});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_NE(again.out.find("Unit 2 (" + std::to_string(units[2].first) + " <= p <= " +
                           std::to_string(units[2].second) + ") is done already; nothing to do."),
            std::string::npos)
      << again.out;

  const run_result merge = tolvane({"--merge", "sieve.txt"});
  ASSERT_EQ(merge.exit_status, 0) << merge.err;
  EXPECT_NE(merge.out.find("Units of `sieve.txt': 7 done, 0 partly done, 0 pending."), std::string::npos) << merge.out;
  EXPECT_EQ(dir.read("sieve.txt"), straight.read("sieve.txt"));
  EXPECT_EQ(least_factors(all_unit_factors(dir, 7)), least_factors(straight.read("tvfactors.txt")));
  ASSERT_EQ(tolvane({"--merge", "sieve.txt"}).exit_status, 0);
  EXPECT_EQ(dir.read("sieve.txt"), straight.read("sieve.txt")) << "a second merge changed the sieve";
}

// A plan written by hand: a unit of one number, one that starts on a prime,
// one of a single prime's neighbourhood, and one much longer than the rest.
TEST_F(work_units, a_hand_made_uneven_plan_gives_the_straight_run) {
  straight_run("3000000");
  ASSERT_EQ(tolvane({"-q", "--split", "1", "-P", "3000000", "sieve.txt"}).exit_status, 0);
  dir.write("sieve.txt.units/manifest",
            "# by hand\nunits=7 pmin=1000 pmax=3000000\n"
            "0 1000 1000\n1 1001 1008\n2 1009 1009\n3 1010 40000\n4 40001 40003\n5 40004 2999999\n"
            "6 3000000 3000000\n");
  for (int unit = 6; unit >= 0; --unit)
    ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0) << unit;
  ASSERT_EQ(tolvane({"--merge", "sieve.txt"}).exit_status, 0);
  EXPECT_EQ(dir.read("sieve.txt"), straight.read("sieve.txt"));
  EXPECT_EQ(least_factors(all_unit_factors(dir, 7)), least_factors(straight.read("tvfactors.txt")));
}

// k = -1/2^n mod p, so that p divides k*2^n+1.
uint64_t planted_k(uint64_t p, uint32_t n) {
  using u128 = unsigned __int128;
  auto power = [p](uint64_t b, uint64_t e) {
    uint64_t r = 1;
    for (; e != 0; e >>= 1, b = static_cast<uint64_t>(static_cast<u128>(b) * b % p))
      if (e & 1) r = static_cast<uint64_t>(static_cast<u128>(r) * b % p);
    return r;
  };
  return p - power(power(2, n), p - 2);
}

// Units across 2^51, where the sieve changes its arithmetic: the largest
// prime below 2^51 and the first above it each divide a term of their own
// sequence, and the merged units equal the straight run.
TEST(work_units_across_2_51, split_run_merge_gives_the_straight_run) {
  const uint64_t below = 2251799813685119ull, above = 2251799813685269ull;
  std::string sieve = "pmin=" + std::to_string(below - 20000) + "\n";
  const std::pair<uint64_t, uint32_t> planted[] = {{planted_k(below, 1500), 1500}, {planted_k(above, 1700), 1700}};
  for (const auto& [k, n] : planted) {
    sieve += std::to_string(k) + "*2^n+1\n";
    for (uint32_t e = 1000; e <= 2000; ++e) sieve += std::to_string(e) + "\n";
  }
  const std::string end = std::to_string(above + 20000);
  temp_dir dir, straight;
  dir.write("sieve.txt", sieve);
  straight.write("sieve.txt", sieve);
  ASSERT_EQ(test_support::run(straight, {"-q", "-Z", "-f", "-m", "0", "-P", end, "-o", "sieve.txt", "sieve.txt"})
                .exit_status,
            0);
  ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "--split", "3", "-P", end, "sieve.txt"}).exit_status, 0);
  for (int unit = 0; unit < 3; ++unit)
    ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  ASSERT_EQ(test_support::run(dir, {"-Z", "--merge", "sieve.txt"}).exit_status, 0);
  EXPECT_EQ(dir.read("sieve.txt"), straight.read("sieve.txt"));
  const auto least = least_factors(all_unit_factors(dir, 3));
  EXPECT_EQ(least, least_factors(straight.read("tvfactors.txt")));
  for (const auto& [k, n] : planted) {
    const auto at = least.find(std::to_string(k) + "*2^" + std::to_string(n) + "+1");
    ASSERT_NE(at, least.end()) << k;
    EXPECT_EQ(at->second, k == planted[0].first ? below : above);
  }
}

std::string proc_status(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  return "";
}

// Until the unit's log says it started and it catches SIGTERM.
bool wait_until_sieving(const temp_dir& dir, int pid, const std::string& log) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string mask = proc_status(pid, "SigCgt");
    const uint64_t caught = mask.empty() ? 0 : std::stoull(mask, nullptr, 16);
    if ((caught & (1ull << (SIGTERM - 1))) != 0 && dir.read(log).find("started") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Unit 0 of two over 1000 <= p <= 3*10^7: stopped by SIGTERM, resumed and
// killed with SIGKILL once it has filed more factors, left with a torn last
// line, and run to its end.
TEST_F(work_units, a_unit_stopped_then_killed_resumes_from_its_last_save) {
  const std::string end = "30000000";
  straight_run(end);
  ASSERT_EQ(tolvane({"-q", "--split", "2", "-P", end, "sieve.txt"}).exit_status, 0);
  const std::string factors = unit_file(0, "factors");

  int pid = test_support::start_tagged(dir, "first", {"-Z", "--unit", "0", "sieve.txt"});
  ASSERT_TRUE(wait_until_sieving(dir, pid, unit_file(0, "log")));
  // Stopped once it has filed factors, which the resumed run must apply.
  const auto filing = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dir.read(factors).empty() && std::chrono::steady_clock::now() < filing)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGTERM);
  const run_result stopped = test_support::wait_tagged(dir, "first", pid);
  ASSERT_EQ(stopped.signal, SIGTERM) << stopped.err;
  const std::string checkpoint = dir.read(unit_file(0, "checkpoint"));
  ASSERT_EQ(checkpoint.rfind("pmin=", 0), 0u) << "no checkpoint";
  EXPECT_FALSE(dir.exists(unit_file(0, "done")));

  pid = test_support::start_tagged(dir, "second", {"-Z", "--unit", "0", "sieve.txt"});
  const size_t filed = dir.read(factors).size();
  ASSERT_TRUE(wait_until_sieving(dir, pid, unit_file(0, "log")));
  const run_result beside = tolvane({"--unit", "0", "sieve.txt"});
  EXPECT_EQ(beside.exit_status, 1);
  EXPECT_NE(beside.err.find("ERROR: Another run holds file `sieve.txt.units/0.checkpoint'"), std::string::npos)
      << beside.err;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dir.read(factors).size() == filed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGKILL);
  const run_result killed = test_support::wait_tagged(dir, "second", pid);
  ASSERT_EQ(killed.signal, SIGKILL);
  EXPECT_NE(killed.out.find("Resuming from checkpoint " + checkpoint.substr(0, checkpoint.find('\n'))),
            std::string::npos)
      << killed.out;
  EXPECT_NE(killed.out.find("Removed "), std::string::npos) << "the factors filed before were not applied";
  {
    std::ofstream torn(dir.file(factors), std::ios::app);
    torn << "12345 | 3*2^1";
  }

  const run_result last = tolvane({"--unit", "0", "sieve.txt"});
  ASSERT_EQ(last.exit_status, 0) << last.err;
  EXPECT_NE(last.err.find("is incomplete (no newline); skipped."), std::string::npos) << last.err;
  EXPECT_NE(last.out.find("Unit 0 is done."), std::string::npos) << last.out;
  EXPECT_TRUE(dir.exists(unit_file(0, "done")));
  EXPECT_FALSE(dir.exists(unit_file(0, "checkpoint")));
  ASSERT_EQ(tolvane({"-q", "--unit", "1", "sieve.txt"}).exit_status, 0);
  ASSERT_EQ(tolvane({"--merge", "sieve.txt"}).exit_status, 0);
  EXPECT_EQ(dir.read("sieve.txt"), straight.read("sieve.txt"));
  EXPECT_EQ(least_factors(all_unit_factors(dir, 2)), least_factors(straight.read("tvfactors.txt")));
}

// A term of a native file's header "k*b^n+c".
std::string term_of(const std::string& header, uint32_t n) {
  const size_t at = header.find("^n");
  return header.substr(0, at + 1) + std::to_string(n) + header.substr(at + 2);
}

uint64_t pmin_of(const std::string& sieve) {
  return sieve.rfind("pmin=", 0) == 0 ? std::stoull(sieve.substr(5)) : 0;
}

// A merge before unit 3 ran stops pmin at the end of unit 2 but removes what
// the other units found; a unit with factors but no done record holds pmin
// back as well; once all are done the merge completes the sieve.
TEST_F(work_units, pmin_stops_before_a_unit_not_done) {
  straight_run(pmax);
  ASSERT_EQ(tolvane({"-q", "--split", "7", "-P", pmax, "sieve.txt"}).exit_status, 0);
  const auto units = manifest_units(dir.read("sieve.txt.units/manifest"));
  for (int unit : {0, 1, 2, 4, 5, 6}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  run_result merge = tolvane({"--merge", "sieve.txt"});
  ASSERT_EQ(merge.exit_status, 0) << merge.err;
  EXPECT_NE(merge.out.find("6 done, 0 partly done, 1 pending (3)"), std::string::npos) << merge.out;
  const std::string partial = dir.read("sieve.txt");
  EXPECT_EQ(pmin_of(partial), units[2].second);
  // The original terms less every term the six units factored.
  std::string found;
  for (int unit : {0, 1, 2, 4, 5, 6}) found += dir.read(unit_file(unit, "factors"));
  const auto factored = least_factors(found);
  std::set<std::string> expected, left;
  for (const auto& [header, ns] : oracle::parse_native_file(original).terms)
    for (uint32_t n : ns) expected.insert(term_of(header, n));
  for (const auto& [term, p] : factored) EXPECT_EQ(expected.erase(term), 1u) << term;
  for (const auto& [header, ns] : oracle::parse_native_file(partial).terms)
    for (uint32_t n : ns) left.insert(term_of(header, n));
  EXPECT_EQ(left, expected);

  std::filesystem::remove(dir.file(unit_file(0, "done")));
  std::filesystem::remove(dir.file(unit_file(6, "done")));
  std::filesystem::remove(dir.file(unit_file(6, "factors")));
  dir.write(unit_file(5, "checkpoint"), "pmin=" + std::to_string(units[5].first) + "\n");
  std::filesystem::remove(dir.file(unit_file(5, "done")));
  merge = tolvane({"--merge", "sieve.txt"});
  EXPECT_NE(merge.out.find("3 done, 2 partly done (0, 5), 2 pending (3, 6)"), std::string::npos) << merge.out;
  EXPECT_EQ(pmin_of(dir.read("sieve.txt")), pmin_of(partial)) << "pmin moved back or on without unit 0";

  for (int unit : {0, 3, 5, 6}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  ASSERT_EQ(tolvane({"--merge", "sieve.txt"}).exit_status, 0);
  EXPECT_EQ(dir.read("sieve.txt"), straight.read("sieve.txt"));
}

// The commands' own errors: each ends with status 1 and its message, and
// writes nothing beyond the plan the fixture split.
TEST_F(work_units, commands_refuse_what_they_cannot_do) {
  const run_result no_plan = tolvane({"--merge", "sieve.txt"});
  EXPECT_EQ(no_plan.exit_status, 1);
  EXPECT_NE(no_plan.err.find("ERROR: `sieve.txt' has no work units: `sieve.txt.units/manifest' is missing"),
            std::string::npos)
      << no_plan.err;
  ASSERT_EQ(tolvane({"-q", "--split", "2", "-P", "1e6", "sieve.txt"}).exit_status, 0);
  const std::string own_files =
      "--split, --unit and --merge name their own files in FILE.units/; they take no --factors-file, "
      "--checkpoint-file or --log-file.";
  const std::string every_term =
      "--unit sieves every term of its sieve with every prime of its range and files every factor; it takes no "
      "--nmin, --nmax, --mod or --minimum.";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--split", "2", "sieve.txt"}, "--split needs --pmax"},
      {{"--split", "2", "-P", "1e6", "--log-file", "split.log", "sieve.txt"}, own_files},
      {{"--split", "2", "-P", "1e6", "sieve.txt", "sieve.txt"},
       "--split, --unit and --merge take one operand, the sieve file."},
      {{"--unit", "2", "sieve.txt"}, "--unit 2: `sieve.txt.units' has units 0 to 1."},
      {{"--unit", "0", "--factors-file", "mine.txt", "sieve.txt"}, own_files},
      {{"--unit", "0", "--checkpoint-file", "mine.txt", "sieve.txt"}, own_files},
      {{"--unit", "0", "-o", "out.txt", "sieve.txt"}, "--unit writes only the files of its unit"},
      {{"--unit", "0", "-P", "1e6", "sieve.txt"}, "--unit sieves the range of its unit"},
      // Each would leave the unit short of primes, terms or factors.
      {{"--unit", "0", "-M", "6,1", "sieve.txt"}, every_term},
      {{"--unit", "0", "-n", "10", "sieve.txt"}, every_term},
      {{"--unit", "0", "-N", "4000", "sieve.txt"}, every_term},
      {{"--unit", "0", "-m", "100000", "sieve.txt"}, every_term},
      {{"--merge", "--log-file", "merge.txt", "sieve.txt"}, own_files},
  };
  for (const auto& c : cases) {
    const run_result r = tolvane(c.args);
    EXPECT_EQ(r.exit_status, 1) << c.args.front();
    EXPECT_NE(r.err.find("ERROR: " + c.error), std::string::npos) << c.error << ": " << r.err;
    EXPECT_EQ(dir.read("sieve.txt"), original);
    for (const char* name : {"mine.txt", "out.txt", "merge.txt", "split.log", "sieve.txt.units/0.factors",
                             "sieve.txt.units/0.log", "sieve.txt.units/0.done"})
      EXPECT_FALSE(dir.exists(name)) << name << " after " << c.error;
  }
}

// Each damage of a done unit's factors file ends the merge with the file and
// line, and the sieve keeps its bytes.
TEST_F(work_units, a_false_or_damaged_factor_line_ends_the_merge_and_leaves_the_sieve) {
  ASSERT_EQ(tolvane({"-q", "--split", "2", "-P", "200000", "sieve.txt"}).exit_status, 0);
  for (int unit : {0, 1}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  const std::string path = unit_file(1, "factors");
  const std::string good = dir.read(path);
  const std::string first_line = good.substr(0, good.find('\n'));
  const uint64_t p = std::stoull(first_line);
  const std::string term = first_line.substr(first_line.find(" | ") + 3);
  oracle::printed_term t;
  ASSERT_TRUE(oracle::parse_term(term, t));
  const int lines = static_cast<int>(std::count(good.begin(), good.end(), '\n'));
  ASSERT_GE(lines, 3);

  // A prime that divides a term of a sequence the sieve lacks, and one that
  // divides a term beyond the sieve's n range.
  uint64_t outside_p = 0;
  uint32_t outside_n = 8001;
  for (; outside_p == 0; ++outside_n)
    for (uint64_t q : oracle::odd_primes(1000, 100000))
      if (oracle::divides(3, 2, outside_n, -1, q)) {
        outside_p = q;
        break;
      }
  const std::string outside = "3*2^" + std::to_string(--outside_n) + "-1";
  uint64_t next_prime = 0;
  for (uint64_t q : oracle::odd_primes(p + 1, p + 1000))
    if (!oracle::divides(t.k, t.b, t.n, t.c, q)) {
      next_prime = q;
      break;
    }

  struct damage {
    const char* name;
    std::string replace_first;  // the first line instead; empty: the text appended
    std::string append;
    std::string reason;
    int line;
  };
  const std::vector<damage> cases = {
      {"wrong p", std::to_string(next_prime) + " | " + term, "",
       std::to_string(next_prime) + " does not divide " + term, 1},
      {"composite p", std::to_string(p * 3) + " | " + term, "", std::to_string(p * 3) + " is not prime", 1},
      {"p that does not divide", std::to_string(p) + " | " + oracle::term_text(t.k, t.b, t.n + 1, t.c), "",
       std::to_string(p) + " does not divide " + oracle::term_text(t.k, t.b, t.n + 1, t.c), 1},
      {"unknown sequence", "", "13 | 19*2^1+1\n", "the sequence 19*2^n+1 is not in the sieve", lines + 1},
      {"term beyond the sieve", "", std::to_string(outside_p) + " | " + outside + "\n",
       "the term " + outside + " is not in the sieve", lines + 1},
      {"garbage", "", "x7 | not a factor\n", "malformed line", lines + 1},
      {"truncated last line", "", first_line.substr(0, first_line.size() - 1),
       "the last line is incomplete (no newline)", lines + 1},
  };
  const std::string before = dir.read("sieve.txt");
  for (const damage& d : cases) {
    std::string text = good;
    if (!d.replace_first.empty()) text = d.replace_first + good.substr(good.find('\n'));
    text += d.append;
    dir.write(path, text);
    const run_result merge = tolvane({"--merge", "sieve.txt"});
    EXPECT_EQ(merge.exit_status, 1) << d.name;
    EXPECT_NE(merge.err.find("ERROR: Line " + std::to_string(d.line) + " of factors file `sieve.txt.units/1.factors': " +
                             d.reason + "."),
              std::string::npos)
        << d.name << ": " << merge.err;
    EXPECT_EQ(dir.read("sieve.txt"), before) << d.name;
  }
  dir.write(path, good);
  EXPECT_EQ(tolvane({"-q", "--merge", "sieve.txt"}).exit_status, 0);
}

// 64-bit FNV-1a, as the done records and the plan's identity use it.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The record unit 1 of two must write, from the plan's files and its factors.
std::string expected_record(const temp_dir& dir, uint64_t first, uint64_t last, const std::string& factors) {
  const uint64_t plan = fnv1a(dir.read("sieve.txt.units/manifest") + dir.read("sieve.txt.units/sieve"));
  return "# tolvane work unit done\nplan=" + hex(plan) + " unit=1 first=" + std::to_string(first) +
         " last=" + std::to_string(last) + "\nfactors=" + std::to_string(factors.size()) + " fnv1a=" +
         hex(fnv1a(factors)) + "\n";
}

// A done record says what was done; one that does not match its plan, its
// unit or its factors file ends the merge naming it, with the sieve as it
// was, and the unit run again sieves its range anew and records it again.
TEST_F(work_units, a_done_record_that_does_not_match_ends_the_merge_and_the_unit_runs_again) {
  straight_run("200000");
  ASSERT_EQ(tolvane({"-q", "--split", "2", "-P", "200000", "sieve.txt"}).exit_status, 0);
  for (int unit : {0, 1}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  const auto units = manifest_units(dir.read("sieve.txt.units/manifest"));
  const std::string record = unit_file(1, "done");
  const std::string good = dir.read(record);
  const std::string factors = dir.read(unit_file(1, "factors"));
  EXPECT_EQ(good, expected_record(dir, units[1].first, units[1].second, factors));
  const std::string last_line_dropped = factors.substr(0, factors.rfind('\n', factors.size() - 2) + 1);
  std::string other_plan = good;
  other_plan[other_plan.find("plan=") + 5] = other_plan[other_plan.find("plan=") + 5] == '0' ? '1' : '0';

  struct mismatch {
    const char* name;
    std::string record;   // unit 1's record instead
    std::string factors;  // unit 1's factors file instead; empty: as it is
    std::string reason;
  };
  const std::vector<mismatch> cases = {
      {"garbage", "garbage\n", "", "is malformed"},
      {"the older form", "done at p=200000\n", "", "is of the older form, which does not say what was done"},
      {"more after the record", good + "x=1\n", "", "is malformed"},
      {"unit 0's record", dir.read(unit_file(0, "done")), "",
       "records unit 0 (" + std::to_string(units[0].first) + " <= p <= " + std::to_string(units[0].second) +
           "), not unit 1 (" + std::to_string(units[1].first) + " <= p <= " + std::to_string(units[1].second) + ")"},
      {"another plan", other_plan, "", "belongs to another plan"},
      {"a factor line lost", good, last_line_dropped,
       "does not match factors file `sieve.txt.units/1.factors' (recorded " + std::to_string(factors.size()) +
           " bytes, digest " + hex(fnv1a(factors)) + "; now " + std::to_string(last_line_dropped.size()) +
           " bytes, digest " + hex(fnv1a(last_line_dropped)) + ")"},
  };
  for (const mismatch& m : cases) {
    dir.write(record, m.record);
    dir.write(unit_file(1, "factors"), m.factors.empty() ? factors : m.factors);
    const run_result merge = tolvane({"--merge", "sieve.txt"});
    EXPECT_EQ(merge.exit_status, 1) << m.name;
    EXPECT_NE(merge.err.find("ERROR: Done record `sieve.txt.units/1.done' " + m.reason), std::string::npos)
        << m.name << ": " << merge.err;
    EXPECT_NE(merge.err.find("ERROR: Run unit 1 again: it sieves its range anew and replaces the record.\n"),
              std::string::npos)
        << m.name << ": " << merge.err;
    EXPECT_EQ(dir.read("sieve.txt"), original) << m.name;
  }

  // The last case left a line lost: the unit finds its factor again.
  const run_result again = tolvane({"--unit", "1", "sieve.txt"});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_NE(again.err.find("Done record `sieve.txt.units/1.done' does not match factors file"), std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("; sieving unit 1 again."), std::string::npos) << again.err;
  const std::string refiled = dir.read(unit_file(1, "factors"));
  EXPECT_EQ(dir.read(record), expected_record(dir, units[1].first, units[1].second, refiled));
  const run_result merge = tolvane({"--merge", "sieve.txt"});
  ASSERT_EQ(merge.exit_status, 0) << merge.err;
  EXPECT_EQ(dir.read("sieve.txt"), straight.read("sieve.txt"));
}

// The sieve merged into must be the one split, less terms removed since: a
// term, a sequence or a base the split did not have ends the merge naming
// both files; a term removed by hand stays removed.
TEST_F(work_units, the_merge_refuses_a_sieve_with_terms_the_split_did_not_have) {
  straight_run("200000");
  ASSERT_EQ(tolvane({"-q", "--split", "2", "-P", "200000", "sieve.txt"}).exit_status, 0);
  for (int unit : {0, 1}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  // The last sequence of the file is 9*2^n+1, with terms up to 8000 at most.
  std::string other_base = original;
  for (std::size_t at = 0; (at = other_base.find("*2^n", at)) != std::string::npos; ++at) other_base[at + 1] = '8';
  const struct {
    const char* name;
    std::string sieve;
    std::string difference;
  } cases[] = {
      {"a term added", original + "8001\n", "it holds the term 9*2^8001+1, which the sieve as split does not"},
      {"a sequence added", original + "11*2^n+1\n5\n",
       "it holds the sequence 11*2^n+1, which the sieve as split does not"},
      {"another base", other_base, "its base is 8, that of the sieve as split 2"},
  };
  for (const auto& c : cases) {
    dir.write("sieve.txt", c.sieve);
    const run_result merge = tolvane({"--merge", "sieve.txt"});
    EXPECT_EQ(merge.exit_status, 1) << c.name;
    EXPECT_NE(merge.err.find("ERROR: `sieve.txt' is not the sieve split into `sieve.txt.units/sieve': " +
                             c.difference + ".\nERROR: Only terms removed since the split may differ: merge into "
                             "the sieve that was split.\n"),
              std::string::npos)
        << c.name << ": " << merge.err;
    EXPECT_EQ(dir.read("sieve.txt"), c.sieve) << c.name;
  }

  // The first term the straight run keeps, taken out by hand, stays out.
  const std::string merged = straight.read("sieve.txt");
  const auto first_term_at = [](const std::string& sieve) { return sieve.find('\n', sieve.find('\n') + 1) + 1; };
  ASSERT_EQ(merged.substr(merged.find('\n'), first_term_at(merged) - merged.find('\n')),
            original.substr(original.find('\n'), first_term_at(original) - original.find('\n')))
      << "the first sequence is gone";
  const std::string kept = merged.substr(first_term_at(merged), merged.find('\n', first_term_at(merged)) + 1 -
                                                                     first_term_at(merged));
  std::string less = original;
  const std::size_t at = less.find("\n" + kept, first_term_at(original) - 1);
  ASSERT_NE(at, std::string::npos);
  less.erase(at + 1, kept.size());
  dir.write("sieve.txt", less);
  ASSERT_EQ(tolvane({"-q", "--merge", "sieve.txt"}).exit_status, 0);
  std::string expected = merged;
  expected.erase(first_term_at(merged), kept.size());
  EXPECT_EQ(dir.read("sieve.txt"), expected);
}

// Two splits into different plans at once: one writes its plan and the
// other is refused, either by the lock or by the plan it finds.
TEST_F(work_units, of_two_splits_at_once_one_is_refused) {
  for (int attempt = 0; attempt < 12; ++attempt) {
    std::filesystem::remove_all(dir.file("sieve.txt.units"));
    const int four = test_support::start_tagged(dir, "four", {"-Z", "-q", "--split", "4", "-P", "1e6", "sieve.txt"});
    const int eight = test_support::start_tagged(dir, "eight", {"-Z", "-q", "--split", "8", "-P", "1e6", "sieve.txt"});
    const run_result results[] = {test_support::wait_tagged(dir, "four", four),
                                  test_support::wait_tagged(dir, "eight", eight)};
    ASSERT_EQ(results[0].exit_status + results[1].exit_status, 1)
        << "attempt " << attempt << ": " << results[0].err << results[1].err;
    const int refused = results[0].exit_status == 1 ? 0 : 1;
    const std::string& err = results[refused].err;
    EXPECT_TRUE(err.find("ERROR: Another run holds file `sieve.txt.units/manifest' (lock file "
                         "`sieve.txt.units/manifest.lock').") != std::string::npos ||
                err.find("ERROR: `sieve.txt.units' holds another plan") != std::string::npos)
        << err;
    EXPECT_EQ(manifest_units(dir.read("sieve.txt.units/manifest")).size(), refused == 0 ? 8u : 4u);
  }
}

// Every file under the directory with its bytes.
std::map<std::string, std::string> snapshot(const temp_dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(dir.path()).string()] = dir.read(entry.path().lexically_relative(dir.path()).string());
  return files;
}

uint64_t lines_of(const std::string& text) { return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')); }

// A campaign with a unit in every state: 0 done, 1 running (its lock held
// here), 2 partly done, 3 with a damaged done record, 4 pending, 5 with a
// damaged checkpoint. The report writes nothing, not even a lock file, and
// after a merge (once 3 is mended) shows the sieve's new pmin.
TEST_F(work_units, units_status_reports_every_state_and_writes_nothing) {
  ASSERT_EQ(tolvane({"-q", "--split", "6", "-P", "200000", "sieve.txt"}).exit_status, 0);
  const auto units = manifest_units(dir.read("sieve.txt.units/manifest"));
  for (int unit : {0, 2, 3}) ASSERT_EQ(tolvane({"-q", "--unit", std::to_string(unit), "sieve.txt"}).exit_status, 0);
  std::filesystem::remove(dir.file(unit_file(2, "done")));
  dir.write(unit_file(2, "checkpoint"), "pmin=" + std::to_string(units[2].first) + "\n");
  dir.write(unit_file(3, "done"), "garbage\n");
  dir.write(unit_file(5, "checkpoint"), "pmin=1\n");
  file_lock running;
  ASSERT_EQ(running.acquire(dir.file(unit_file(1, "checkpoint"))), lock_result::LOCK_TAKEN);
  // The split an hour and a bit ago, for the time left.
  const auto split_time = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(4000);
  std::filesystem::last_write_time(dir.file("sieve.txt.units/manifest"), split_time);
  const uint64_t factors0 = lines_of(dir.read(unit_file(0, "factors")));
  const uint64_t factors2 = lines_of(dir.read(unit_file(2, "factors")));
  const uint64_t factors3 = lines_of(dir.read(unit_file(3, "factors")));
  const std::string plan = hex(fnv1a(dir.read("sieve.txt.units/manifest") + dir.read("sieve.txt.units/sieve")));
  const auto unit_line = [&](int unit, const std::string& state, uint64_t p, const char* share, uint64_t factors,
                             const std::string& damage) {
    return "Unit " + std::to_string(unit) + ": " + state + ", p=" + std::to_string(p) + ", " + share + " done, " +
           std::to_string(factors) + " factor" + (factors == 1 ? "" : "s") + damage + ".\n";
  };
  const std::string unit_lines =
      unit_line(0, "done", units[0].second, "100.0%", factors0, "") +
      unit_line(1, "running", units[1].first, "0.0%", 0, "") +
      unit_line(2, "partly done", units[2].first, "0.0%", factors2, "") +
      unit_line(3, "damaged", units[3].first, "0.0%", factors3,
                ": done record `sieve.txt.units/3.done' is malformed") +
      unit_line(4, "pending", units[4].first, "0.0%", 0, "") +
      unit_line(5, "damaged", units[5].first, "0.0%", 0,
                ": checkpoint `sieve.txt.units/5.checkpoint' is not \"pmin=P\" with P in the unit's range");
  const std::string campaign = "Campaign: 1 done, 1 running, 1 partly done, 1 pending, 2 damaged; ";
  const std::regex campaign_tail("(\\d+\\.\\d)% done, (\\d+) factors; time left (\\w+)\\.\n");

  const auto check_report = [&](uint64_t pmin) {
    const auto before = snapshot(dir);
    const run_result text = tolvane({"-q", "--units-status", "sieve.txt"});
    ASSERT_EQ(text.exit_status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const std::string head = "Units of `sieve.txt': 6 of 1000 <= p <= 200000 (plan " + plan +
                             "); `sieve.txt' is at pmin=" + std::to_string(pmin) + ".\n";
    const std::string fixed = head + unit_lines + campaign;
    EXPECT_EQ(text.out.substr(0, fixed.size()), fixed);
    std::smatch m;
    const std::string tail = text.out.size() > fixed.size() ? text.out.substr(fixed.size()) : "";
    ASSERT_TRUE(std::regex_match(tail, m, campaign_tail)) << text.out;
    EXPECT_EQ(std::stoull(m[2]), factors0 + factors2 + factors3);
    EXPECT_NE(m[3], "unknown");

    const run_result json = tolvane({"-q", "--units-status", "--json", "sieve.txt"});
    ASSERT_EQ(json.exit_status, 0) << json.err;
    for (const std::string& member :
         {"{\"sieve\": \"sieve.txt\", \"plan\": \"" + plan + "\", \"pmin\": " + std::to_string(pmin) +
              ", \"first\": 1000, \"last\": 200000, \"units\": [{\"unit\": 0, \"first\": 1000, \"last\": " +
              std::to_string(units[0].second) + ", \"state\": \"done\", \"p\": " + std::to_string(units[0].second) +
              ", \"fraction_done\": 1.000000, \"factors\": " + std::to_string(factors0) + ", \"damage\": null}",
          std::string("\"state\": \"running\""), std::string("\"state\": \"partly_done\""),
          std::string("\"damage\": \"done record `sieve.txt.units/3.done' is malformed\"}"),
          std::string("\"counts\": {\"pending\": 1, \"running\": 1, \"partly_done\": 1, \"done\": 1, \"damaged\": 2}"),
          ", \"factors\": " + std::to_string(factors0 + factors2 + factors3) + ", \"seconds_left\": "})
      EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n" << json.out;
    // The share of unit 0 by li, and the time left at the pace since the
    // split: 4000 s times the share left over the share done.
    std::smatch share;
    ASSERT_TRUE(std::regex_search(json.out, share, std::regex("\"fraction_done\": ([0-9.]+), \"factors\": \\d+, "
                                                              "\"seconds_left\": ([0-9.]+)\\}\n$")))
        << json.out;
    const double fraction = std::stod(share[1]);
    EXPECT_GT(fraction, 0.05);
    EXPECT_LT(fraction, 0.5);
    EXPECT_NEAR(std::stod(share[2]), 4000 * (1 - fraction) / fraction, 20 / fraction);
    EXPECT_EQ(snapshot(dir), before) << "the report wrote a file";
  };
  check_report(1000);

  // With unit 3's record set aside, the merge moves pmin past unit 0 only.
  std::filesystem::rename(dir.file(unit_file(3, "done")), dir.file("3.done.aside"));
  ASSERT_EQ(tolvane({"-q", "--merge", "sieve.txt"}).exit_status, 0);
  std::filesystem::rename(dir.file("3.done.aside"), dir.file(unit_file(3, "done")));
  check_report(units[0].second);
}

}  // namespace
