// Locks on "<file>.lock" beside the file they guard.
//
// The lock is an fcntl write lock over the whole lock file: it is advisory,
// so only runs that ask for it are kept out, and the system drops it when the
// process ends however it ends (kill -9 included), so a lock is never stale.
// Open-file-description locks (F_OFD_SETLK) are preferred over the classic
// process locks (F_SETLK): a classic lock vanishes when the process closes any
// descriptor of the file, and two locks of one process never conflict, so a
// test within one process could not see the conflict two runs see. Where the
// system has no OFD locks the classic lock is used; both reach NFS servers.
//
// The lock file is locked rather than the guarded file itself because the
// guarded file is replaced by a rename at every save, and a lock on the old
// inode would guard nothing once the new file is in place.
//
// Lock files are left behind. An empty file costs nothing and holds no state,
// and removing it would race: a run that unlinks the file while a second run
// has it open but not yet locked lets a third create a new file and lock that
// one, and two runs would then both hold "the" lock.
#include "files/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// A write lock over the whole file, without waiting.
int try_lock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;
#ifdef F_OFD_SETLK
  whole.l_pid = 0;  // required for OFD locks
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return 0;
  if (errno != EINVAL) return -1;
#endif
  return fcntl(fd, F_SETLK, &whole);
}

}  // namespace

file_lock::file_lock(file_lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), device_(other.device_), inode_(other.inode_) {}

file_lock& file_lock::operator=(file_lock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

lock_result file_lock::acquire(const std::string& path) {
  release();
  const std::string name = lock_file_name(path);
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return lock_result::LOCK_NO_FILE;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    ::close(fd);
    return lock_result::LOCK_NO_FILE;
  }
  if (try_lock(fd) != 0) {
    const bool held = errno == EAGAIN || errno == EACCES;
    ::close(fd);
    return held ? lock_result::LOCK_HELD : lock_result::LOCK_UNSUPPORTED;
  }
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return lock_result::LOCK_TAKEN;
}

void file_lock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the description drops its lock
  fd_ = -1;
}

lock_result file_lock_set::add(const std::string& path) {
  struct stat info;
  if (stat(lock_file_name(path).c_str(), &info) == 0)
    for (const file_lock& lock : locks_)
      if (lock.device() == info.st_dev && lock.inode() == info.st_ino) return lock_result::LOCK_TAKEN;
  file_lock lock;
  const lock_result result = lock.acquire(path);
  if (result == lock_result::LOCK_TAKEN) locks_.push_back(std::move(lock));
  return result;
}
