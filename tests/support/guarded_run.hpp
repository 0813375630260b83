// Test support: runs of the binary that must end on their own. A guarded run
// is killed after a time limit (so a hang fails the test instead of stalling
// it) and may get a descriptor as its fd 3; pipes and FIFOs are fed by a
// thread of their own, so the run can read them at its own pace.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.hpp"

namespace test_support {

struct guarded_result : run_result {
  bool timed_out = false;  // killed at the time limit
};

// Runs the binary in dir like run(); when fd3 >= 0 the run gets that
// descriptor as its fd 3. Kills the run after seconds.
guarded_result run_guarded(const temp_dir& dir, const std::vector<std::string>& args, int seconds,
                           int fd3 = -1);

// A pipe whose write end a thread feeds with content and then, when tail is
// not empty, with tail over and over until the reader goes away. The test's copy of the read end is closed by
// close_read_end() once the run has its own, so that the end of the run is
// the end of the reader.
class pipe_feeder {
 public:
  pipe_feeder(std::string content, std::string tail = {});
  ~pipe_feeder();
  pipe_feeder(const pipe_feeder&) = delete;
  pipe_feeder& operator=(const pipe_feeder&) = delete;
  int read_end() const { return read_end_; }
  void close_read_end();

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  std::thread writer_;
};

// A FIFO at path, fed once with content as soon as a reader opens it. A
// reader that never comes costs nothing: the writer gives up when the feeder
// is destroyed.
class fifo_feeder {
 public:
  fifo_feeder(const std::string& path, std::string content);
  ~fifo_feeder();
  fifo_feeder(const fifo_feeder&) = delete;
  fifo_feeder& operator=(const fifo_feeder&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

}  // namespace test_support
