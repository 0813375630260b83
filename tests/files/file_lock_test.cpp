// The locks that keep two runs from writing one file: a lock held elsewhere
// is refused, a lock of a process that died is free again, a set takes each
// lock file once, a lock file goes with its lock, and no two holders ever
// hold one name's lock at once although lock files come and go.
#include "files/file_lock.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/child_processes.hpp"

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
  EXPECT_TRUE(dir.exists("sieve.out.lock"));
  second.release();
  EXPECT_FALSE(dir.exists("sieve.out.lock")) << "the lock file goes with the lock";
  EXPECT_FALSE(dir.exists("sieve.out")) << "the guarded file itself is never made";
}

// The lock of another process, and its end by kill -9, which must free it.
TEST(file_lock, a_killed_holder_leaves_no_stale_lock) {
  temp_dir dir;
  const std::string path = dir.file("tvfactors.txt");
  char result = 0;
  const int pid = test_support::start_holding_child(
      [&] {
        static file_lock lock;  // held until the child is killed
        return lock.acquire(path) == lock_result::LOCK_TAKEN ? 'y' : 'n';
      },
      result);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(result, 'y');
  file_lock lock;
  EXPECT_EQ(lock.acquire(path), lock_result::LOCK_HELD);
  test_support::kill_and_wait(pid);
  EXPECT_TRUE(dir.exists("tvfactors.txt.lock")) << "a killed holder leaves its lock file";
  EXPECT_EQ(lock.acquire(path), lock_result::LOCK_TAKEN);
  lock.release();
  EXPECT_FALSE(dir.exists("tvfactors.txt.lock"));
}

// A lock file that cannot be made, with the system's reason.
TEST(file_lock, lock_file_that_cannot_be_made) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("adir.out.lock"));
  struct no_file_case {
    std::string path;
    int error;
  };
  for (const no_file_case& test : {no_file_case{dir.file("missing/sieve.out"), ENOENT},
                                   no_file_case{dir.file("adir.out"), EISDIR}}) {
    file_lock lock;
    EXPECT_EQ(lock.acquire(test.path), lock_result::LOCK_NO_FILE) << test.path;
    EXPECT_EQ(lock.error(), test.error) << test.path;
    file_lock_set set;
    int error = 0;
    EXPECT_EQ(set.add(test.path, &error), lock_result::LOCK_NO_FILE);
    EXPECT_EQ(error, test.error);
  }
}

// A lock file the user removed during a run, and the one a later run made in
// its place: the first holder leaves the later one alone.
TEST(file_lock, release_removes_only_its_own_lock_file) {
  temp_dir dir;
  const std::string path = dir.file("sieve.out");
  file_lock first, second;
  ASSERT_EQ(first.acquire(path), lock_result::LOCK_TAKEN);
  std::filesystem::remove(dir.file("sieve.out.lock"));
  ASSERT_EQ(second.acquire(path), lock_result::LOCK_TAKEN);
  first.release();
  EXPECT_TRUE(dir.exists("sieve.out.lock"));
  EXPECT_EQ(file_lock().acquire(path), lock_result::LOCK_HELD);
  second.release();
  EXPECT_FALSE(dir.exists("sieve.out.lock"));
}

// Processes that take and release one lock as fast as they can, the lock
// file removed at every release: a taker that locked a file just removed
// must not count as a holder. A counter in shared memory sees any overlap.
TEST(file_lock, holders_never_overlap_while_lock_files_come_and_go) {
  temp_dir dir;
  const std::string path = dir.file("sieve.out");
  struct shared_counts {
    std::atomic<int> holders;
    std::atomic<int> overlaps;
    std::atomic<int> taken;
  };
  void* memory = mmap(nullptr, sizeof(shared_counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* counts = new (memory) shared_counts{};
  constexpr int processes = 4;
  constexpr int rounds = 3000;
  EXPECT_TRUE(test_support::children_together(processes, [&](int) {
    for (int round = 0; round < rounds; ++round) {
      file_lock lock;
      if (lock.acquire(path) != lock_result::LOCK_TAKEN) continue;
      if (counts->holders.fetch_add(1) != 0) counts->overlaps.fetch_add(1);
      counts->taken.fetch_add(1);
      usleep(20);  // long enough for the others to open and lock meanwhile
      counts->holders.fetch_sub(1);
    }
  }));
  EXPECT_EQ(counts->overlaps.load(), 0);
  EXPECT_GT(counts->taken.load(), 0);
  EXPECT_FALSE(dir.exists("sieve.out.lock"));
  munmap(memory, sizeof(shared_counts));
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

// A set looks at its lock files when asked: one removed is taken again on
// a new file, one another holder took meanwhile is given up (its lock file
// left alone), and one that cannot be made again is told of once and kept.
TEST(file_lock_set, renews_the_lock_files_removed_while_it_holds_them) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("sub"));
  const std::string kept = dir.file("kept.out"), remade = dir.file("remade.out"), taken = dir.file("taken.out"),
                    lost = dir.file("sub/lost.out");
  file_lock_set set;
  for (const std::string& path : {kept, remade, taken, lost}) ASSERT_EQ(set.add(path), lock_result::LOCK_TAKEN);
  EXPECT_TRUE(set.renew_removed().empty());

  for (const std::string& path : {remade, taken, lost}) ASSERT_TRUE(std::filesystem::remove(lock_file_name(path)));
  file_lock other;
  ASSERT_EQ(other.acquire(taken), lock_result::LOCK_TAKEN);
  ASSERT_TRUE(std::filesystem::remove(dir.file("sub")));
  const std::vector<file_lock_set::renewal> renewed = set.renew_removed();
  ASSERT_EQ(renewed.size(), 3u);
  EXPECT_EQ(renewed[0].path, remade);
  EXPECT_EQ(renewed[0].result, lock_result::LOCK_TAKEN);
  EXPECT_EQ(renewed[1].path, taken);
  EXPECT_EQ(renewed[1].result, lock_result::LOCK_HELD);
  EXPECT_EQ(renewed[2].path, lost);
  EXPECT_EQ(renewed[2].result, lock_result::LOCK_NO_FILE);
  EXPECT_EQ(renewed[2].error, ENOENT);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.renew_removed().empty()) << "a lock that cannot be made again is told of once";
  EXPECT_EQ(file_lock().acquire(remade), lock_result::LOCK_HELD);

  set.release_all();
  EXPECT_FALSE(std::filesystem::exists(lock_file_name(remade)));
  EXPECT_TRUE(std::filesystem::exists(lock_file_name(taken))) << "the other holder's lock file stays";
  EXPECT_EQ(file_lock().acquire(taken), lock_result::LOCK_HELD);
}

}  // namespace
