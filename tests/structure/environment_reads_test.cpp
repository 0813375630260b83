// The environment is read at the programs' edge only: no file of the
// library (everything under source/ but the programs' folders) calls
// getenv, so that nothing steers a caller's sieve behind its back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(environment_reads, only_the_programs_read_the_environment) {
  const fs::path root = TOLVANE_SOURCE_DIR "/source";
  const std::regex call(R"(\b(secure_)?getenv\s*\()");
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), root).generic_string();
    const std::string folder = name.substr(0, name.find('/'));
    if (folder == "cli" || folder == "validate" || folder == "boinc") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
      EXPECT_FALSE(std::regex_search(line, call)) << name << ":" << number << ": " << line;
  }
  EXPECT_GT(files, 100);  // the library was found
}

}  // namespace
