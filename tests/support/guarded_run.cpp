#include "support/guarded_run.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace test_support {

namespace {

// A write to a pipe whose reader is gone raises SIGPIPE in the writing
// thread; blocked there, it leaves write() failing with EPIPE instead of
// ending the test process.
void block_sigpipe_in_this_thread() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// False once the reader is gone (or on any other failure).
bool write_all(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

guarded_result run_guarded(const temp_dir& dir, const std::vector<std::string>& args, int seconds, int fd3) {
  const pid_t pid = start_with_fd3(dir, args, fd3);
  guarded_result result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline && !result.timed_out) {
      kill(pid, SIGKILL);
      result.timed_out = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = dir.read("stdout.txt");
  result.err = dir.read("stderr.txt");
  std::filesystem::remove(dir.file("stdout.txt"));
  std::filesystem::remove(dir.file("stderr.txt"));
  return result;
}

pipe_feeder::pipe_feeder(std::string content, std::string tail) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  read_end_ = ends[0];
  write_end_ = ends[1];
  writer_ = std::thread([fd = write_end_, content = std::move(content), tail = std::move(tail)] {
    block_sigpipe_in_this_thread();
    if (write_all(fd, content))
      while (!tail.empty() && write_all(fd, tail)) {
      }
    ::close(fd);
  });
}

pipe_feeder::~pipe_feeder() {
  // Without a reader left, the writer's next write fails and it ends.
  close_read_end();
  writer_.join();
}

void pipe_feeder::close_read_end() {
  if (read_end_ >= 0) ::close(read_end_);
  read_end_ = -1;
}

fifo_feeder::fifo_feeder(const std::string& path, std::string content) {
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  writer_ = std::thread([this, path, content = std::move(content)] {
    block_sigpipe_in_this_thread();
    // A non-blocking open for writing fails with ENXIO until a reader has the
    // FIFO open; once open, the writes themselves may block.
    int fd = -1;
    while (!stop_ && (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    write_all(fd, content);
    ::close(fd);
  });
}

fifo_feeder::~fifo_feeder() {
  stop_ = true;
  writer_.join();
}

}  // namespace test_support
