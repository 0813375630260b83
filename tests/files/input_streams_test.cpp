// Inputs that are not regular files, through the real binary: a pipe given
// as /dev/fd/3, a FIFO with and without a writer, a character device and a
// FIFO in place of the checkpoint. Each is read once, as far as it needs, and every run ends by
// itself; a run that hangs is killed at the time limit and fails its test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/guarded_run.hpp"

namespace {

using test_support::guarded_result;
using test_support::pipe_feeder;
using test_support::run_guarded;
using test_support::temp_dir;

constexpr int time_limit = 20;  // seconds; every run here needs well under one

struct format_sample {
  const char* label;
  std::string content;
};

// One file of each format, read both as a regular file and through a pipe:
// the two runs must say and write the same.
const std::vector<format_sample> samples = {
    {"list", "# new\n3*2^n+1\n5*2^n-1\n"},
    {"native", "pmin=5\n3*2^n+1\n4\n18\n2^n-3\n17\n25\n"},
    {"NewPGen", "\n5:P:1:2:257\n3 10\n5 11\n3 12\n"},
    {"ABC", "ABC $a*2^$b$c // Sieved to 5 with tolvane\n3 10 +1\n5 11 -1\n3 12 +1\n"},
    {"ABCD", "ABCD 3*2^$a+1 [10] // Sieved to 5 with tolvane\n2\n8\nABCD 5*2^$a-1 [11]\n"},
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

guarded_result run_piped(const temp_dir& dir, std::vector<std::string> args, const std::string& content,
                         const std::string& tail = {}) {
  pipe_feeder feeder(content, tail);
  args.push_back("/dev/fd/3");
  // The run has its own copy of the read end from the fork on; the test's
  // copy goes when the feeder does.
  return run_guarded(dir, args, time_limit, feeder.read_end());
}

TEST(input_streams, a_pipe_reads_like_the_file) {
  const std::vector<std::string> args = {"-n", "1", "-N", "40", "-P", "1000"};
  for (const format_sample& sample : samples) {
    SCOPED_TRACE(sample.label);
    temp_dir file_dir;
    file_dir.write("in", sample.content);
    std::vector<std::string> file_args = args;
    file_args.push_back("in");
    const guarded_result from_file = run_guarded(file_dir, file_args, time_limit);
    ASSERT_EQ(from_file.exit_status, 0) << from_file.err;

    temp_dir pipe_dir;
    const guarded_result from_pipe = run_piped(pipe_dir, args, sample.content);
    ASSERT_FALSE(from_pipe.timed_out);
    EXPECT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.err, from_file.err);
    EXPECT_EQ(from_pipe.out, replace_all(from_file.out, "`in'", "`/dev/fd/3'"));
    EXPECT_EQ(pipe_dir.read("tolvane.out"), file_dir.read("tolvane.out"));
  }
}

TEST(input_streams, a_fifo_is_opened_once) {
  temp_dir dir;
  test_support::fifo_feeder feeder(dir.file("in"), "pmin=5\n3*2^n+1\n4\n18\n");
  const guarded_result result = run_guarded(dir, {"-P", "1000", "in"}, time_limit);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("Read 2 terms for 1 sequence from tolvane format file `in'.\n"), std::string::npos)
      << result.out;
}

// A FIFO that no program writes to ends the run at once with an error
// instead of waiting for ever; a writer that opened it but writes only
// later is waited for.
TEST(input_streams, a_fifo_needs_a_writer) {
  temp_dir dir;
  ASSERT_EQ(mkfifo(dir.file("in").c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  guarded_result result = run_guarded(dir, {"-q", "-P", "1000", "-N", "10", "in"}, time_limit);
  ASSERT_FALSE(result.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Input file `in' is a FIFO with no writer (none came within 1000 ms).\n");

  std::thread slow_writer([path = dir.file("in")] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the run to open it
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const char text[] = "3*2^n+1\n";
    EXPECT_EQ(::write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    ::close(fd);
  });
  result = run_guarded(dir, {"-P", "1000", "-N", "10", "in"}, time_limit);
  slow_writer.join();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("Read 1 sequence from input file `in'.\n"), std::string::npos) << result.out;
}

// Lines that never end, or hold a NUL byte, are refused as soon as that is
// known: a NUL at once, white space after a bound far above any real line.
TEST(input_streams, endless_or_binary_lines_end_the_run) {
  const std::vector<std::string> args = {"-q", "-P", "1000"};
  const std::string blanks(4096, ' ');
  struct stream_case {
    const char* label;
    std::string content;
    std::string tail;  // repeated without end
    std::string message;
  };
  const std::vector<stream_case> cases = {
      {"first line of endless blanks", "", blanks, "Unrecognised sequence or file `/dev/fd/3'."},
      {"term line followed by endless blanks", "pmin=5\n3*2^n+1\n17", blanks,
       "Line 3: Malformed line in tolvane format file `/dev/fd/3'."},
      {"endless zero bytes after a header", "pmin=5\n3*2^n+1\n", std::string(4096, '\0'),
       "Line 3: Malformed line in tolvane format file `/dev/fd/3'."},
  };
  for (const stream_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    const guarded_result result = run_piped(dir, args, test.content, test.tail);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "ERROR: " + test.message + "\n");
  }

  temp_dir dir;
  guarded_result result = run_guarded(dir, {"-q", "-P", "1000", "/dev/zero"}, time_limit);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Unrecognised sequence or file `/dev/zero'.\n");

  // A NUL byte would end the line's text early, and "17" be read as a term.
  dir.write("in", std::string("pmin=5\n3*2^n+1\n17\0 18\n", 22));
  result = run_guarded(dir, {"-q", "-P", "1000", "in"}, time_limit);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "ERROR: Line 3: Malformed line in tolvane format file `in'.\n");
}

// Opening a FIFO for reading waits for a writer that never comes; the
// checkpoint must be a regular file. One that cannot be opened for another
// reason than its absence is no missing checkpoint: the run would sieve
// again what it records.
TEST(input_streams, a_checkpoint_that_is_no_regular_file_or_cannot_be_opened_is_refused) {
  struct checkpoint_case {
    const char* label;
    void (*make)(const temp_dir& dir);
    const char* err;
  };
  const checkpoint_case cases[] = {
      {"fifo", [](const temp_dir& dir) { ASSERT_EQ(mkfifo(dir.file("checkpoint.txt").c_str(), 0600), 0); },
       "ERROR: Cannot read checkpoint from `checkpoint.txt'.\n"},
      {"link_to_itself",
       [](const temp_dir& dir) { std::filesystem::create_symlink("checkpoint.txt", dir.file("checkpoint.txt")); },
       "ERROR: Cannot read checkpoint from `checkpoint.txt': Too many levels of symbolic links.\n"},
  };
  for (const checkpoint_case& test : cases) {
    SCOPED_TRACE(test.label);
    temp_dir dir;
    test.make(dir);
    const guarded_result result = run_guarded(dir, {"-q", "-C", "-P", "1000", "-N", "10", "3*2^n+1"}, time_limit);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, test.err);
  }
}

}  // namespace
