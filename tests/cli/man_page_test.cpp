// The man page docs/tolvane.1 against the help text: every option the help
// lists has a tagged paragraph under OPTIONS with the same short and long
// names, and every option tagged there is in the help.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/run_binary.hpp"

namespace {

// An option as "-p --pmin", or "--version" when it has no letter.
using option_names = std::set<std::string>;

std::string names_in(const std::string& line) {
  static const std::regex option("(?:^|[\\s\"])(--?[A-Za-z][A-Za-z-]*)");
  std::string names;
  for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
  {
    if (!names.empty()) names += ' ';
    names += (*it)[1].str();
  }
  return names;
}

option_names help_options() {
  test_support::temp_dir dir;
  const auto r = test_support::run(dir, {"-h"});
  EXPECT_EQ(r.exit_status, 0);
  option_names options;
  std::istringstream lines(r.out);
  std::string line;
  static const std::regex entry("^ (?:(-[A-Za-z]) |   )(--[a-z-]+)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) options.insert(m[1].matched ? m[1].str() + " " + m[2].str() : m[2].str());
  }
  return options;
}

// The tag lines (the line after each .TP) of the OPTIONS section, with the
// roff escape "\-" read as "-".
option_names man_page_options() {
  std::ifstream page(TOLVANE_SOURCE_DIR "/docs/tolvane.1");
  EXPECT_TRUE(page.is_open());
  option_names options;
  std::string line;
  bool in_options = false;
  bool tag_next = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (tag_next) {
      std::string text;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
        text += line[i];
      }
      const std::string names = names_in(text);
      EXPECT_FALSE(names.empty()) << "tag without an option: " << line;
      options.insert(names);
    }
    tag_next = line == ".TP";
  }
  return options;
}

TEST(man_page, lists_exactly_the_options_of_the_help_text) {
  const option_names help = help_options();
  const option_names page = man_page_options();
  EXPECT_GE(help.size(), 35u) << "the help text was not read";
  for (const std::string& option : help) EXPECT_EQ(page.count(option), 1u) << option << " is not in the man page";
  for (const std::string& option : page) EXPECT_EQ(help.count(option), 1u) << option << " is not in the help text";
}

}  // namespace
