// Opening and closing files, the write summary, and output files that
// replace the old file only once they are complete.
#include "files/file_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/thrown_error.hpp"
#include "support/run_binary.hpp"

namespace {

using test_support::temp_dir;

std::vector<std::string> names_in(const temp_dir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child process and returns its exit status.
template <typename Body>
int in_child(Body body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(output_file, commit_replaces_the_file_and_keeps_its_mode) {
  temp_dir dir;
  const std::string target = dir.file("sieve.out");
  dir.write("sieve.out", "old\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  output_file out;
  ASSERT_TRUE(out.open(target.c_str()));
  std::fputs("new\n", out.stream());
  EXPECT_EQ(dir.read("sieve.out"), "old\n");  // untouched until commit
  EXPECT_TRUE(out.commit());
  EXPECT_EQ(dir.read("sieve.out"), "new\n");
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"sieve.out"});
}

// A write that fails (here: past the file size limit) must neither replace
// the old file nor pass for success, and leaves no temporary file behind.
TEST(output_file, failed_commit_keeps_the_old_file) {
  temp_dir dir;
  const std::string target = dir.file("sieve.out");
  dir.write("sieve.out", "old\n");
  testing::internal::CaptureStderr();
  const int status = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    output_file out;
    if (!out.open(target.c_str())) return 2;
    for (int i = 0; i < 1000; ++i) std::fputs("0123456789\n", out.stream());
    return out.commit() ? 0 : 1;
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "WARNING: Problem closing file `" + target + "'.\n");
  EXPECT_EQ(dir.read("sieve.out"), "old\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"sieve.out"});
}

// A process that dies during a save leaves the old file whole.
TEST(output_file, crash_before_commit_keeps_the_old_file) {
  temp_dir dir;
  const std::string target = dir.file("sieve.out");
  dir.write("sieve.out", "old\n");
  in_child([&] {
    output_file out;
    if (!out.open(target.c_str())) return 2;
    std::fputs("half a fi", out.stream());
    std::fflush(out.stream());
    _exit(0);  // no destructor, no commit
    return 0;
  });
  EXPECT_EQ(dir.read("sieve.out"), "old\n");
}

TEST(output_file, discarded_without_commit_leaves_nothing) {
  temp_dir dir;
  {
    output_file out;
    ASSERT_TRUE(out.open(dir.file("new.out").c_str()));
    std::fputs("x\n", out.stream());
  }
  EXPECT_TRUE(names_in(dir).empty());
}

// A link is followed and kept; a device is written in place, not replaced.
TEST(output_file, links_and_devices) {
  temp_dir dir;
  dir.write("real.out", "old\n");
  std::filesystem::create_symlink("real.out", dir.file("link.out"));
  output_file out;
  ASSERT_TRUE(out.open(dir.file("link.out").c_str()));
  std::fputs("new\n", out.stream());
  ASSERT_TRUE(out.commit());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.out")));
  EXPECT_EQ(dir.read("real.out"), "new\n");

  output_file null;
  ASSERT_TRUE(null.open("/dev/null"));
  std::fputs("x\n", null.stream());
  EXPECT_TRUE(null.commit());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(output_file, open_failures_warn) {
  temp_dir dir;
  const std::vector<std::string> paths = {dir.path(), dir.file("missing/sieve.out")};
  for (const std::string& path : paths) {
    output_file out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(out.open(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Failed to open output file `" + path + "'.\n");
    EXPECT_EQ(out.stream(), nullptr);
    EXPECT_FALSE(out.commit());
  }
}

TEST(file_io, open_file_or_report_names_the_direction_and_resets_the_line_count) {
  temp_dir dir;
  const std::string missing = dir.file("missing/x");
  struct open_case {
    const char* mode;
    const char* direction;
  };
  for (const open_case& test : {open_case{"r", "in"}, open_case{"w", "out"}, open_case{"a", "out"}}) {
    input_line_number = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_file_or_report(missing.c_str(), test.mode, print_warning), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("WARNING: Failed to open ") + test.direction + "put file `" + missing + "'.\n");
    EXPECT_EQ(input_line_number, 0);
  }
  EXPECT_EQ(test_support::thrown_error([&] { open_file_or_report(missing.c_str(), "r", fatal_error); }),
            "Failed to open input file `" + missing + "'.");
  testing::internal::CaptureStderr();
  close_file_or_warn(nullptr, "none");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A write error seen on the stream is a failed close, even if fclose works.
TEST(file_io, close_warns_after_a_write_error) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  std::fputs("x", full);
  testing::internal::CaptureStderr();
  close_file_or_warn(full, "/dev/full");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Problem closing file `/dev/full'.\n");
}

TEST(file_io, wrote_terms_plurals) {
  struct plural_case {
    uint32_t terms, sequences;
    const char* line;
  };
  const std::vector<plural_case> cases = {
      {1, 1, "Wrote 1 term for 1 sequence to abc format file `f'.\n"},
      {0, 0, "Wrote 0 terms for 0 sequences to abc format file `f'.\n"},
      {2, 1, "Wrote 2 terms for 1 sequence to abc format file `f'.\n"},
  };
  for (const plural_case& test : cases) {
    testing::internal::CaptureStdout();
    report_wrote_terms(test.terms, test.sequences, "abc", "f");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), test.line);
  }
}

}  // namespace
