// Test support: the tolvane::error a call throws, as its message (for exact
// comparison in an EXPECT_EQ) or as the lines the command line would print.
#pragma once

#include <regex>
#include <string>

#include "tolvane/error.hpp"

namespace test_support {

// The message, or a text saying that no error was thrown.
template <class Call>
std::string thrown_error(Call&& call) {
  try {
    call();
  } catch (const tolvane::error& e) {
    return e.what();
  }
  return "(no error thrown)";
}

// "ERROR: message\n", and "ERROR: detail\n" after it when the error has a
// detail line: what the command line prints for the error.
template <class Call>
std::string error_line(Call&& call) {
  try {
    call();
  } catch (const tolvane::error& e) {
    std::string lines = "ERROR: " + std::string(e.what()) + "\n";
    if (!e.detail().empty()) lines += "ERROR: " + e.detail() + "\n";
    return lines;
  }
  return "(no error thrown)\n";
}

}  // namespace test_support

// Expects statement to throw a tolvane::error whose printed lines match the
// regular expression pattern.
#define EXPECT_ERROR_LINE(statement, pattern)                                          \
  do {                                                                                 \
    const std::string error_line_ = test_support::error_line([&] { statement; });      \
    EXPECT_TRUE(std::regex_search(error_line_, std::regex(pattern))) << error_line_;   \
  } while (0)
