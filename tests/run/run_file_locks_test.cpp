// The checks and locks of the files a run writes, through the binary: a file
// the run could not write, or whose lock it could not take, ends the run
// before it sieves, with the system's reason and nothing left behind; a run
// that ends, however it ends but by kill -9, leaves no lock file; a killed
// split leaves temporaries that the next split removes, and a unit those of
// its done record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::banner;
using test_support::run;
using test_support::run_result;
using test_support::temp_dir;
using test_support::with;


// Every name under dir, those in subdirectories as "sub/name".
std::set<std::string> names_in(const temp_dir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    names.insert(std::filesystem::relative(entry.path(), dir.path()).string());
  return names;
}

std::set<std::string> lock_files_in(const temp_dir& dir) {
  std::set<std::string> locks;
  for (const std::string& name : names_in(dir))
    if (name.ends_with(".lock")) locks.insert(name);
  return locks;
}

const std::vector<std::string> short_run = {"-n", "1", "-N", "40", "-P", "1000", "3*2^n+1"};

struct refusal_case {
  const char* label;
  std::vector<std::string> options;
  std::string err;
};

void PrintTo(const refusal_case& test, std::ostream* os) { *os << test.label; }

class start_refusal : public ::testing::TestWithParam<refusal_case> {};

// The fixture holds a directory, a regular file, a directory named as a
// NewPGen file and directories named as lock files. A file the run writes
// later than one it has locked already is refused as well, and that lock
// file goes too.
TEST_P(start_refusal, ends_the_run_before_it_sieves_and_leaves_nothing) {
  const refusal_case& test = GetParam();
  temp_dir dir;
  std::filesystem::create_directory(dir.file("adir"));
  dir.write("afile", "mine\n");
  std::filesystem::create_directory(dir.file("t16_b2_k3.npg"));
  std::filesystem::create_directory(dir.file("tvfactors.txt.lock"));
  std::filesystem::create_directory(dir.file("tv_2.pfgw.lock"));
  std::filesystem::create_symlink("missing/x.out", dir.file("dangling.out"));
  const std::set<std::string> before = names_in(dir);
  const run_result r = run(dir, with(test.options, short_run));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, test.err);
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(names_in(dir), before) << "nothing is written, no lock file stays";
  EXPECT_EQ(dir.read("afile"), "mine\n");
}

INSTANTIATE_TEST_SUITE_P(
    cases, start_refusal,
    ::testing::Values(
        refusal_case{"output_is_a_directory", {"-o", "adir"}, "ERROR: Cannot write file `adir': Is a directory.\n"},
        refusal_case{"output_in_a_missing_directory",
                     {"-o", "missing/x.out"},
                     "ERROR: Cannot write file `missing/x.out': No such file or directory.\n"},
        refusal_case{"output_below_a_regular_file",
                     {"-o", "afile/x.out"},
                     "ERROR: Cannot write file `afile/x.out': Not a directory.\n"},
        refusal_case{"newpgen_file_is_a_directory",
                     {"-g", "-o", "x.out"},
                     "ERROR: Cannot write file `t16_b2_k3.npg': Is a directory.\n"},
        refusal_case{"factors_file_is_a_directory",
                     {"-f", "--factors-file", "adir"},
                     "ERROR: Cannot write file `adir': Is a directory.\n"},
        refusal_case{"output_is_a_link_into_a_missing_directory",
                     {"-o", "dangling.out"},
                     "ERROR: Cannot write file `dangling.out': No such file or directory.\n"},
        refusal_case{"status_file_in_a_missing_directory",
                     {"--status-file", "missing/st.json"},
                     "ERROR: Cannot write file `missing/st.json': No such file or directory.\n"},
        refusal_case{"chart_is_a_directory", {"--chart", "adir"}, "ERROR: Cannot write file `adir': Is a directory.\n"},
        // Two runs beside each other would both write every factor.
        refusal_case{"factors_lock_file_is_a_directory",
                     {"-f"},
                     "ERROR: Could not lock file `tvfactors.txt' (lock file `tvfactors.txt.lock'): Is a directory.\n"},
        refusal_case{"lock_after_another_is_taken",
                     {"-w", "-o", "x.out"},
                     "ERROR: Could not lock file `tv_2.pfgw' (lock file `tv_2.pfgw.lock'): Is a directory.\n"}),
    [](const ::testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.label); });

// A link to a file that does not exist yet is written as the file: the save
// creates it beside its lock file, and the link stays.
TEST(run_file_checks, a_link_to_a_new_file_is_written_through) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("real"));
  std::filesystem::create_symlink("real/x.out", dir.file("link.out"));
  std::filesystem::create_symlink("real/f.txt", dir.file("factors.txt"));
  const run_result r = run(dir, with({"-q", "-m", "3", "-o", "link.out", "-f", "--factors-file", "factors.txt"}, short_run));
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.out")));
  EXPECT_EQ(dir.read("real/x.out").substr(0, 10), "pmin=1000\n");
  EXPECT_NE(dir.read("real/f.txt"), "");
  EXPECT_EQ(lock_files_in(dir), std::set<std::string>{});
}

// A link that leads to itself names no file a save could write.
TEST(run_file_checks, a_link_to_itself_is_refused) {
  temp_dir dir;
  std::filesystem::create_symlink("looped.txt", dir.file("looped.txt"));
  const run_result r = run(dir, with({"-f", "--factors-file", "looped.txt"}, short_run));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "ERROR: Cannot write file `looped.txt': Too many levels of symbolic links.\n");
  EXPECT_FALSE(dir.exists("tolvane.out"));
  EXPECT_FALSE(dir.exists("tolvane.out.lock"));
}

// A directory without write permission: the superuser passes that check and
// writes there, so only another user can see the refusal.
TEST(run_file_checks, directory_without_write_permission) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write in any directory";
  temp_dir dir;
  std::filesystem::create_directory(dir.file("ro"));
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
  const run_result r = run(dir, with({"-o", "ro/x.out"}, short_run));
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0755), 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "ERROR: Cannot write file `ro/x.out': Permission denied.\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("ro")));
}

// A run that writes many files, and one stopped by a signal after its save,
// leave no lock file; the files themselves are there.
TEST(run_file_locks, no_lock_file_stays_after_a_run) {
  temp_dir dir;
  const run_result r = run(dir, {"-q", "-g", "-f", "-C", "-m", "3", "--status-file", "st.json", "-n", "1", "-N",
                                 "2000", "-P", "100000", "3*2^n+1", "5*2^n+1", "7*2^n+1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir.exists("tvfactors.txt"));
  EXPECT_TRUE(dir.exists("st.json"));
  std::size_t newpgen_files = 0;
  for (const std::string& name : names_in(dir)) newpgen_files += name.ends_with(".npg");
  EXPECT_EQ(newpgen_files, 3u);
  EXPECT_EQ(lock_files_in(dir), std::set<std::string>{});

  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    temp_dir stopped;
    const int pid = test_support::start(stopped, {"-f", "-m", "3", "-n", "1", "-N", "20000", "-P", "1e12",
                                                  "1001*2^n+1"});
    ASSERT_TRUE(test_support::wait_for_stop_handlers(stopped, pid));
    EXPECT_TRUE(stopped.exists("tolvane.out.lock"));
    kill(pid, sig);
    const run_result end = test_support::wait(stopped, pid);
    EXPECT_EQ(end.signal, sig) << end.err;
    EXPECT_EQ(stopped.read("tolvane.out").substr(0, 5), "pmin=");
    EXPECT_EQ(lock_files_in(stopped), std::set<std::string>{});
  }
}

// A split killed while it wrote the plan leaves temporaries in SIEVE.units/
// that the next split removes under the plan's lock; a unit run removes
// those of its done record under its checkpoint's lock. The user's files
// there stay.
TEST(run_file_locks, temporaries_of_a_killed_split_and_of_a_done_record_are_removed) {
  temp_dir dir;
  ASSERT_EQ(run(dir, {"-q", "-n", "1", "-N", "300", "-P", "1000", "-o", "s.txt", "3*2^n-1"}).exit_status, 0);
  std::filesystem::create_directory(dir.file("s.txt.units"));
  dir.write("s.txt.units/sieve.tmp-4242-Ab12Cd", "half a copy");
  dir.write("s.txt.units/manifest.tmp-4243-Cd34Ef", "half a plan");
  dir.write("s.txt.units/sieve.backup", "mine");
  const run_result split = run(dir, {"--split", "2", "-P", "100000", "s.txt"});
  ASSERT_EQ(split.exit_status, 0) << split.err;
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"s.txt", "tolvane.log", "s.txt.units", "s.txt.units/sieve",
                                                  "s.txt.units/manifest", "s.txt.units/sieve.backup"}));
  const std::string log = dir.read("tolvane.log");
  EXPECT_NE(log.find("Removed stale temporary file `s.txt.units/sieve.tmp-4242-Ab12Cd'.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Removed stale temporary file `s.txt.units/manifest.tmp-4243-Cd34Ef'.\n"), std::string::npos)
      << log;

  dir.write("s.txt.units/0.done.tmp-4244-Ef56Gh", "pmin=");
  const run_result unit = run(dir, {"-q", "--unit", "0", "s.txt"});
  ASSERT_EQ(unit.exit_status, 0) << unit.err;
  EXPECT_FALSE(dir.exists("s.txt.units/0.done.tmp-4244-Ef56Gh"));
  EXPECT_TRUE(dir.exists("s.txt.units/0.done"));
  EXPECT_EQ(lock_files_in(dir), std::set<std::string>{});
}

}  // namespace
