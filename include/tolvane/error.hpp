// The one exception type of the library. Its message is the text the command
// line prints after "ERROR: " (no prefix, no newline).
#pragma once

#include <stdexcept>
#include <string>

namespace tolvane {

struct error : std::runtime_error {
  explicit error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tolvane
