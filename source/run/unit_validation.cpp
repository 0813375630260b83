// The validation of returned work units.
//
// A result is judged in the order its faults are cheapest to name: each
// line of its factors file first (the shape of a factor line, p in the
// unit's range, p prime and dividing its term exactly, the term one of the
// sieve as split, and no term twice, as a unit without -d files each term
// once), then its done record against the plan and the factors file as they
// are, then the count of its lines against the count the range is expected
// to hold. Every line that passes is a true factor a client cannot fake;
// what no single result can show is a factor left out, which the record
// (bound to the file's digest) does not prove either once a client forges
// both, and which a second result of the unit, compared line by line, meets.
//
// The lines are read with a bound on their length, so that a returned file
// of one endless line is refused without being held in memory.
#include "run/unit_validation.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "arith/factor_verification.hpp"
#include "files/factors_input.hpp"
#include "files/native_term_set.hpp"
#include "files/unit_done_record.hpp"
#include "files/work_unit_plan.hpp"
#include "messages/control_escapes.hpp"
#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

// Longer than any factor line (p, k and c of 20 digits, b and n of 10).
constexpr std::size_t longest_line = 256;

using factor_key = std::tuple<uint64_t, uint64_t, uint32_t, uint32_t, int64_t>;  // p, k, b, n, c
using term_key = std::tuple<uint64_t, int64_t, uint32_t>;                        // k, c, n

struct read_result {
  std::map<factor_key, std::string> lines;  // each factor and its text
};

struct unit_context {
  uint32_t unit = 0;
  work_unit range;
  uint64_t plan = 0;
  const native_term_set* copy = nullptr;
};

std::string quoted(const std::string& path) {
  std::string text = "`";
  text += escape_control_characters(path);
  text += '\'';
  return text;
}

std::string range_text(const unit_context& unit) {
  return "unit " + std::to_string(unit.unit) + " (" + std::to_string(unit.range.first) +
         " <= p <= " + std::to_string(unit.range.last) + ")";
}

bool refuse(unit_verdict& verdict, const char* reason, const std::string& detail) {
  verdict.valid = false;
  verdict.reason = reason;
  verdict.detail = detail;
  return false;
}

// The term of a factor line as written, white space after it left out.
std::string term_text(const std::string& line) {
  std::string term = line.substr(line.find(" | ") + 3);
  while (!term.empty() && std::strchr(" \t\n\v\f\r", term.back()) != nullptr) term.pop_back();
  return term;
}

// One line into text; false at the end of the file. complete is false for a
// last line without its newline, and for a line longer than any factor line
// (whose rest is left unread).
bool read_line(std::FILE* stream, std::string& text, bool& complete) {
  text.clear();
  complete = false;
  int ch = 0;
  while ((ch = std::getc(stream)) != EOF) {
    text += static_cast<char>(ch);
    if (ch == '\n') {
      complete = true;
      return true;
    }
    if (text.size() > longest_line) return true;
  }
  return !text.empty();
}

bool check_line(const unit_context& unit, const std::string& line_id, const std::string& text, factor_line& f,
                unit_verdict& verdict) {
  if (text.find('\0') != std::string::npos || !parse_factor_line(text.c_str(), f))
    return refuse(verdict, "malformed",
                  line_id + " is not a factor line: `" + escape_control_characters(text.substr(0, text.size() - 1)) +
                      "'");
  const std::string p = std::to_string(f.p);
  const std::string term = escape_control_characters(term_text(text));
  if (f.p < unit.range.first || f.p > unit.range.last)
    return refuse(verdict, "out-of-range", line_id + ": " + p + " is outside " + range_text(unit));
  if (!factor_verification::is_prime(f.p)) return refuse(verdict, "not-a-factor", line_id + ": " + p + " is not prime");
  if (f.b < 2 || !factor_verification::divides(f.k, f.b, f.n, f.c, f.p))
    return refuse(verdict, "not-a-factor", line_id + ": " + p + " does not divide " + term);
  if (factor_verification::term_equals(f.k, f.b, f.n, f.c, f.p))
    return refuse(verdict, "not-a-factor", line_id + ": " + term + " is the prime " + p + " itself");
  if (f.b != unit.copy->base() || !unit.copy->contains(f.k, f.c, f.n))
    return refuse(verdict, "unknown-term", line_id + ": the term " + term + " is not in the sieve as split");
  return true;
}

// The lines of one factors file, each checked; false with the verdict of the
// first that fails.
bool read_factor_lines(const unit_context& unit, const std::string& path, read_result& read, unit_verdict& verdict) {
  // Not opened unless it is a plain file: a FIFO would wait for a writer.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return refuse(verdict, "missing", "factors file " + quoted(path) + " is missing");
    fatal_error("Could not open factors file `%s': %s.", path.c_str(), std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) fatal_error("Factors file `%s' is not a regular file.", path.c_str());
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) fatal_error("Could not open factors file `%s': %s.", path.c_str(), std::strerror(errno));
  std::map<term_key, uint64_t> factored;  // term -> its line
  std::string text;
  bool complete = false;
  bool ok = true;
  for (uint64_t number = 1; ok && read_line(stream, text, complete); ++number) {
    const std::string line_id = "line " + std::to_string(number) + " of " + quoted(path);
    if (!complete && std::feof(stream)) {
      ok = refuse(verdict, "truncated", line_id + " is incomplete (no newline)");
      break;
    }
    if (!complete) {
      ok = refuse(verdict, "malformed", line_id + " is longer than any factor line");
      break;
    }
    factor_line f;
    if (!check_line(unit, line_id, text, f, verdict)) {
      ok = false;
      break;
    }
    const auto [at, first_time] = factored.emplace(term_key{f.k, f.c, f.n}, number);
    if (!first_time) {
      ok = refuse(verdict, "repeated",
                  line_id + ": the term " + escape_control_characters(term_text(text)) + " is factored on line " +
                      std::to_string(at->second) + " already");
      break;
    }
    read.lines.emplace(factor_key{f.p, f.k, f.b, f.n, f.c}, std::to_string(f.p) + " | " + term_text(text));
  }
  const bool failed = std::ferror(stream) != 0;
  const int reason = errno;
  std::fclose(stream);
  if (failed) fatal_error("Could not read factors file `%s': %s.", path.c_str(), std::strerror(reason));
  return ok;
}

bool check_result(const unit_context& unit, const unit_result& result, read_result& read, unit_verdict& verdict) {
  if (!read_factor_lines(unit, result.factors, read, verdict)) return false;
  const unit_done_claim claim{result.record, result.factors, unit.plan, unit.unit, unit.range};
  std::string reason;
  switch (check_unit_done_record(claim, reason)) {
    case done_record_state::RECORD_ABSENT:
      return refuse(verdict, "missing", "done record " + quoted(result.record) + " is missing");
    case done_record_state::RECORD_MISMATCHED:
      return refuse(verdict, "record", "done record " + quoted(result.record) + " " + reason);
    case done_record_state::RECORD_MATCHING: break;
  }
  const uint64_t count = read.lines.size();
  const double fewest = fewest_plausible_factors(verdict.expected);
  if (static_cast<double>(count) < fewest) {
    char figures[160];
    std::snprintf(figures, sizeof figures, " holds %llu factors; %s is expected to hold about %.0f, at least %.0f",
                  static_cast<unsigned long long>(count), range_text(unit).c_str(), verdict.expected, std::ceil(fewest));
    return refuse(verdict, "too-few", quoted(result.factors) + figures);
  }
  return true;
}

}  // namespace

double expected_unit_factors(uint64_t terms, uint64_t pmin, uint64_t first, uint64_t last) {
  const double from = static_cast<double>(std::max({first, pmin, uint64_t{2}}));
  const double to = static_cast<double>(last);
  if (to <= from) return 0.0;
  return static_cast<double>(terms) * (1.0 - std::log(from) / std::log(to));
}

double fewest_plausible_factors(double expected) {
  return expected * tuning::plausible_factor_share - tuning::plausible_factor_deviations * std::sqrt(expected);
}

unit_verdict validate_unit_results(const std::string& sieve, uint32_t unit, const std::vector<unit_result>& results) {
  const std::string directory = units_directory(sieve);
  work_unit_plan plan;
  if (!read_plan_manifest(directory, plan))
    fatal_error("`%s' has no work units: `%s' is missing.", sieve.c_str(), plan_manifest_path(directory).c_str());
  if (unit >= plan.units.size())
    fatal_error("Unit %u: `%s' has units 0 to %zu.", unit, directory.c_str(), plan.units.size() - 1);
  const native_term_set copy(plan_sieve_path(directory));
  const unit_context context{unit, plan.units[unit], plan_identity(directory), &copy};

  unit_verdict verdict;
  verdict.expected = expected_unit_factors(copy.term_count(), copy.pmin(), context.range.first, context.range.last);
  std::vector<read_result> read(results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    if (!check_result(context, results[i], read[i], verdict)) return verdict;
  verdict.factors = read.empty() ? 0 : read.front().lines.size();
  verdict.valid = true;
  if (results.size() < 2) return verdict;

  const auto& first = read[0].lines;
  const auto& second = read[1].lines;
  uint64_t only_first = 0, only_second = 0;
  for (const auto& [key, text] : first)
    if (second.count(key) == 0) {
      verdict.differences.push_back("< " + text);
      ++only_first;
    }
  for (const auto& [key, text] : second)
    if (first.count(key) == 0) {
      verdict.differences.push_back("> " + text);
      ++only_second;
    }
  if (verdict.differences.empty()) return verdict;
  refuse(verdict, "differ",
         quoted(results[0].factors) + " and " + quoted(results[1].factors) + " differ: " + std::to_string(only_first) +
             " line" + (only_first == 1 ? "" : "s") + " only in the first, " + std::to_string(only_second) +
             " only in the second");
  return verdict;
}
