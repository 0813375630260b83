// The sequences of a sieve file read without its terms: each format as its
// writer writes it, and what makes a file one of another kind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files/sieve_file_sequences.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::temp_dir;

using sequences = std::set<held_sequence>;

TEST(sieve_file_sequences, each_format_names_its_sequences) {
  struct format_case {
    const char* label;
    sieve_file_format format;
    std::string content;
    held_status status;
    sequences held;
  };
  const auto read = held_status::HELD_READ;
  const auto other = held_status::HELD_OTHER_KIND;
  const std::vector<format_case> cases = {
      {"native", sieve_file_format::FORMAT_NATIVE, "pmin=1000\n3*2^n+1\n12\n18\n5*2^n-1\n7\n1 \n2^n+9\n", read,
       {{3, 2, 1}, {5, 2, -1}, {1, 2, 9}}},
      {"native, comments and a byte order mark", sieve_file_format::FORMAT_NATIVE,
       "\xEF\xBB\xBF# a sieve\npmin=7\n\n  3*10^n-1\n4\n", read, {{3, 10, -1}}},
      {"native, no sequence left", sieve_file_format::FORMAT_NATIVE, "pmin=1000\n", read, {}},
      {"native, a term before any header", sieve_file_format::FORMAT_NATIVE, "pmin=1000\n12\n3*2^n+1\n", other, {}},
      {"native, a line of neither kind", sieve_file_format::FORMAT_NATIVE, "pmin=1000\n3*2^n+1\n12 13\n", other, {}},
      {"native, no pmin line", sieve_file_format::FORMAT_NATIVE, "3*2^n+1\n", other, {}},
      {"native, an n beyond the largest", sieve_file_format::FORMAT_NATIVE, "pmin=9\n3*2^n+1\n4294967295\n", other, {}},
      {"NewPGen, k per line", sieve_file_format::FORMAT_NEWPGEN, "1000:M:1:2:258\n3 12\n5 7\n3 30\n", read,
       {{3, 2, -1}, {5, 2, -1}}},
      {"NewPGen, |c| per line", sieve_file_format::FORMAT_NEWPGEN, "1000:M:1:10:32770\n7 12\n", read, {{1, 10, -7}}},
      {"NewPGen, unknown mode", sieve_file_format::FORMAT_NEWPGEN, "1000:P:1:2:3\n3 12\n", other, {}},
      {"NewPGen, |c| too large", sieve_file_format::FORMAT_NEWPGEN, "1000:P:1:2:32769\n9223372036854775808 1\n", other,
       {}},
      {"ABC", sieve_file_format::FORMAT_ABC,
       "ABC $a*2^$b$c {number_primes,$a,1} // Sieved to 1000 with tolvane\n3 1 +1\n5 2 -1\n", read,
       {{3, 2, 1}, {5, 2, -1}}},
      {"ABC, another expression", sieve_file_format::FORMAT_ABC, "ABC $a*2^$b+1\n3 1\n", other, {}},
      {"ABCD", sieve_file_format::FORMAT_ABCD, "ABCD 3*2^$a+1 [1] // Sieved to 1000 with tolvane\n4\n1\nABCD 5*2^$a-1 [9]\n",
       read, {{3, 2, 1}, {5, 2, -1}}},
      {"ABCD, a difference first", sieve_file_format::FORMAT_ABCD, "4\nABCD 3*2^$a+1 [1]\n", other, {}},
      {"an empty file", sieve_file_format::FORMAT_ABCD, "", read, {}},
      {"blank lines only", sieve_file_format::FORMAT_NATIVE, "\n \n", other, {}},
  };
  for (const format_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    dir.write("f", test.content);
    const held_sequences result = read_held_sequences(dir.file("f").c_str(), test.format);
    EXPECT_EQ(result.status, test.status);
    EXPECT_EQ(result.sequences, test.held);
  }
}

TEST(sieve_file_sequences, a_file_that_cannot_be_read_gives_the_reason) {
  temp_dir dir;
  const held_sequences missing = read_held_sequences(dir.file("none").c_str(), sieve_file_format::FORMAT_NATIVE);
  EXPECT_EQ(missing.status, held_status::HELD_UNREADABLE);
  EXPECT_EQ(missing.reason, "No such file or directory");
  const held_sequences directory = read_held_sequences(dir.path().c_str(), sieve_file_format::FORMAT_NATIVE);
  EXPECT_EQ(directory.status, held_status::HELD_UNREADABLE);
  EXPECT_EQ(directory.reason, "Is a directory");
}

}  // namespace
