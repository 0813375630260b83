// The lines a factors file already holds for the primes a run is about to
// sieve: those with p at or above the run's first prime. A run resumed from
// a record older than its factors file (a kill after factors were appended
// but before a save) finds those factors again, and appends none of them a
// second time. Only well-formed lines "P | TERM" count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class filed_factors {
 public:
  // Reads the lines with p >= pmin of the regular file open for reading on
  // fd, streaming it from its start to its current size; a file that is not
  // regular, or cannot be read, holds no lines.
  void read(int fd, uint64_t pmin);
  // Whether line (without its newline) for the prime p was among them.
  bool contains(uint64_t p, std::string_view line) const;

 private:
  std::vector<std::pair<uint64_t, std::string>> lines_;  // sorted
};
