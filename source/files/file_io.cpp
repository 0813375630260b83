// Opening and closing files, the write summary, and output files that are
// replaced only once complete.
//
// A sieve file is rewritten at every save. Truncating it in place would leave
// a half-written file, and with it lost work, whenever the process or the
// machine dies during the save. output_file therefore writes to a temporary
// file in the same directory (so the rename stays within one file system),
// flushes it, syncs it to disk, closes it and only then renames it over the
// old file, and syncs the directory so that the rename itself is durable. If
// any of those steps fails, the temporary file is removed and the old file is
// left as it was; the user sees the warning the program gives for a file that
// could not be closed, with the system's reason. A crash before the rename
// leaves the old file intact and at most an abandoned temporary beside it,
// which the next run that locks the file removes.
//
// A temporary is named "<name>.tmp-<pid>-XXXXXX": the writer's process id and
// six characters of mkstemp. A fixed marker and a number no user picks keep
// the removal of stale temporaries off the user's own files ("<name>.backup",
// "<name>.before"), which a plain "<name>.XXXXXX" could not tell apart.
//
// A file without write permission for the user is not replaced: the save
// fails as if the file could not be opened, and the file stays as it was.
//
// Only regular files (or names that do not exist yet) are replaced that way.
// A name that is a symbolic link is resolved so that the file it points to is
// replaced and the link kept; a link whose file does not exist yet leads to
// the name the save creates (whose directory must exist, as for any new
// file); any other kind of file (a device, a pipe) is
// written in place, as there is nothing to protect and renaming over it would
// destroy it; a directory fails to open with the usual warning.
#include "files/file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "messages/messages.hpp"

namespace {

const char* plural(uint32_t count) { return count == 1 ? "" : "s"; }

std::string directory_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The mode a new file gets from fopen: 0666 less the umask.
mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  (void)fsync(fd);
  ::close(fd);
}

// A temporary's name: the target's, the marker, the writer's process id, a
// dash, and the six characters mkstemp fills in from this alphabet.
constexpr std::string_view temp_marker = ".tmp-";
constexpr std::size_t temp_random_length = 6;
constexpr std::size_t max_pid_digits = 10;  // pid_t is 32 bits
constexpr std::string_view temp_alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string temp_pattern(const std::string& target) {
  return target + std::string(temp_marker) + std::to_string(getpid()) + "-XXXXXX";
}

// The reason a stream failed. A stream keeps no error code of its own, so
// once its error flag is set the last code the system gave stands for it.
int stream_error_code() { return errno != 0 ? errno : EIO; }

// What a save to a name writes: the file replaced (a link resolved), whether
// it is replaced at all, whether it exists, and the mode the new file gets.
struct save_target {
  std::string path;
  bool replace = true;
  bool exists = false;
  mode_t mode = 0;
};

// The name a dangling symbolic link leads to, through a chain of links
// (each relative one read from its link's directory), with the directory
// resolved when it exists; empty when the chain holds a name that exists
// and is no link, or loops.
std::string dangling_link_target(const char* path) {
  std::string name = path;
  for (int hops = 0; hops < 40; ++hops) {  // the system's own limit on a chain
    char link[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), link, sizeof link - 1);
    if (length < 0) return {};
    link[length] = '\0';
    name = link[0] == '/' ? std::string(link) : directory_of(name) + "/" + link;
    struct stat info;
    if (lstat(name.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) return {};
      continue;
    }
    if (errno != ENOENT) return {};
    const std::string::size_type slash = name.rfind('/');
    char directory[PATH_MAX];
    if (realpath(directory_of(name).c_str(), directory) == nullptr) return name;
    return (std::string(directory) == "/" ? "" : directory) + name.substr(slash);
  }
  return {};
}

save_target save_target_of(const char* path) {
  save_target target;
  target.path = path;
  target.mode = default_file_mode();
  struct stat info;
  if (lstat(path, &info) != 0) return target;
  if (S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr && stat(resolved, &info) == 0 && S_ISREG(info.st_mode)) {
      target.path = resolved;
      target.exists = true;
      target.mode = info.st_mode & 07777;
    } else if (std::string missing = dangling_link_target(path); !missing.empty()) {
      target.path = std::move(missing);  // the save creates it, and keeps the link
    } else {
      target.replace = false;
    }
  } else if (S_ISREG(info.st_mode)) {
    target.exists = true;
    target.mode = info.st_mode & 07777;
  } else {
    target.replace = false;
  }
  return target;
}

// A file without write permission is how users protect it, so a save must
// not replace it although the directory would allow the rename. The
// superuser passes every permission check, so for it a file with no write
// bit at all counts as protected.
// 0 when the file may be replaced, else why not.
int write_protection(const std::string& path, mode_t mode) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return geteuid() != 0 || (mode & 0222) != 0 ? 0 : EACCES;
}

// Exactly "<base>.tmp-<pid>-XXXXXX": a process id of 1 to 10 digits without
// a leading zero, then six characters of mkstemp's alphabet.
bool is_temp_name(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  if (!name.starts_with(temp_marker)) return false;
  name.remove_prefix(temp_marker.size());
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0 || digits > max_pid_digits || name[0] == '0') return false;
  name.remove_prefix(digits);
  if (name.size() != 1 + temp_random_length || name[0] != '-') return false;
  for (const char c : name.substr(1))
    if (temp_alphabet.find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace

std::FILE* open_file_or_report(const char* path, const char* mode, int32_t& line_number, const console* warnings) {
  std::FILE* stream = std::fopen(path, mode);
  if (stream == nullptr) {
    const char* direction = mode[0] == 'r' ? "in" : "out";
    const char* reason = std::strerror(errno);
    if (warnings == nullptr) fatal_error("Failed to open %sput file `%s': %s.", direction, path, reason);
    warnings->warning("Failed to open %sput file `%s': %s.", direction, path, reason);
  }
  line_number = 0;
  return stream;
}

// A write error seen earlier on the stream means data is missing even when
// fclose itself succeeds, so it is reported the same way.
void close_file_or_warn(std::FILE* stream, const char* path, const console& out) {
  if (stream == nullptr) return;
  const bool had_error = std::ferror(stream) != 0;
  int code = had_error ? stream_error_code() : 0;
  if (std::fclose(stream) != 0 && code == 0) code = errno;
  if (code != 0) out.warning("Problem closing file `%s': %s.", path, std::strerror(code));
}

void report_wrote_terms(const console& out, uint32_t terms, uint32_t sequences, const char* format_name,
                        const char* path) {
  out.info("Wrote %u term%s for %u sequence%s to %s format file `%s'.", terms, plural(terms), sequences,
             plural(sequences), format_name, path);
}

std::string guarded_file(const char* path) {
  const save_target target = save_target_of(path);
  return target.replace ? target.path : std::string();
}

// Only a run that holds the lock of the target calls this. Every writer of
// the target holds that lock from before its first save to after its last,
// so no live process can be writing one of these temporary files now, on
// this machine or another: each was abandoned by a save that never reached
// its rename (a process killed, a machine that went down). A name of this
// form that is no regular file, or that some user chose after all, is what
// the form's marker and process id make unlikely; only regular files go.
void remove_stale_temporaries(const char* path, const console& out) {
  const std::string target = guarded_file(path);
  if (target.empty()) return;
  const std::string::size_type slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = target.substr(prefix.size());
  DIR* directory = opendir(prefix.empty() ? "." : prefix.c_str());
  if (directory == nullptr) return;
  while (const dirent* entry = readdir(directory)) {
    if (!is_temp_name(entry->d_name, base)) continue;
    const std::string name = prefix + entry->d_name;
    struct stat info;
    if (lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(name.c_str()) == 0)
      out.log_event("Removed stale temporary file `%s'.", name.c_str());
  }
  closedir(directory);
}

int write_refusal(const char* path, write_kind kind) {
  struct stat info;
  if (lstat(path, &info) != 0 && errno != ENOENT) return errno;  // a directory on the way is a file, say
  const save_target target = save_target_of(path);
  if (!target.replace) {
    if (stat(path, &info) != 0) return errno;  // a loop of links, say
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;  // a device or a pipe
  }
  if (target.exists) {
    if (kind == write_kind::WRITE_REPLACED) {
      if (const int code = write_protection(target.path, target.mode); code != 0) return code;
    } else if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
      return errno;
    }
  }
  // The temporary file of a save and the lock file are made in the directory.
  const std::string directory = directory_of(target.path);
  if (stat(directory.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

output_file::~output_file() { discard(); }

bool output_file::open(const char* path) {
  discard();
  path_ = path;

  const save_target target = save_target_of(path);
  int code = 0;
  if (!target.replace) {
    stream_ = std::fopen(path, "w");
    if (stream_ == nullptr) code = errno;
  } else if (!target.exists || (code = write_protection(target.path, target.mode)) == 0) {
    std::string temp = temp_pattern(target.path);
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
      code = errno;
    } else {
      (void)fchmod(fd, target.mode);
      stream_ = fdopen(fd, "w");
      if (stream_ == nullptr) {
        code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
      } else {
        temp_path_ = temp;
        target_path_ = target.path;
      }
    }
  }
  if (stream_ == nullptr) {
    error_ = code;
    if (!quiet_) out_->warning("Failed to open output file `%s': %s.", path, std::strerror(code));
    return false;
  }
  return true;
}

bool output_file::commit() {
  if (stream_ == nullptr) return false;
  // The first failure is the one reported; later steps fail because of it.
  int code = std::ferror(stream_) != 0 ? stream_error_code() : 0;
  const auto step = [&code](bool failed) {
    if (failed && code == 0) code = errno != 0 ? errno : EIO;
  };
  step(std::fflush(stream_) != 0);
  if (!temp_path_.empty()) step(fsync(fileno(stream_)) != 0);
  step(std::fclose(stream_) != 0);
  stream_ = nullptr;
  if (!temp_path_.empty()) {
    if (code == 0) step(std::rename(temp_path_.c_str(), target_path_.c_str()) != 0);
    if (code == 0)
      sync_directory(directory_of(target_path_));
    else
      ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  if (code != 0) error_ = code;
  if (code != 0 && !quiet_) out_->warning("Problem closing file `%s': %s.", path_.c_str(), std::strerror(code));
  return code == 0;
}

void output_file::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

std::string in_output_directory(const char* directory, const std::string& name) {
  if (directory == nullptr || *directory == '\0') return name;
  std::string path = directory;
  if (path.back() != '/') path += '/';
  return path + name;
}
