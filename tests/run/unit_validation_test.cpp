// tolvane-validate end to end: the results of a real unit accepted alone and
// as a pair; a forged or damaged line of each kind, a truncated file, a
// missing factor, wrong or missing done records and too few factors each
// refused with its reason word and detail (exit status 1); a factor left out
// under a forged record passes alone and is caught by a second result; and
// usage and read errors end with status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The record a client that changed its factors file would forge to match.
std::string forged_record(const std::string& record, const std::string& factors) {
  std::vector<std::string> lines = lines_of(record);
  lines.back() = "factors=" + std::to_string(factors.size()) + " fnv1a=" + fnv1a(factors);
  return joined(lines);
}

// "P | K*2^N+C" with N moved on by P - 1: P divides that term too.
std::string shifted_term(const std::string& line) {
  const uint64_t p = std::stoull(line);
  const std::size_t caret = line.find('^');
  const std::size_t sign = line.find_first_of("+-", caret);
  const uint64_t n = std::stoull(line.substr(caret + 1, sign - caret - 1));
  return line.substr(0, caret + 1) + std::to_string(n + p - 1) + line.substr(sign);
}

// sieve.txt (four sequences, 1 <= n <= 8000, sieved to 1000) split into two
// units up to 5*10^6, both run by tolvane --unit; their files returned as
// r/I.factors and r/I.done.
class unit_validation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "-n", "1", "-N", "8000", "-P", "1000", "-o", "sieve.txt", "3*2^n-1",
                                      "5*2^n+1", "7*2^n-1", "9*2^n+1"})
                  .exit_status,
              0);
    ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "--split", "2", "-P", "5000000", "sieve.txt"}).exit_status, 0);
    std::filesystem::create_directory(dir.file("r"));
    for (const char* unit : {"0", "1"}) {
      ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "--unit", unit, "sieve.txt"}).exit_status, 0);
      for (const char* suffix : {".factors", ".done"})
        dir.write(std::string("r/") + unit + suffix, dir.read(std::string("sieve.txt.units/") + unit + suffix));
    }
    factors = dir.read("r/0.factors");
    record = dir.read("r/0.done");
    lines = lines_of(factors);
    ASSERT_GT(lines.size(), 1000u);
  }

  run_result validate(const std::vector<std::string>& args) {
    return test_support::run_program(TOLVANE_VALIDATE_BINARY, dir, args);
  }
  run_result validate_unit_0() { return validate({"sieve.txt", "0", "r/0.factors", "r/0.done"}); }

  temp_dir dir;
  std::string factors, record;
  std::vector<std::string> lines;
};

TEST_F(unit_validation, good_results_are_valid_alone_and_as_a_pair) {
  const run_result one = validate_unit_0();
  EXPECT_EQ(one.exit_status, 0) << one.out << one.err;
  EXPECT_EQ(one.out, "VALID unit 0: " + std::to_string(lines.size()) + " factors, about 2694 expected.\n");
  EXPECT_EQ(one.err, "");
  const run_result other = validate({"sieve.txt", "1", "r/1.factors", "r/1.done"});
  EXPECT_EQ(other.exit_status, 0) << other.out;
  EXPECT_EQ(other.out.rfind("VALID unit 1: ", 0), 0u) << other.out;

  std::filesystem::create_directory(dir.file("s"));
  dir.write("s/0.factors", factors);
  dir.write("s/0.done", record);
  const run_result pair = validate({"sieve.txt", "0", "r/0.factors", "r/0.done", "s/0.factors", "s/0.done"});
  EXPECT_EQ(pair.exit_status, 0) << pair.out;
  EXPECT_EQ(pair.out, "VALID unit 0: the two results agree, " + std::to_string(lines.size()) +
                          " factors, about 2694 expected.\n");
}

// Each case changes the returned factors file or record of unit 0 (its
// text, and the record's, in factors and record) and names the one line
// the validator must print.
struct damage_case {
  const char* name;
  std::function<void(std::vector<std::string>& lines, std::string& record, std::string& text)> damage;
  std::function<std::string(const std::vector<std::string>& lines)> verdict;
};

TEST_F(unit_validation, damaged_results_are_refused_with_their_reason) {
  const std::string unit_1_first = lines_of(dir.read("r/1.factors")).front();
  const std::string plain_record = record;
  std::size_t deep = 0;  // the first line with p > 8000, whose term moved on is beyond the sieve
  while (std::stoull(lines[deep]) <= 8000) ++deep;
  const std::string where = " of `r/0.factors'";
  const auto line_at = [&](std::size_t index) { return "line " + std::to_string(index + 1) + where; };
  const damage_case cases[] = {
      {"a prime that does not divide its term",
       [](auto& l, auto&, auto&) {
         const std::size_t caret = l[4].find('^');
         l[4] = l[4].substr(0, caret + 1) + std::to_string(std::stoull(l[4].substr(caret + 1)) + 1) +
                l[4].substr(l[4].find_first_of("+-", caret));
       },
       [&](const auto& l) {
         return "INVALID not-a-factor: " + line_at(4) + ": " + l[4].substr(0, l[4].find(' ')) + " does not divide " +
                l[4].substr(l[4].find("| ") + 2) + ".";
       }},
      {"a composite p", [](auto& l, auto&, auto&) { l[2] = "3027 | 3*2^5-1"; },
       [&](const auto&) { return "INVALID not-a-factor: " + line_at(2) + ": 3027 is not prime."; }},
      {"a true factor of another unit's range", [&](auto& l, auto&, auto&) { l.push_back(unit_1_first); },
       [&](const auto& l) {
         return "INVALID out-of-range: " + line_at(l.size() - 1) + ": " + unit_1_first.substr(0, unit_1_first.find(' ')) +
                " is outside unit 0 (1000 <= p <= 2370047).";
       }},
      {"a true factor of a term not in the sieve", [&](auto& l, auto&, auto&) { l[deep] = shifted_term(l[deep]); },
       [&](const auto& l) {
         return "INVALID unknown-term: " + line_at(deep) + ": the term " + l[deep].substr(l[deep].find("| ") + 2) +
                " is not in the sieve as split.";
       }},
      {"a line twice", [](auto& l, auto&, auto&) { l.push_back(l[2]); },
       [&](const auto& l) {
         return "INVALID repeated: " + line_at(l.size() - 1) + ": the term " + l[2].substr(l[2].find("| ") + 2) +
                " is factored on line 3 already.";
       }},
      {"garbage", [](auto& l, auto&, auto&) { l.insert(l.begin() + 1, "12345 | x\t"); },
       [&](const auto&) { return "INVALID malformed: " + line_at(1) + " is not a factor line: `12345 | x\\t'."; }},
      {"a truncated file",
       [](auto& l, auto&, std::string& text) {
         text = joined(l);
         text.resize(text.size() - 3);
       },
       [&](const auto& l) { return "INVALID truncated: " + line_at(l.size() - 1) + " is incomplete (no newline)."; }},
      {"a factor left out", [](auto& l, auto&, auto&) { l.erase(l.begin() + 6); },
       [&](const auto& l) {
         const std::string now = joined(l);
         return "INVALID record: done record `r/0.done' does not match factors file `r/0.factors' (recorded " +
                std::to_string(factors.size()) + " bytes, digest " + fnv1a(factors) + "; now " +
                std::to_string(now.size()) + " bytes, digest " + fnv1a(now) + ").";
       }},
      {"the record of another unit", [&](auto&, auto& r, auto&) { r = dir.read("r/1.done"); },
       [](const auto&) {
         return std::string("INVALID record: done record `r/0.done' records unit 1 (2370048 <= p <= 5000000), not "
                            "unit 0 (1000 <= p <= 2370047).");
       }},
      {"a malformed record", [](auto&, auto& r, auto&) { r = "done\n"; },
       [](const auto&) { return std::string("INVALID record: done record `r/0.done' is malformed."); }},
      {"no record", [](auto&, auto& r, auto&) { r.clear(); },
       [](const auto&) { return std::string("INVALID missing: done record `r/0.done' is missing."); }},
      {"too few factors under a forged record",
       [](auto& l, auto& r, auto&) {
         l.resize(100);
         r = forged_record(r, joined(l));
       },
       [](const auto&) {
         return std::string("INVALID too-few: `r/0.factors' holds 100 factors; unit 0 (1000 <= p <= 2370047) is "
                            "expected to hold about 2694, at least 1088.");
       }},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> damaged = lines;
    std::string damaged_record = plain_record;
    std::string text;
    c.damage(damaged, damaged_record, text);
    if (text.empty()) text = joined(damaged);
    dir.write("r/0.factors", text);
    std::filesystem::remove(dir.file("r/0.done"));
    if (!damaged_record.empty()) dir.write("r/0.done", damaged_record);
    const run_result result = validate_unit_0();
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(result.out, c.verdict(damaged) + "\n");
    EXPECT_EQ(result.err, "");
  }
}

// What one result cannot show, a factor left out with the record forged to
// match, two results of the unit do: the lines in one only are listed.
TEST_F(unit_validation, a_factor_left_out_under_a_forged_record_is_caught_by_a_second_result) {
  std::vector<std::string> short_lines = lines;
  const std::string left_out = short_lines[6];
  short_lines.erase(short_lines.begin() + 6);
  std::filesystem::create_directory(dir.file("s"));
  dir.write("s/0.factors", joined(short_lines));
  dir.write("s/0.done", forged_record(record, joined(short_lines)));
  EXPECT_EQ(validate({"sieve.txt", "0", "s/0.factors", "s/0.done"}).exit_status, 0);

  const run_result pair = validate({"sieve.txt", "0", "r/0.factors", "r/0.done", "s/0.factors", "s/0.done"});
  EXPECT_EQ(pair.exit_status, 1);
  EXPECT_EQ(pair.out,
            "INVALID differ: `r/0.factors' and `s/0.factors' differ: 1 line only in the first, 0 only in the second.\n"
            "< " + left_out + "\n");
  const run_result reversed = validate({"sieve.txt", "0", "s/0.factors", "s/0.done", "r/0.factors", "r/0.done"});
  EXPECT_EQ(reversed.exit_status, 1);
  EXPECT_EQ(reversed.out,
            "INVALID differ: `s/0.factors' and `r/0.factors' differ: 0 lines only in the first, 1 only in the second.\n"
            "> " + left_out + "\n");
  // Either result refused alone is named before any comparison.
  dir.write("s/0.done", record);
  const run_result refused = validate({"sieve.txt", "0", "r/0.factors", "r/0.done", "s/0.factors", "s/0.done"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out.rfind("INVALID record: done record `s/0.done' does not match factors file `s/0.factors'", 0),
            0u)
      << refused.out;
}

TEST_F(unit_validation, usage_and_read_errors_end_with_status_2) {
  const std::string usage = "Usage: tolvane-validate SIEVE UNIT FACTORS DONE [FACTORS2 DONE2]\n";
  const struct {
    std::vector<std::string> args;
    std::string err;  // the start of standard error
  } cases[] = {
      {{}, usage},
      {{"sieve.txt", "0", "r/0.factors"}, usage},
      {{"sieve.txt", "x", "r/0.factors", "r/0.done"}, usage},
      {{"sieve.txt", "0", "r/0.factors", "r/0.done", "r/1.factors"}, usage},
      {{"sieve.txt", "2", "r/0.factors", "r/0.done"}, "ERROR: Unit 2: `sieve.txt.units' has units 0 to 1.\n"},
      {{"other.txt", "0", "r/0.factors", "r/0.done"},
       "ERROR: `other.txt' has no work units: `other.txt.units/manifest' is missing.\n"},
      {{"sieve.txt", "0", "r", "r/0.done"}, "ERROR: Factors file `r' is not a regular file.\n"},
      {{"sieve.txt", "0", "fifo", "r/0.done"}, "ERROR: Factors file `fifo' is not a regular file.\n"},
  };
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);  // never opened: it would wait for a writer
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() < 3 ? "too few arguments" : c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const run_result result = validate(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
  }
}

}  // namespace
