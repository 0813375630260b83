// Names of parameterised cases that gtest accepts and `ctest -R` can aim
// at: the same for every build, made of letters, digits and underscores.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// text's letters and digits, each run of anything else one "_" (text with
// neither: "none"), then "_" and the case's index, which keeps two cases of
// alike texts apart.
inline std::string case_name(std::string_view text, std::size_t index) {
  std::string name;
  for (const char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  if (name.empty()) name = "none";
  if (name.back() != '_') name += '_';
  return name + std::to_string(index);
}

// The same for a case given as command-line arguments.
inline std::string case_name(const std::vector<std::string>& args, std::size_t index) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return case_name(text, index);
}

}  // namespace test_support
