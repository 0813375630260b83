// The factor lines of the factors files one sieve has read and not yet
// applied, each with the file and line it came from (for the error that
// refuses it when it is applied).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One factor line: the term is k*b^n+c.
struct factor_line {
  uint64_t p = 0;
  uint64_t k = 0;
  uint32_t b = 0;
  uint32_t n = 0;
  int64_t c = 0;
};

struct pending_factors {
  struct line {
    factor_line factor;
    uint32_t file = 0;  // index into paths
    int32_t line_number = 0;
  };
  std::vector<std::string> paths;
  std::vector<line> lines;

  bool empty() const { return lines.empty(); }
  void clear() {
    lines.clear();
    paths.clear();
  }
};
