// A native file read as a set of terms (the merge's copy of the sieve as
// split) is read by the reader of the format: it holds what the reader
// reads, and refuses what the reader refuses with the reader's message.
#include "files/native_term_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/thrown_error.hpp"

namespace {

using test_support::temp_dir;

TEST(native_term_set, holds_the_sequences_and_terms_of_the_file) {
  temp_dir dir;
  dir.write("f", "pmin=1000\n5*2^n-1\n7\n3*2^n+1\n12\n18\n5*2^n-1\n9\n");
  const native_term_set set(dir.file("f"));
  EXPECT_EQ(set.pmin(), 1000u);
  EXPECT_EQ(set.base(), 2u);
  EXPECT_TRUE(set.has_sequence(3, 1));
  EXPECT_FALSE(set.has_sequence(3, -1));
  EXPECT_TRUE(set.contains(3, 1, 18));
  EXPECT_FALSE(set.contains(3, 1, 13));
  EXPECT_TRUE(set.contains(5, -1, 7)) << "a header given twice goes on with its terms";
  EXPECT_TRUE(set.contains(5, -1, 9));
  EXPECT_FALSE(set.contains(7, 1, 12));
}

// Each damaged file is refused as the program refuses it as an input file
// (the program adds a last line, "Unrecognised ..." or none, only where the
// first line is no header, which the last case shows apart).
TEST(native_term_set, refuses_a_file_as_the_reader_of_the_format_does) {
  struct refusal {
    const char* label;
    const char* content;
    std::string message;  // the lines printed, "<f>" standing for the path
  };
  const std::vector<refusal> cases = {
      {"a repeated n", "pmin=5\n3*2^n+1\n10\n20\n20\n",
       "ERROR: Duplicate term 3*2^20+1 in input file.\nERROR: The term is on line 5 of `<f>'.\n"},
      {"a smaller n", "pmin=5\n3*2^n+1\n10\n20\n3*2^n-1\n4\n3*2^n+1\n15\n",
       "ERROR: Smaller term 3*2^15+1 follows larger term in input file.\nERROR: The term is on line 8 of `<f>'.\n"},
      {"a term before any header", "pmin=5\n10\n",
       "ERROR: Line 2: Missing sequence header in tolvane format file `<f>'.\n"},
      {"another base", "pmin=5\n3*2^n+1\n10\n3*10^n+1\n4\n",
       "ERROR: Base 10 in `<f>' does not match base 2 from `<f>'.\n"},
  };
  for (const refusal& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    dir.write("f", test.content);
    const std::string path = dir.file("f");
    std::string expected = test.message;
    for (std::size_t at; (at = expected.find("<f>")) != std::string::npos;) expected.replace(at, 3, path);
    EXPECT_EQ(test_support::error_line([&] { native_term_set{path}; }), expected);
    EXPECT_EQ(test_support::run(dir, {"-q", "-P", "1000", path}).err, expected);
  }
  temp_dir dir;
  dir.write("f", "3*2^n+1\n10\n");
  EXPECT_EQ(test_support::thrown_error([&] { native_term_set{dir.file("f")}; }),
            "Line 1: Missing pmin line in tolvane format file `" + dir.file("f") + "'.");
}

}  // namespace
