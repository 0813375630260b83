// The whole file is read first, so that a run that finds the same terms
// again (a new sieve started over, or a run resumed from a checkpoint and
// its factors file) adds nothing; it holds at most one line a term. A run
// killed in the middle of the write leaves a last line without its
// newline: that piece is not a line, so the term's line is appended whole.
#include "files/algebraic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "messages/messages.hpp"

namespace {

[[noreturn]] void algebraic_file_failed(const char* path) {
  fatal_error("Could not write to file `%s': %s.", path, std::strerror(errno));
}

// The complete lines of the file open on fd.
std::unordered_set<std::string> held_lines(int fd, const char* path, bool& ends_in_newline) {
  std::string content;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal_error("Could not read file `%s': %s.", path, std::strerror(errno));
    }
    content.append(block, static_cast<std::size_t>(got));
  }
  ends_in_newline = content.empty() || content.back() == '\n';
  std::unordered_set<std::string> held;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
    held.emplace(content, start, end - start);
  return held;
}

}  // namespace

std::size_t append_algebraic_lines(const char* path, const std::vector<std::string>& lines) {
  if (lines.empty()) return 0;
  const int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fatal_error("Failed to open output file `%s': %s.", path, std::strerror(errno));
  bool ends_in_newline = true;
  std::unordered_set<std::string> held;
  try {
    held = held_lines(fd, path, ends_in_newline);
  } catch (...) {
    ::close(fd);
    throw;
  }
  std::string text = ends_in_newline ? "" : "\n";
  std::size_t appended = 0;
  for (const std::string& line : lines) {
    if (!held.insert(line).second) continue;
    text += line;
    text += '\n';
    ++appended;
  }
  std::string_view rest = text;
  while (appended != 0 && !rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int reason = errno;
      ::close(fd);
      errno = reason;
      algebraic_file_failed(path);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (appended != 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
    algebraic_file_failed(path);
  }
  if (::close(fd) != 0) algebraic_file_failed(path);
  return appended;
}
