// Test support: what a checkpoint file says, in short, for comparisons:
// "pmin=P" for progress, "pmin=P complete" for a completed range, each
// naming a sieve; "pmin=P unnamed" for the older format of the first line
// alone; "unreadable" for anything else the program would not write.
#pragma once

#include <regex>
#include <string>

namespace test_support {

inline std::string checkpoint_state(const std::string& text) {
  static const std::regex form(
      "pmin=(\\d{1,20})\n(sieve=[0-9a-f]{16} sequences=\\d+ terms=\\d+ nmin=\\d+ nmax=\\d+ depth=\\d+\n(complete\n)?)?");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return "unreadable";
  const std::string pmin = "pmin=" + m[1].str();
  if (!m[2].matched) return pmin + " unnamed";
  return m[3].matched ? pmin + " complete" : pmin;
}

// The sieve a checkpoint names: its second line, or "" when it has none.
inline std::string checkpoint_sieve(const std::string& text) {
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) return "";
  const std::size_t second = text.find('\n', first + 1);
  return second == std::string::npos ? "" : text.substr(first + 1, second - first - 1);
}

}  // namespace test_support
