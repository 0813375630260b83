// A run never replaces a sieve file of another sieve: whole runs in a
// directory that already holds files under the names the run would write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;
using test_support::with;

const char* const campaign_a = "pmin=1000\n5*2^n+1\n7\n";
const char* const campaign_b = "pmin=500\n3*2^n+1\n12\n18\n30\n";
const std::vector<std::string> new_sieve = {"-n", "1", "-N", "30", "-P", "1000"};

// Each existing file is left as it was, the run ends before sieving (no
// started line) with the error and exit status 1.
TEST(foreign_sieve_files, a_file_of_another_sieve_or_of_no_sieve_is_kept) {
  struct refused_case {
    const char* label;
    std::vector<std::string> args;
    const char* file;
    std::string content;
    std::string error;
  };
  const std::string to_o = "; name another sieve file with -o.";
  const std::string elsewhere = "; move it away or run in another directory.";
  const std::vector<refused_case> cases = {
      {"resumed sieve over another's default file", {"-P", "1000", "campB.txt"}, "tolvane.out", campaign_a,
       "`tolvane.out' holds sequences this run does not sieve (5*2^n+1)" + to_o},
      {"a file holding the run's sequence and others", with(new_sieve, {"-o", "s.out", "3*2^n+1"}), "s.out",
       "pmin=900\n3*2^n+1\n12\n5*2^n+1\n7\n9*2^n+1\n2\n15*2^n+1\n3\n",
       "`s.out' holds sequences this run does not sieve (5*2^n+1 and 2 more)" + to_o},
      {"another base", with(new_sieve, {"3*2^n+1"}), "tolvane.out", "pmin=1000\n3*10^n+1\n4\n",
       "`tolvane.out' holds sequences this run does not sieve (3*10^n+1)" + to_o},
      {"a user's file", with(new_sieve, {"3*2^n+1"}), "tolvane.out", "my notes\n",
       "`tolvane.out' is not a tolvane sieve file, so it is not replaced" + to_o},
      {"a sieve file of another format", with(new_sieve, {"3*2^n+1"}), "tolvane.out", "1000:P:1:2:257\n3 12\n",
       "`tolvane.out' is not a tolvane sieve file, so it is not replaced" + to_o},
      {"comments only", with(new_sieve, {"3*2^n+1"}), "tolvane.out", "# kept for later\n",
       "`tolvane.out' is not a tolvane sieve file, so it is not replaced" + to_o},
      {"a term line too long", with(new_sieve, {"3*2^n+1"}), "tolvane.out",
       "pmin=1000\n3*2^n+1\n" + std::string(300, '7') + "\n",
       "`tolvane.out' is not a tolvane sieve file, so it is not replaced" + to_o},
      {"ABC file of another sieve of the base", with(new_sieve, {"-w", "3*2^n+1"}), "tv_2.pfgw",
       "ABC $a*2^$b$c // Sieved to 1000 with tolvane\n5 7 +1\n", "`tv_2.pfgw' holds sequences this run does not sieve (5*2^n+1)" + elsewhere},
      {"PRP file of another sieve of the base", with(new_sieve, {"-G", "3*2^n+1"}), "t16_b2.prp",
       "1000:P:1:2:257\n3 12\n5 7\n", "`t16_b2.prp' holds sequences this run does not sieve (5*2^n+1)" + elsewhere},
      {"ABCD file of another sieve of the base", with(new_sieve, {"-a", "3*2^n-1"}), "tv_2.abcd",
       "ABCD 3*2^$a-1 [2] // Sieved to 1000 with tolvane\n1\nABCD 5*2^$a-1 [2]\n", "`tv_2.abcd' holds sequences this run does not sieve (5*2^n-1)" + elsewhere},
      {"NewPGen name over no NewPGen file", with(new_sieve, {"-g", "3*2^n+1"}), "t16_b2_k3.npg", "pmin=1000\n3*2^n+1\n12\n",
       "`t16_b2_k3.npg' is not a NewPGen file, so it is not replaced" + elsewhere},
  };
  for (const refused_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    dir.write("campB.txt", campaign_b);
    dir.write(test.file, test.content);
    const auto result = run(dir, with({"-Z"}, test.args));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "ERROR: " + test.error + "\n");
    EXPECT_EQ(result.out.find("started"), std::string::npos) << result.out;
    EXPECT_EQ(dir.read(test.file), test.content);
    EXPECT_EQ(dir.read("campB.txt"), campaign_b);
  }
}

// The exact output of the reported case: the sieve is read and split, and
// nothing is sieved or written.
TEST(foreign_sieve_files, resuming_beside_another_sieve_says_so_before_sieving) {
  temp_dir dir;
  dir.write("campB.txt", campaign_b);
  dir.write("tolvane.out", campaign_a);
  const auto result = run(dir, {"-Z", "-P", "1000", "campB.txt"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "tolvane 0.6.14 -- A sieve for integer sequences in n of the form k*b^n+c.\n"
            "Read 3 terms for 1 sequence from tolvane format file `campB.txt'.\n"
            "Split 1 base 2 sequence into 1 base 2^2 subsequence.\n");
  EXPECT_EQ(result.err,
            "ERROR: `tolvane.out' holds sequences this run does not sieve (5*2^n+1); name another sieve file with "
            "-o.\n");
  EXPECT_FALSE(dir.exists("tolvane.log"));
  // With -o the run goes on and both sieves stay.
  const auto elsewhere = run(dir, {"-Z", "-q", "-P", "1000", "-o", "campB.out", "campB.txt"});
  EXPECT_EQ(elsewhere.exit_status, 0) << elsewhere.err;
  EXPECT_EQ(dir.read("tolvane.out"), campaign_a);
  EXPECT_EQ(dir.read("campB.out").substr(0, 18), "pmin=1000\n3*2^n+1\n");
}

// The files of the same sieve are replaced: a new sieve started again over
// its own files in every format, a sieve of more sequences over the file of
// some of them, an empty file, a file the run reads (under another name too),
// and a name that is no regular file.
TEST(foreign_sieve_files, files_of_the_same_sieve_are_replaced) {
  {
    temp_dir dir;
    const auto args = with(new_sieve, {"-Z", "-q", "-o", "s.out", "-g", "-G", "-w", "-a", "3*2^n+1", "3*2^n-1"});
    ASSERT_EQ(run(dir, args).exit_status, 0);
    const std::string first = dir.read("tv_2.abcd");
    const auto again = run(dir, args);
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(dir.read("tv_2.abcd"), first);
  }
  struct allowed_case {
    const char* label;
    std::vector<std::string> args;
    const char* file;
    const char* content;
  };
  const std::vector<allowed_case> cases = {
      {"some of the run's sequences", with(new_sieve, {"3*2^n+1", "5*2^n+1"}), "tolvane.out", campaign_a},
      {"a sieve whose sequences all went", with(new_sieve, {"3*2^n+1"}), "tolvane.out", "pmin=1000\n"},
      {"an empty file", with(new_sieve, {"3*2^n+1"}), "tolvane.out", ""},
      {"the input itself, by another name", {"-P", "1000", "./tolvane.out"}, "tolvane.out", campaign_b},
  };
  for (const allowed_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    dir.write(test.file, test.content);
    const auto result = run(dir, with({"-Z", "-q"}, test.args));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.read(test.file).substr(0, 10), "pmin=1000\n");
  }
  // A hard link to the input is the input; a device is written in place.
  temp_dir dir;
  dir.write("campB.txt", campaign_b);
  std::filesystem::create_hard_link(dir.file("campB.txt"), dir.file("tolvane.out"));
  auto result = run(dir, {"-Z", "-q", "-P", "1000", "campB.txt"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(dir.read("tolvane.out").substr(0, 10), "pmin=1000\n");
  result = run(dir, with(new_sieve, {"-Z", "-q", "-o", "/dev/null", "3*2^n+1"}));
  EXPECT_EQ(result.exit_status, 0) << result.err;
}

// Only a user who is not the superuser can be denied reading a file.
TEST(foreign_sieve_files, a_file_that_cannot_be_read_is_kept) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  temp_dir dir;
  dir.write("tolvane.out", campaign_a);
  std::filesystem::permissions(dir.file("tolvane.out"), std::filesystem::perms::owner_write);
  const auto result = run(dir, with(new_sieve, {"-Z", "3*2^n+1"}));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "ERROR: `tolvane.out' cannot be read to tell which sieve it holds (Permission denied); name another "
            "sieve file with -o.\n");
  std::filesystem::permissions(dir.file("tolvane.out"), std::filesystem::perms::owner_all);
  EXPECT_EQ(dir.read("tolvane.out"), campaign_a);
}

}  // namespace
