// Whole runs of the binary against what crashes, full disks and users leave:
// a factors file ending in half a line, a factors file that fills its disk,
// temporary files of interrupted saves, and a write-protected output file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::run_result;
using test_support::temp_dir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lines that are all of the form "p | term", each ending in a newline.
bool whole_factor_lines(const std::string& text) {
  if (!text.empty() && text.back() != '\n') return false;
  static const std::regex factor_line("\\d+ \\| \\d+\\*2\\^\\d+\\+1");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (!std::regex_match(line, factor_line)) return false;
  return true;
}

// A run killed in the middle of a factor line; the next run must not glue
// its first line to the half line, and says what it cut off.
TEST(damaged_files, factors_file_ending_in_half_a_line_is_repaired) {
  temp_dir dir;
  dir.write("tvfactors.txt", "1000003 | 3*2^100+1\n8834383 | 45*2^100003");
  const run_result r = run(dir, {"-q", "-f", "-n", "1", "-N", "2000", "-P", "1000000", "81*2^n+1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err,
            "WARNING: Factors file `tvfactors.txt' ended in an incomplete line; dropped its last 21 bytes: "
            "`8834383 | 45*2^100003'.\n");
  const std::string factors = dir.read("tvfactors.txt");
  ASSERT_EQ(factors.substr(0, 20), "1000003 | 3*2^100+1\n");
  EXPECT_EQ(factors.substr(20, 21), "100313 | 81*2^1605+1\n");
  EXPECT_TRUE(whole_factor_lines(factors)) << factors;
}

// A temporary file system of 64 KiB for the factors file, reached through a
// link from the run's directory; unmounted on destruction.
class small_disk {
 public:
  explicit small_disk(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path_);
    if (geteuid() != 0) {
      reason_ = "mounting a file system needs root";
    } else if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      reason_ = std::string("mount failed: ") + std::strerror(errno);
    }
  }
  ~small_disk() {
    if (reason_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }
  const std::string& unavailable() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// With -C -f the factors file is the only record of the run. When the disk
// is full the run must end with an error before any save records a prime
// beyond a factor it could not write: the checkpoint stays where it was,
// and the factors file holds whole lines, the first ones of a run that had
// room.
TEST(damaged_files, full_disk_under_the_factors_file_ends_the_run_before_a_save) {
  const std::vector<std::string> job = {"-q", "-C", "-f", "-m", "3", "-n", "1", "-N", "20000", "-P", "1000000",
                                        "81*2^n+1"};
  temp_dir reference;
  reference.write("checkpoint.txt", "pmin=1000\n");
  const run_result complete = run(reference, job);
  ASSERT_EQ(complete.exit_status, 0) << complete.err;
  const std::string all_factors = reference.read("tvfactors.txt");
  ASSERT_GT(all_factors.size(), 2 * 65536u) << "the job must overflow the small disk";

  temp_dir dir;
  small_disk disk(dir.file("disk"));
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  dir.write("disk/tvfactors.txt", "");
  std::filesystem::create_symlink("disk/tvfactors.txt", dir.file("tvfactors.txt"));
  dir.write("checkpoint.txt", "pmin=1000\n");

  const run_result full = run(dir, job);
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "WARNING: Checkpoint `checkpoint.txt' does not name its sieve (an older format); it could not "
                      "be checked against this run's.\n"
                      "ERROR: Could not write to factors file `tvfactors.txt': No space left on device.\n");
  EXPECT_EQ(dir.read("checkpoint.txt"), "pmin=1000\n");
  const std::string kept = dir.read("tvfactors.txt");
  EXPECT_GT(kept.size(), 60000u);
  EXPECT_LT(kept.size(), all_factors.size());
  EXPECT_EQ(all_factors.compare(0, kept.size(), kept), 0) << "the lines kept are the run's first ones";
  EXPECT_TRUE(kept.empty() || kept.back() == '\n') << "no half line is left on the full disk";
}

// A save killed before its rename leaves "<name>.tmp-<pid>-XXXXXX", as large
// as the sieve file; the next run that holds the file removes it and logs
// that. The user's own copies beside it ("<name>.backup", six letters as
// mkstemp's part of a name has) stay.
TEST(damaged_files, temporaries_of_interrupted_saves_are_removed) {
  temp_dir dir;
  dir.write("tolvane.out.tmp-4242-Ab12Cd", std::string(100000, '7'));
  dir.write("checkpoint.txt.tmp-4243-zz99YY", "pmin=");
  const std::vector<std::string> kept = {"tolvane.out.backup", "tolvane.out.before", "checkpoint.txt.backup",
                                         "tolvane.out.Ab12Cd", "other.out.tmp-4242-Ab12Cd"};
  for (const std::string& name : kept) dir.write(name, "kept");
  const run_result r = run(dir, {"-C", "-n", "1", "-N", "200", "-P", "1000", "81*2^n+1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_FALSE(dir.exists("tolvane.out.tmp-4242-Ab12Cd"));
  EXPECT_FALSE(dir.exists("checkpoint.txt.tmp-4243-zz99YY"));
  for (const std::string& name : kept) EXPECT_EQ(dir.read(name), "kept") << name;
  const std::string log = dir.read("tolvane.log");
  const std::regex expected(
      "[^\n]* Removed stale temporary file `tolvane.out.tmp-4242-Ab12Cd'.\n"
      "[^\n]* Removed stale temporary file `checkpoint.txt.tmp-4243-zz99YY'.\n"
      "[^\n]* tolvane started: [^\n]*\n"
      "[^\n]* tolvane stopped: [^\n]*\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
  EXPECT_TRUE(contains(r.out, "\nRemoved stale temporary file `tolvane.out.tmp-4242-Ab12Cd'.\n"));
}

// A write-protected output file is how a user keeps it (for the superuser
// too, when it has no write bit): the run is refused before it sieves, and
// nothing is written.
TEST(damaged_files, write_protected_output_is_kept) {
  temp_dir dir;
  dir.write("kept.out", "pmin=3\n81*2^n+1\n5\n");
  ASSERT_EQ(chmod(dir.file("kept.out").c_str(), 0444), 0);
  const run_result r = run(dir, {"-q", "-o", "kept.out", "-w", "-n", "1", "-N", "200", "-P", "1000", "81*2^n+1"});
  ASSERT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(r.err, "ERROR: Cannot write file `kept.out': Permission denied.\n");
  EXPECT_EQ(dir.read("kept.out"), "pmin=3\n81*2^n+1\n5\n");
  EXPECT_FALSE(dir.exists("tv_2.pfgw"));
  EXPECT_FALSE(dir.exists("tolvane.log")) << "no sieving began";
}

}  // namespace
