// Test support: forked children of the test itself, for what only several
// processes show (appends, locks, files left by a killed holder), and the
// guard that ends a started run a failed assertion would leave behind.
#pragma once

#include <functional>

namespace test_support {

// Forks count children that start together (released at once when the
// parent closes a pipe they wait on) and each runs body(index) and exits;
// true when every child exited with status 0. Output buffers are flushed
// first, so that no child writes the parent's pending output again.
bool children_together(int count, const std::function<void(int index)>& body);

// Forks a child that runs body, writes the byte body returned to the parent
// and then waits to be killed; the byte is returned in reported. Returns
// the child's pid, or -1 when the fork failed or no byte came.
int start_holding_child(const std::function<char()>& body, char& reported);

// Kills pid with SIGKILL and waits for it; nothing for pid <= 0.
void kill_and_wait(int pid);

// Kills and waits for a started process on destruction unless pid was set
// to 0 (the test waited for it itself).
struct kill_on_failure {
  int pid;
  ~kill_on_failure() { kill_and_wait(pid); }
};

}  // namespace test_support
