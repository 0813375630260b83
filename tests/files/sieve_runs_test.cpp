// Whole runs through the binary: which files a run reads and leaves, the
// resume from sieve files and the checkpoint, and output failures: a warning
// for the file, and an error and exit status 1 when the final save failed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/checkpoint_state.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::run;
using test_support::temp_dir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const small_sieve = "pmin=500\n3*2^n+1\n12\n18\n30\n";

// With -C -f the checkpoint and the factors file are the record, and the
// sieve file lags behind them until pmax; the checkpoint then says the
// range is complete.
TEST(sieve_runs, checkpoint_above_the_sieve_file_wins_and_says_complete_at_the_end) {
  temp_dir dir;
  dir.write("in.out", small_sieve);
  dir.write("checkpoint.txt", "pmin=700\n");
  const auto result = run(dir, {"-C", "-f", "-P", "1000", "-o", "in.out", "in.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "Resuming from checkpoint pmin=700 in `checkpoint.txt'.\n"));
  EXPECT_TRUE(contains(result.out, "700 <= p <= 1000"));
  EXPECT_EQ(test_support::checkpoint_state(dir.read("checkpoint.txt")), "pmin=1000 complete");
  EXPECT_EQ(dir.read("in.out").substr(0, 10), "pmin=1000\n");
}

// With -C alone the sieve files are the record: a checkpoint ahead of one
// that the run rewrites is ignored, whichever file it is, and the run sieves
// from the file's own pmin.
TEST(sieve_runs, checkpoint_ahead_of_a_sieve_file_the_run_rewrites_is_ignored) {
  struct ignored_case {
    std::vector<std::string> args;
    const char* file;
    const char* content;
  };
  const std::vector<ignored_case> cases = {
      {{"-o", "in.out", "in.out"}, "in.out", small_sieve},
      {{"./tolvane.out"}, "./tolvane.out", small_sieve},
      {{"-g", "t16_b2_k3.npg"}, "t16_b2_k3.npg", "500:P:1:2:257\n3 12\n3 18\n3 30\n"},
  };
  for (const ignored_case& test : cases) {
    SCOPED_TRACE(test.file);
    temp_dir dir;
    dir.write(test.file, test.content);
    dir.write("checkpoint.txt", "pmin=700\n");
    std::vector<std::string> args = {"-C", "-P", "1000"};
    args.insert(args.end(), test.args.begin(), test.args.end());
    const auto result = run(dir, args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, std::string("WARNING: Ignoring checkpoint pmin=700 in `checkpoint.txt', which is ahead of "
                                      "pmin=500 in sieve file `") +
                              test.file + "'.\n");
    EXPECT_FALSE(contains(result.out, "Resuming")) << result.out;
    EXPECT_TRUE(contains(result.out, "Sieving 500 <= p <= 1000 eliminated ")) << result.out;
    EXPECT_FALSE(dir.exists("checkpoint.txt"));
  }
}

TEST(sieve_runs, command_line_pmin_wins_over_a_file_with_a_warning) {
  temp_dir dir;
  dir.write("in.out", small_sieve);
  const auto result = run(dir, {"-p", "100", "-P", "1000", "in.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "WARNING: --pmin 100 overrides pmin=500 from `in.out'.\n");
  EXPECT_TRUE(contains(result.out, "100 <= p <= 1000"));
}

// With --checkpoint and --factors and no output option, a completed run
// keeps its record in the factors file and the checkpoint alone.
TEST(sieve_runs, checkpoint_and_factors_leave_no_sieve_file) {
  temp_dir dir;
  dir.write("in.out", small_sieve);
  const auto result = run(dir, {"-C", "-f", "-P", "1000", "in.out"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(dir.exists("tolvane.out"));
  EXPECT_EQ(test_support::checkpoint_state(dir.read("checkpoint.txt")), "pmin=1000 complete");
  EXPECT_EQ(dir.read("in.out"), small_sieve);
}

TEST(sieve_runs, newpgen_alone_writes_no_native_file) {
  temp_dir dir;
  const auto result = run(dir, {"-g", "-n", "1", "-N", "40", "-P", "1000", "3*2^n+1"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(dir.exists("tolvane.out"));
  EXPECT_EQ(dir.read("t16_b2_k3.npg").substr(0, 15), "1000:P:1:2:257\n");
}

// A final save that fails, at pmax or when every sequence is gone: no
// "Wrote" line for the file, the error line last, exit status 1. The files
// that fail are links to /dev/full, which every write fails, for root too.
TEST(sieve_runs, failed_final_save_is_an_error) {
  struct failed_case {
    const char* label;
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::string banner = "tolvane 0.6.14 -- A sieve for integer sequences in n of the form k*b^n+c.\n";
  const std::vector<failed_case> cases = {
      {"at pmax", {"-o", "full.out", "-n", "1", "-N", "40", "-P", "1000", "3*2^n+1"},
       banner +
           "tolvane started: 1 <= n <= 40, 3 <= p <= 1000\n3*2^1+1 is prime.\n3*2^2+1 is prime.\n"
           "3*2^5+1 is prime.\n3*2^6+1 is prime.\n3*2^8+1 is prime.\n"
           "Sieving 3 <= p <= 1000 eliminated 30 terms, 10 remain.\n"
           "tolvane stopped: at p=1000 because --pmax was reached.\n",
       "WARNING: Problem closing file `full.out': No space left on device.\n"
       "ERROR: The sieve could not be saved at p=1000: `full.out' was not written.\n"},
      {"every sequence eliminated", {"-o", "full.out", "-P", "1000", "in.txt"},
       banner +
           "Read 2 terms for 1 sequence from tolvane format file `in.txt'.\n"
           "Split 1 base 2 sequence into 1 base 2^2 subsequence.\n"
           "tolvane started: 3 <= n <= 7, 3 <= p <= 1000\n"
           "removed candidate sequence 3*2^n+1 from the sieve\n"
           "Sieving 3 <= p <= 7 eliminated 2 terms, 0 remain.\n"
           "tolvane stopped: at p=7 because all candidate sequences were eliminated.\n",
       "WARNING: Problem closing file `full.out': No space left on device.\n"
       "ERROR: The sieve could not be saved at p=7: `full.out' was not written.\n"},
      {"two files of three", {"-q", "-g", "-o", "full.out", "-n", "1", "-N", "40", "-P", "1000", "3*2^n+1", "5*2^n+1",
                              "7*2^n+1"},
       "",
       "WARNING: Problem closing file `full.out': No space left on device.\n"
       "WARNING: Problem closing file `t16_b2_k3.npg': No space left on device.\n"
       "ERROR: The sieve could not be saved at p=1000: `full.out' and 1 other file were not written.\n"},
  };
  for (const failed_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    std::filesystem::create_symlink("/dev/full", dir.file("full.out"));
    std::filesystem::create_symlink("/dev/full", dir.file("t16_b2_k3.npg"));
    dir.write("in.txt", "pmin=3\n3*2^n+1\n3\n7\n");  // 25 and 385 go at p=5
    const auto result = run(dir, test.args);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, test.out);
    EXPECT_EQ(result.err, test.err);
  }
}

// A small tmpfs at DIR/fs, for a full or read-only file system; needs root.
class small_file_system {
 public:
  explicit small_file_system(const temp_dir& dir) : path_(dir.file("fs")) {
    std::filesystem::create_directory(path_);
    if (geteuid() != 0) {
      reason_ = "mounting a tmpfs needs root";
    } else if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      reason_ = std::string("mount failed: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~small_file_system() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  small_file_system(const small_file_system&) = delete;
  small_file_system& operator=(const small_file_system&) = delete;

  const std::string& skip_reason() const { return reason_; }
  // Fills every free block, so that the next write fails.
  void fill() const {
    std::ofstream filler(path_ + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  bool make_read_only() const {
    return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string path_;
  std::string reason_;
  bool mounted_ = false;
};

// A full disk fails the commit, with the system's reason; a read-only file
// system refuses the run before it sieves. Either way the old sieve file
// stays as it was, nothing is left beside it, and the run ends with status 1.
TEST(sieve_runs, sieve_file_on_a_full_or_read_only_file_system) {
  struct fs_case {
    const char* label;
    bool read_only;
    const char* err;
  };
  const std::vector<fs_case> cases = {
      {"full", false,
       "WARNING: Problem closing file `fs/in.out': No space left on device.\n"
       "ERROR: The sieve could not be saved at p=1000: `fs/in.out' was not written.\n"},
      {"read-only", true, "ERROR: Cannot write file `fs/in.out': Read-only file system.\n"},
  };
  for (const fs_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    small_file_system fs(dir);
    if (!fs.skip_reason().empty()) GTEST_SKIP() << fs.skip_reason();
    dir.write("fs/in.out", small_sieve);
    if (test.read_only) {
      if (!fs.make_read_only()) GTEST_SKIP() << "remount read-only failed: " << std::strerror(errno);
    } else {
      fs.fill();
    }
    const auto result = run(dir, {"-P", "1000", "-o", "fs/in.out", "fs/in.out"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, test.err);
    EXPECT_FALSE(contains(result.out, "Wrote")) << result.out;
    EXPECT_EQ(dir.read("fs/in.out"), small_sieve);
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("fs")))
      EXPECT_TRUE(entry.path().filename() == "in.out" || entry.path().filename() == "filler")
          << "left behind: " << entry.path();
  }
}

}  // namespace
