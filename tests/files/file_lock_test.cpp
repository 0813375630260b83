// The locks that keep two runs from writing one file: a lock held elsewhere
// is refused, a lock of a process that died is free again, a set takes each
// lock file once, and lock files stay behind.
#include "files/file_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_binary.hpp"

namespace {

using test_support::temp_dir;

TEST(file_lock, a_held_lock_is_refused_until_released) {
  temp_dir dir;
  const std::string path = dir.file("sieve.out");
  file_lock first, second;
  EXPECT_EQ(first.acquire(path), lock_result::LOCK_TAKEN);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(second.acquire(path), lock_result::LOCK_HELD);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(file_lock().acquire(dir.file("other.out")), lock_result::LOCK_TAKEN);

  file_lock moved = std::move(first);
  EXPECT_FALSE(first.held());
  EXPECT_EQ(second.acquire(path), lock_result::LOCK_HELD) << "a moved lock is still held";
  moved.release();
  EXPECT_EQ(second.acquire(path), lock_result::LOCK_TAKEN);
  second.release();
  EXPECT_TRUE(dir.exists("sieve.out.lock")) << "lock files are left behind";
  EXPECT_FALSE(dir.exists("sieve.out")) << "the guarded file itself is never made";
}

// The lock of another process, and its end by kill -9, which must free it.
TEST(file_lock, a_killed_holder_leaves_no_stale_lock) {
  temp_dir dir;
  const std::string path = dir.file("tvfactors.txt");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    file_lock lock;
    const char result = lock.acquire(path) == lock_result::LOCK_TAKEN ? 'y' : 'n';
    (void)write(ready[1], &result, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  close(ready[0]);
  EXPECT_EQ(result, 'y');
  file_lock lock;
  EXPECT_EQ(lock.acquire(path), lock_result::LOCK_HELD);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(lock.acquire(path), lock_result::LOCK_TAKEN);
}

TEST(file_lock, missing_directory_has_no_lock_file) {
  temp_dir dir;
  EXPECT_EQ(file_lock().acquire(dir.file("missing/sieve.out")), lock_result::LOCK_NO_FILE);
}

// One run may name one file twice (the output given as the checkpoint, a
// path with "./"): its own lock must not refuse it. Another run is refused.
TEST(file_lock_set, takes_each_lock_file_once) {
  temp_dir dir;
  file_lock_set run, other_run;
  EXPECT_EQ(run.add(dir.file("a.out")), lock_result::LOCK_TAKEN);
  EXPECT_EQ(run.add(dir.path() + "/./a.out"), lock_result::LOCK_TAKEN);
  EXPECT_EQ(run.add(dir.file("b.out")), lock_result::LOCK_TAKEN);
  EXPECT_EQ(run.size(), 2u);
  EXPECT_EQ(other_run.add(dir.file("a.out")), lock_result::LOCK_HELD);
  EXPECT_EQ(other_run.add(dir.file("c.out")), lock_result::LOCK_TAKEN);
  EXPECT_EQ(other_run.size(), 1u);
}

}  // namespace
