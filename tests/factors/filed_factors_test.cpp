// The lines of a factors file a resumed run must not append again: only
// well-formed lines "P | TERM" with P at or above the run's first prime
// count, whatever else the file holds; a file that is not regular holds none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "factors/filed_factors.hpp"
#include "support/run_binary.hpp"

namespace {

filed_factors read_text(const test_support::temp_dir& dir, const std::string& text, uint64_t pmin) {
  dir.write("f.txt", text);
  const int fd = ::open(dir.file("f.txt").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  filed_factors filed;
  filed.read(fd, pmin);
  ::close(fd);
  return filed;
}

TEST(filed_factors, holds_the_well_formed_lines_from_the_first_prime_on) {
  test_support::temp_dir dir;
  const std::string long_term(300, '7');
  const std::string text = "999 | 3*2^5+1\n"              // below the first prime
                           "1000 | 3*2^7+1\n"
                           "1009 | 5*2^3+1\n"
                           "1009 | 3*2^9+1\n"
                           " 1013 | 3*2^11+1\n"           // leading white space
                           "1019 |  3*2^13+1\n"           // two blanks
                           "1021 | 3*2^15+1 x\n"          // a second field
                           "1031 |\n"                     // no term
                           "abc | 3*2^17+1\n"
                           "1033 | " + long_term + "\n"   // longer than any line written
                           "1039 | 3*2^19+1";             // no newline: not a whole line
  const filed_factors filed = read_text(dir, text, 1000);
  struct lookup_case {
    uint64_t p;
    const char* line;
    bool held;
  };
  const lookup_case cases[] = {
      {999, "999 | 3*2^5+1", false},      {1000, "1000 | 3*2^7+1", true},      {1009, "1009 | 5*2^3+1", true},
      {1009, "1009 | 3*2^9+1", true},     {1009, "1009 | 3*2^7+1", false},     {1000, "1009 | 5*2^3+1", false},
      {1013, "1013 | 3*2^11+1", false},   {1019, "1019 | 3*2^13+1", false},    {1021, "1021 | 3*2^15+1", false},
      {1039, "1039 | 3*2^19+1", false},
  };
  for (const lookup_case& test : cases) EXPECT_EQ(filed.contains(test.p, test.line), test.held) << test.line;
  EXPECT_FALSE(filed.contains(1033, "1033 | " + long_term));
}

TEST(filed_factors, a_file_that_is_not_regular_holds_none) {
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  filed_factors filed;
  filed.read(fd, 0);  // would never end if read
  ::close(fd);
  EXPECT_FALSE(filed.contains(0, ""));
}

}  // namespace
