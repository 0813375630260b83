// tolvane-validate: the validator a grid's server runs on the results of a
// work unit, one or two at a time (run/unit_validation). It prints one line,
// "VALID ..." or "INVALID REASON: DETAIL", then for two results that differ
// the lines found in one only; it exits 0 for valid, 1 for invalid and 2 for
// a usage error or a plan or file that cannot be read ("ERROR: " lines on
// standard error), so that a server tells a bad result from its own fault.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "run/unit_validation.hpp"
#include "tolvane/error.hpp"

namespace {

constexpr int exit_valid = 0;
constexpr int exit_invalid = 1;
constexpr int exit_error = 2;

constexpr const char usage[] =
    "Usage: tolvane-validate SIEVE UNIT FACTORS DONE [FACTORS2 DONE2]\n"
    "Validate the returned factors file and done record of work unit UNIT of SIEVE (split with\n"
    "tolvane --split), or two results of it and whether they agree. Prints VALID or\n"
    "INVALID REASON: DETAIL; exit status 0 valid, 1 invalid, 2 usage or read error.\n";

bool read_unit(const char* text, uint32_t& unit) {
  uint64_t value = 0;
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX) return false;
  }
  unit = static_cast<uint32_t>(value);
  return true;
}

int validate(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return exit_valid;
  }
  uint32_t unit = 0;
  if ((argc != 5 && argc != 7) || !read_unit(argv[2], unit)) {
    std::fputs(usage, stderr);
    return exit_error;
  }
  std::vector<unit_result> results = {{argv[3], argv[4]}};
  if (argc == 7) results.push_back({argv[5], argv[6]});
  const unit_verdict verdict = validate_unit_results(argv[1], unit, results);
  if (verdict.valid)
    std::printf("VALID unit %u: %s%llu factors, about %.0f expected.\n", unit,
                results.size() == 2 ? "the two results agree, " : "",
                static_cast<unsigned long long>(verdict.factors), verdict.expected);
  else
    std::printf("INVALID %s: %s.\n", verdict.reason.c_str(), verdict.detail.c_str());
  for (const std::string& line : verdict.differences) std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "ERROR: Could not write to standard output: %s.\n", std::strerror(errno));
    return exit_error;
  }
  return verdict.valid ? exit_valid : exit_invalid;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return validate(argc, argv);
  } catch (const tolvane::error& e) {
    std::fprintf(stderr, "ERROR: %s\n", e.what());
    if (!e.detail().empty()) std::fprintf(stderr, "ERROR: %s\n", e.detail().c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR: malloc failed.\n");
  }
  return exit_error;
}
