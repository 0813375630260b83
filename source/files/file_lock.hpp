// Exclusive advisory locks that keep two runs from writing one file. A
// file_lock holds a lock on "<file>.lock" from acquire() until it is released
// or destroyed, and never waits for it; a file_lock_set holds the locks of one
// run, each lock file once however many names lead to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum class lock_result {
  LOCK_TAKEN,        // held by this object (or this set) now
  LOCK_HELD,         // another open lock holds it: another run writes the file
  LOCK_NO_FILE,      // the lock file cannot be made (nor, then, any new file there)
  LOCK_UNSUPPORTED,  // the file system grants no lock
};

class file_lock {
 public:
  file_lock() = default;
  ~file_lock() { release(); }
  file_lock(file_lock&& other) noexcept;
  file_lock& operator=(file_lock&& other) noexcept;
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;

  // Locks "<path>.lock", creating it when missing; the file is left behind on
  // release. A lock already held by this object is released first.
  lock_result acquire(const std::string& path);
  void release();
  bool held() const { return fd_ >= 0; }
  // The lock file's identity while held, so that a set can tell two names of
  // one lock file apart from two files.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

inline std::string lock_file_name(const std::string& path) { return path + ".lock"; }

class file_lock_set {
 public:
  // Locks the file unless this set already holds its lock file (under this or
  // another name): a run that writes one file under two names must not be
  // refused by its own lock.
  lock_result add(const std::string& path);
  std::size_t size() const { return locks_.size(); }

 private:
  std::vector<file_lock> locks_;
};
