// The filed factors beyond a run's start. The file may be large (every
// factor of a campaign); it is read once, in blocks, and only the lines at
// or above the run's first prime are kept: those of the primes it sieves
// again, few when the run resumes from its last save. They are kept sorted
// by p, since a run looks each of its factors up once.
#include "factors/filed_factors.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/line_scanner.hpp"
#include "tuning.hpp"

namespace {

constexpr std::size_t read_block_size = tuning::file_read_block_bytes;
// Longer than any line the program writes: such a line is not kept whole.
constexpr std::size_t longest_line = 256;

// The p of a line "P | TERM" with a TERM of no white space, or false.
bool factor_line_prime(const std::string& line, uint64_t& p) {
  line_scanner scan(line.c_str());
  scan.unsigned64(p);
  if (scan.conversions() != 1) return false;
  const std::size_t digits = line.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos || line.compare(digits, 3, " | ") != 0) return false;
  const std::size_t term = digits + 3;
  return term < line.size() && line.find_first_of(" \t\r", term) == std::string::npos;
}

}  // namespace

void filed_factors::read(int fd, uint64_t pmin) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::vector<char> block(read_block_size);
  std::string line;
  off_t at = 0;
  while (at < info.st_size) {
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(info.st_size - at, read_block_size));
    const ssize_t got = pread(fd, block.data(), want, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // unreadable (opened write-only), or cut short meanwhile
    at += got;
    const char* piece = block.data();
    const char* const end = piece + got;
    while (piece < end) {
      const char* newline = static_cast<const char*>(std::memchr(piece, '\n', static_cast<std::size_t>(end - piece)));
      const char* const stop = newline != nullptr ? newline : end;
      if (line.size() <= longest_line)
        line.append(piece, std::min<std::size_t>(static_cast<std::size_t>(stop - piece), longest_line + 1));
      if (newline == nullptr) break;
      uint64_t p = 0;
      if (line.size() <= longest_line && factor_line_prime(line, p) && p >= pmin) lines_.emplace_back(p, line);
      line.clear();
      piece = newline + 1;
    }
  }
  std::sort(lines_.begin(), lines_.end());
  lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
}

bool filed_factors::contains(uint64_t p, std::string_view line) const {
  auto it = std::lower_bound(lines_.begin(), lines_.end(), p,
                             [](const std::pair<uint64_t, std::string>& entry, uint64_t q) { return entry.first < q; });
  for (; it != lines_.end() && it->first == p; ++it)
    if (it->second == line) return true;
  return false;
}
