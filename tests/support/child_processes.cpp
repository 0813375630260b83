#include "support/child_processes.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace test_support {

bool children_together(int count, const std::function<void(int index)>& body) {
  int go[2];
  if (pipe(go) != 0) return false;
  std::fflush(nullptr);
  std::vector<pid_t> children;
  bool forked = true;
  for (int i = 0; i < count && forked; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char byte;
      (void)read(go[0], &byte, 1);  // end of file once the parent closes its end
      body(i);
      _exit(0);
    }
    if (pid < 0) forked = false;
    else children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  bool all_succeeded = forked;
  for (const pid_t pid : children) {
    int status = 0;
    all_succeeded = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all_succeeded;
  }
  return all_succeeded;
}

int start_holding_child(const std::function<char()>& body, char& reported) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const char byte = body();
    (void)write(ready[1], &byte, 1);
    for (;;) pause();
  }
  close(ready[1]);
  const bool got = pid > 0 && read(ready[0], &reported, 1) == 1;
  close(ready[0]);
  if (pid > 0 && !got) {
    kill_and_wait(pid);
    return -1;
  }
  return pid;
}

void kill_and_wait(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace test_support
