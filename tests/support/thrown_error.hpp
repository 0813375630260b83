// Test support: the message of the tolvane::error a call throws, or a text
// saying that it threw none, for exact comparison in an EXPECT_EQ.
#pragma once

#include <string>

#include "tolvane/error.hpp"

namespace test_support {

template <class Call>
std::string thrown_error(Call&& call) {
  try {
    call();
  } catch (const tolvane::error& e) {
    return e.what();
  }
  return "(no error thrown)";
}

}  // namespace test_support

#include <regex>

namespace test_support {

// The line the command line would print for the error a call throws.
template <class Call>
std::string error_line(Call&& call) {
  return "ERROR: " + thrown_error(call) + "\n";
}

}  // namespace test_support

// Expects statement to throw a tolvane::error whose printed line matches the
// regular expression pattern.
#define EXPECT_ERROR_LINE(statement, pattern)                                    \
  do {                                                                           \
    const std::string error_line_ = test_support::error_line([&] { statement; }); \
    EXPECT_TRUE(std::regex_search(error_line_, std::regex(pattern))) << error_line_; \
  } while (0)
