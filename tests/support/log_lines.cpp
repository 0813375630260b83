#include "support/log_lines.hpp"

#include <regex>
#include <sstream>

namespace test_support {

uint64_t stopping_prime(const std::string& log, const std::string& reason) {
  const std::regex line("tolvane stopped: at p=(\\d+) because " + reason + "\\.\n");
  uint64_t p = 0;
  std::smatch m;
  for (auto it = log.cbegin(); std::regex_search(it, log.cend(), m, line); it = m.suffix().first) p = std::stoull(m[1]);
  return p;
}

std::vector<std::string> removal_lines(const std::string& log) {
  static const std::regex line("removed candidate sequence (\\S+) from the sieve");
  std::vector<std::string> names;
  std::istringstream in(log);
  std::string text;
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_search(text, m, line)) names.push_back(m[1]);
  return names;
}

}  // namespace test_support
