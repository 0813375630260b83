// The verdict on returned results of one work unit: each result (a factors
// file and its done record) checked line by line, against its record and
// against the expected count of factors, and two results compared. Reads
// SIEVE.units/, writes nothing; what cannot be read throws tolvane::error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One returned result: the unit's factors file and its done record.
struct unit_result {
  std::string factors;
  std::string record;
};

struct unit_verdict {
  bool valid = false;
  // When not valid: one stable word (missing, malformed, truncated,
  // out-of-range, not-a-factor, unknown-term, repeated, record, too-few,
  // differ) and one line saying what is wrong, naming the file.
  std::string reason;
  std::string detail;
  uint64_t factors = 0;   // the lines of the (first) result
  double expected = 0.0;  // the factors the unit's range is expected to hold
  // For results that differ: each line found in one result only, as
  // "< LINE" (the first only) or "> LINE" (the second only).
  std::vector<std::string> differences;
};

// Judges one or two results of unit of the plan in SIEVE.units/.
unit_verdict validate_unit_results(const std::string& sieve, uint32_t unit, const std::vector<unit_result>& results);

// The factors a unit finds in the primes first <= p <= last among terms
// left sieved to pmin: terms * (1 - ln F / ln last), F the larger of first
// and pmin, by Mertens' product of (1 - 1/p) over the range (the primes up
// to pmin found none of them); and the fewest a complete result may hold.
double expected_unit_factors(uint64_t terms, uint64_t pmin, uint64_t first, uint64_t last);
double fewest_plausible_factors(double expected);
