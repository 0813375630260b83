// Exclusive advisory locks that keep two runs from writing one file. A
// file_lock holds a lock on "<file>.lock" from acquire() until it is released
// or destroyed, and never waits for it; the lock file goes when the lock is
// released. A file_lock_set holds the locks of one run, each lock file once
// however many names lead to it, and takes again one whose lock file was
// removed while it held it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

enum class lock_result {
  LOCK_TAKEN,        // held by this object (or this set) now
  LOCK_HELD,         // another open lock holds it: another run writes the file
  LOCK_NO_FILE,      // the lock file cannot be made or opened (a directory of that name, say)
  LOCK_UNSUPPORTED,  // the file system grants no lock
  LOCK_FAILED,       // the system refused the lock for another reason
};

class file_lock {
 public:
  file_lock() = default;
  ~file_lock() { release(); }
  file_lock(file_lock&& other) noexcept;
  file_lock& operator=(file_lock&& other) noexcept;
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;

  // Locks "<path>.lock", creating it when missing. A lock already held by
  // this object is released first. Any result but LOCK_TAKEN leaves the
  // system's error code in error().
  lock_result acquire(const std::string& path);
  // Removes the lock file while still holding its lock (when the name still
  // leads to it), then drops the lock.
  void release();
  bool held() const { return fd_ >= 0; }
  // Whether the lock file's name still leads to the file held (one stat):
  // false once someone removed or replaced it, when a second run could make
  // a new one and take its lock.
  bool still_named() const;
  // The file the lock guards, as given to acquire().
  const std::string& path() const { return path_; }
  int error() const { return error_; }
  // The lock file's identity while held, so that a set can tell two names of
  // one lock file apart from two files.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string name_;  // the lock file's name while held
  std::string path_;  // the guarded file's
  int error_ = 0;
};

inline std::string lock_file_name(const std::string& path) { return path + ".lock"; }

class file_lock_set {
 public:
  // Locks the file unless this set already holds its lock file (under this or
  // another name): a run that writes one file under two names must not be
  // refused by its own lock. Any result but LOCK_TAKEN leaves the system's
  // error code in *error when error is given.
  lock_result add(const std::string& path, int* error = nullptr);
  std::size_t size() const { return locks_.size(); }
  // Takes again, on a new lock file of the same name, each lock whose lock
  // file is no longer there (still_named), and returns what became of each
  // of those: LOCK_TAKEN, held again; LOCK_HELD, another run holds it now
  // (the old lock is dropped, the other run's lock file left alone); any
  // other result keeps the old lock, is given once, and is tried again at
  // the next call. Empty when every lock file is in place.
  struct renewal {
    std::string path;  // the guarded file
    lock_result result;
    int error;  // the system's error code unless LOCK_TAKEN
  };
  std::vector<renewal> renew_removed();
  // Releases every lock (and removes its lock file), as destruction does.
  void release_all() { locks_.clear(); }

 private:
  std::vector<file_lock> locks_;
  std::vector<std::string> unrenewable_;  // paths whose renewal failure was given
};
