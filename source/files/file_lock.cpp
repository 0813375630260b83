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
// A lock file is removed when its lock is released, so that no run leaves
// one beside the files it wrote. Removing it is safe only because every
// removal happens while the remover holds the lock and every taker checks,
// once it holds the lock, that the name still leads to the file it locked:
// a run that opened the file just before another run removed it then finds
// the name gone (or naming a new file) and tries again, instead of holding
// a lock on a file no one else can reach. A process killed with its lock
// leaves the lock file behind; it holds no lock, and the next run takes it.
//
// A lock file that someone removes while its run holds it guards nothing
// from then on: a second run makes a new one and takes it. The holder looks
// at its lock files at every report and save (one stat each) and takes such
// a lock again on a new file of that name, by the same acquire and check,
// so that exactly one of the two runs ends up holding it.
#include "files/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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

// A run gives up after this many rounds of a lock file removed or replaced
// between its open and its lock: other runs keep taking it.
constexpr int max_lock_attempts = 100;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock of fd still guards the file of that name.
bool names_locked_file(const std::string& name, int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && same_file(held, named);
}

}  // namespace

file_lock::file_lock(file_lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      error_(other.error_) {}

file_lock& file_lock::operator=(file_lock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    error_ = other.error_;
  }
  return *this;
}

lock_result file_lock::acquire(const std::string& path) {
  release();
  const std::string name = lock_file_name(path);
  for (int attempt = 0; attempt < max_lock_attempts; ++attempt) {
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error_ = errno;
      return lock_result::LOCK_NO_FILE;
    }
    if (try_lock(fd) != 0) {
      error_ = errno;
      ::close(fd);
      if (error_ == EAGAIN || error_ == EACCES) return lock_result::LOCK_HELD;
      if (error_ == ENOLCK || error_ == EOPNOTSUPP || error_ == EINVAL) return lock_result::LOCK_UNSUPPORTED;
      return lock_result::LOCK_FAILED;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
      error_ = errno;
      ::close(fd);
      return lock_result::LOCK_FAILED;
    }
    if (names_locked_file(name, fd)) {
      fd_ = fd;
      device_ = info.st_dev;
      inode_ = info.st_ino;
      name_ = name;
      path_ = path;
      error_ = 0;
      return lock_result::LOCK_TAKEN;
    }
    ::close(fd);  // removed by the run that held it before: try the name again
  }
  error_ = EAGAIN;
  return lock_result::LOCK_HELD;
}

void file_lock::release() {
  if (fd_ < 0) return;
  // A lock file that the user removed, or replaced with another, is not ours
  // to remove.
  if (names_locked_file(name_, fd_)) (void)::unlink(name_.c_str());
  ::close(fd_);  // closing the description drops its lock
  fd_ = -1;
  name_.clear();
}

bool file_lock::still_named() const {
  struct stat named;
  return fd_ < 0 || (stat(name_.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_);
}

lock_result file_lock_set::add(const std::string& path, int* error) {
  struct stat info;
  if (stat(lock_file_name(path).c_str(), &info) == 0)
    for (const file_lock& lock : locks_)
      if (lock.device() == info.st_dev && lock.inode() == info.st_ino) return lock_result::LOCK_TAKEN;
  file_lock lock;
  const lock_result result = lock.acquire(path);
  if (result == lock_result::LOCK_TAKEN)
    locks_.push_back(std::move(lock));
  else if (error != nullptr)
    *error = lock.error();
  return result;
}

std::vector<file_lock_set::renewal> file_lock_set::renew_removed() {
  std::vector<renewal> renewed;
  for (auto lock = locks_.begin(); lock != locks_.end();) {
    if (lock->still_named()) {
      ++lock;
      continue;
    }
    const std::string path = lock->path();
    file_lock again;
    const lock_result result = again.acquire(path);
    const auto failed_before = std::find(unrenewable_.begin(), unrenewable_.end(), path);
    switch (result) {
      case lock_result::LOCK_TAKEN:
        // The old lock's file is gone or another's: its release removes nothing.
        *lock++ = std::move(again);
        if (failed_before != unrenewable_.end()) unrenewable_.erase(failed_before);
        renewed.push_back({path, result, 0});
        break;
      case lock_result::LOCK_HELD:
        lock = locks_.erase(lock);
        renewed.push_back({path, result, again.error()});
        break;
      case lock_result::LOCK_NO_FILE:
      case lock_result::LOCK_UNSUPPORTED:
      case lock_result::LOCK_FAILED:
        ++lock;
        if (failed_before != unrenewable_.end()) break;
        unrenewable_.push_back(path);
        renewed.push_back({path, result, again.error()});
        break;
    }
  }
  return renewed;
}
