// fcntl's F_GETLK asks whether a write lock could be taken, and by whom it
// could not, without taking it; it needs no write access, so the lock file
// is opened for reading and never made. Open-file-description locks are
// asked about first, as file_lock takes them, and answer for process locks
// too; where the kernel lacks them, the classic query is the same question.
#include "files/lock_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_lock.hpp"
#include "messages/messages.hpp"

bool lock_held_elsewhere(const std::string& path) {
  const std::string name = lock_file_name(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    fatal_error("Could not open lock file `%s': %s.", name.c_str(), std::strerror(errno));
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int asked = -1;
#ifdef F_OFD_GETLK
  asked = fcntl(fd, F_OFD_GETLK, &whole);
  if (asked != 0 && errno == EINVAL) {
    whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    asked = fcntl(fd, F_GETLK, &whole);
  }
#else
  asked = fcntl(fd, F_GETLK, &whole);
#endif
  const int reason = errno;
  ::close(fd);
  if (asked != 0) fatal_error("Could not test lock file `%s': %s.", name.c_str(), std::strerror(reason));
  return whole.l_type != F_UNLCK;
}
