// Opening and closing files, the write summary, output files that replace
// the old file only once they are complete (and never a write-protected
// one), and the removal of the temporary files interrupted saves leave.
#include "files/file_io.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/sieve_options.hpp"
#include "support/thrown_error.hpp"
#include "support/run_binary.hpp"
#include "support/child_processes.hpp"

namespace {

using test_support::temp_dir;

// The settings and the console of the messages of the file operations.
sieve_options options;
const console messages(options);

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
  output_file out(messages);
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
    output_file out(messages);
    if (!out.open(target.c_str())) return 2;
    for (int i = 0; i < 1000; ++i) std::fputs("0123456789\n", out.stream());
    return out.commit() ? 0 : 1;
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "WARNING: Problem closing file `" + target + "': File too large.\n");
  EXPECT_EQ(dir.read("sieve.out"), "old\n");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"sieve.out"});
}

// A process that dies during a save leaves the old file whole.
TEST(output_file, crash_before_commit_keeps_the_old_file) {
  temp_dir dir;
  const std::string target = dir.file("sieve.out");
  dir.write("sieve.out", "old\n");
  in_child([&] {
    output_file out(messages);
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
    output_file out(messages);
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
  output_file out(messages);
  ASSERT_TRUE(out.open(dir.file("link.out").c_str()));
  std::fputs("new\n", out.stream());
  ASSERT_TRUE(out.commit());
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.out")));
  EXPECT_EQ(dir.read("real.out"), "new\n");

  output_file null(messages);
  ASSERT_TRUE(null.open("/dev/null"));
  std::fputs("x\n", null.stream());
  EXPECT_TRUE(null.commit());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(output_file, open_failures_warn) {
  temp_dir dir;
  struct failure_case {
    std::string path, reason;
  };
  for (const failure_case& test : {failure_case{dir.path(), "Is a directory"},
                                   failure_case{dir.file("missing/sieve.out"), "No such file or directory"}}) {
    const std::string& path = test.path;
    output_file out(messages);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(out.open(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Failed to open output file `" + path + "': " + test.reason + ".\n");
    EXPECT_EQ(out.stream(), nullptr);
    EXPECT_FALSE(out.commit());
  }
}

// A file without write permission is protected: a save fails as if it could
// not be opened and keeps it, also for the superuser (who passes every
// permission check), also through a link. A file with some write permission
// is replaced as before.
TEST(output_file, write_protected_file_is_kept) {
  struct mode_case {
    mode_t mode;
    bool replaced;
  };
  for (const bool through_link : {false, true}) {
    for (const mode_case test : {mode_case{0444, false}, mode_case{0, false}, mode_case{0644, true},
                                 mode_case{0200, true}}) {
      SCOPED_TRACE(std::to_string(test.mode) + (through_link ? " through a link" : ""));
      temp_dir dir;
      dir.write("sieve.out", "old\n");
      ASSERT_EQ(chmod(dir.file("sieve.out").c_str(), test.mode), 0);
      if (through_link) std::filesystem::create_symlink("sieve.out", dir.file("link.out"));
      const std::string path = dir.file(through_link ? "link.out" : "sieve.out");
      output_file out(messages);
      testing::internal::CaptureStderr();
      const bool opened = out.open(path.c_str());
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(opened, test.replaced);
      if (opened) {
        std::fputs("new\n", out.stream());
        EXPECT_TRUE(out.commit());
      } else {
        EXPECT_EQ(err, "WARNING: Failed to open output file `" + path + "': Permission denied.\n");
        EXPECT_FALSE(out.commit());
      }
      ASSERT_EQ(chmod(dir.file("sieve.out").c_str(), 0644), 0);
      EXPECT_EQ(dir.read("sieve.out"), test.replaced ? "new\n" : "old\n");
      EXPECT_EQ(names_in(dir).size(), through_link ? 2u : 1u) << "no temporary file is left";
    }
  }
}

// Runs the body with the current directory in dir (log_event writes there).
template <typename Body>
void in_directory(const temp_dir& dir, Body body) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  body();
  ASSERT_EQ(chdir(cwd), 0);
}

// Only "<target>.tmp-<pid>-XXXXXX", a process id without a leading zero and
// six characters of mkstemp's alphabet, and only regular files, are what an
// interrupted save leaves; a user's "<target>.backup" is no such name.
TEST(file_io, stale_temporaries_of_the_target_are_removed_and_logged) {
  temp_dir dir;
  const std::vector<std::string> stale = {"sieve.out.tmp-1234-Ab3dE9", "sieve.out.tmp-1-000000",
                                          "sieve.out.tmp-4294967295-zzZZzz"};
  const std::vector<std::string> kept = {
      "sieve.out",                  "sieve.out.backup",          "sieve.out.before",
      "sieve.out.Ab3dE9",           "sieve.out.tmp-1234-Ab3dE",  "sieve.out.tmp-1234-Ab3dE9x",
      "sieve.out.tmp-1234-Ab-dE9",  "sieve.out.tmp--Ab3dE9",     "sieve.out.tmp-0123-Ab3dE9",
      "sieve.out.tmp-12345678901-Ab3dE9", "sieve.out.tmp-12a4-Ab3dE9", "sieve.out.tmp-1234Ab3dE9",
      "sieve.outXtmp-1234-Ab3dE9",  "other.out.tmp-1234-Ab3dE9", "xsieve.out.tmp-1234-Ab3dE9",
      "sieve.ou.tmp-1234-Ab3dE9",   "sieve.out.lock"};
  for (const std::string& name : stale) dir.write(name, "half a save");
  for (const std::string& name : kept) dir.write(name, "keep");
  std::filesystem::create_directory(dir.file("sieve.out.tmp-99-ABCDEF"));
  std::filesystem::create_symlink("sieve.out", dir.file("sieve.out.tmp-98-Linked"));
  in_directory(dir, [&] {
    options.verbosity = 0;
    remove_stale_temporaries("sieve.out", messages);
    options.verbosity = 1;
  });
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"sieve.out.tmp-99-ABCDEF", "sieve.out.tmp-98-Linked", "tolvane.log"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
  const std::string log = dir.read("tolvane.log");
  for (const std::string& name : stale)
    EXPECT_NE(log.find(" Removed stale temporary file `" + name + "'.\n"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

// What a save killed before its rename leaves is a name of that form, with
// the writer's process id, and the removal takes it.
TEST(file_io, the_temporary_of_a_killed_save_is_found_as_stale) {
  temp_dir dir;
  const std::string target = dir.file("sieve.out");
  dir.write("sieve.out", "old\n");
  char opened = 0;
  const int pid = test_support::start_holding_child(
      [&] {
        static output_file out(messages);  // its temporary open until the child is killed
        return out.open(target.c_str()) ? 'y' : 'n';
      },
      opened);
  ASSERT_GT(pid, 0);
  test_support::kill_and_wait(pid);
  ASSERT_EQ(opened, 'y');
  const std::vector<std::string> left = names_in(dir);
  ASSERT_EQ(left.size(), 2u);
  const std::string prefix = "sieve.out.tmp-" + std::to_string(pid) + "-";
  EXPECT_EQ(left[1].substr(0, prefix.size()), prefix);
  EXPECT_EQ(left[1].size(), prefix.size() + 6);
  in_directory(dir, [&] {
    options.verbosity = 0;
    remove_stale_temporaries("sieve.out", messages);
    options.verbosity = 1;
  });
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"sieve.out", "tolvane.log"}));
  EXPECT_EQ(dir.read("sieve.out"), "old\n");
}

// A target in another directory, reached through a link: the temporaries lie
// beside the file the link names, and are named with its path.
TEST(file_io, stale_temporaries_beside_a_linked_target) {
  temp_dir dir, other;
  other.write("real.out", "sieve\n");
  other.write("real.out.tmp-7-Qw12Er", "half a save");
  std::filesystem::create_symlink(other.file("real.out"), dir.file("link.out"));
  dir.write("link.out.tmp-7-Qw12Er", "not a temporary of the target");
  in_directory(dir, [&] {
    options.verbosity = 0;
    remove_stale_temporaries("link.out", messages);
    options.verbosity = 1;
  });
  EXPECT_FALSE(other.exists("real.out.tmp-7-Qw12Er"));
  EXPECT_TRUE(dir.exists("link.out.tmp-7-Qw12Er"));
  const std::string real = std::filesystem::canonical(other.file("real.out")).string();
  EXPECT_NE(dir.read("tolvane.log").find("Removed stale temporary file `" + real + ".tmp-7-Qw12Er'.\n"),
            std::string::npos);
}

TEST(file_io, guarded_file_is_the_regular_file_a_save_replaces) {
  temp_dir dir;
  dir.write("real.out", "x");
  std::filesystem::create_symlink("real.out", dir.file("link.out"));
  std::filesystem::create_symlink("missing.out", dir.file("dangling.out"));
  EXPECT_EQ(guarded_file(dir.file("real.out").c_str()), dir.file("real.out"));
  EXPECT_EQ(guarded_file(dir.file("new.out").c_str()), dir.file("new.out"));
  EXPECT_EQ(guarded_file(dir.file("link.out").c_str()), std::filesystem::canonical(dir.file("real.out")).string());
  // A dangling link leads to the file its save creates.
  EXPECT_EQ(guarded_file(dir.file("dangling.out").c_str()), std::filesystem::canonical(dir.path()).string() + "/missing.out");
  EXPECT_EQ(guarded_file("/dev/null"), "");
  EXPECT_EQ(guarded_file(dir.path().c_str()), "");
}

TEST(file_io, open_file_or_report_names_the_direction_and_resets_the_line_count) {
  temp_dir dir;
  const std::string missing = dir.file("missing/x");
  struct open_case {
    const char* mode;
    const char* direction;
  };
  for (const open_case& test : {open_case{"r", "in"}, open_case{"w", "out"}, open_case{"a", "out"}}) {
    int32_t input_line_number = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_file_or_report(missing.c_str(), test.mode, input_line_number, &messages), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("WARNING: Failed to open ") + test.direction + "put file `" + missing +
                  "': No such file or directory.\n");
    EXPECT_EQ(input_line_number, 0);
  }
  int32_t input_line_number = 0;
  EXPECT_EQ(test_support::thrown_error([&] { open_file_or_report(missing.c_str(), "r", input_line_number, nullptr); }),
            "Failed to open input file `" + missing + "': No such file or directory.");
  testing::internal::CaptureStderr();
  close_file_or_warn(nullptr, "none", messages);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A write error seen on the stream is a failed close, even if fclose works.
TEST(file_io, close_warns_after_a_write_error) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  std::fputs("x", full);
  testing::internal::CaptureStderr();
  close_file_or_warn(full, "/dev/full", messages);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: Problem closing file `/dev/full': No space left on device.\n");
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
    report_wrote_terms(messages, test.terms, test.sequences, "abc", "f");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), test.line);
  }
}

}  // namespace
