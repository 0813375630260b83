// The one exception type of the library. Its message is the text the command
// line prints after "ERROR: " (no prefix, no newline); some errors carry a
// second line of facts the message leaves out (the file and line of a term,
// the size of an allocation), which the command line prints as a second
// "ERROR: " line.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tolvane {

struct error : std::runtime_error {
  explicit error(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  // The second line, or empty.
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

}  // namespace tolvane
