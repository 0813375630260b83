// The slot's files. The inputs are linked, not copied: the sieve may be tens
// of megabytes and is the same for every unit of a plan, which the client
// keeps once. A link is made under a temporary name and renamed over the old
// one, so that a task killed while linking finds either link whole. The
// outputs are copied only once the unit is done, so a task killed before
// that leaves them untouched, and one killed while copying copies again
// when it is restarted (the unit is done already then, and says so).
#include "boinc/slot_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boinc/app_ipc.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/work_unit_plan.hpp"
#include "messages/messages.hpp"

namespace {

std::string resolve(const char* logical) {
  std::string physical;
  if (boinc_resolve_filename_s(logical, physical) != 0 || physical.empty())
    fatal_error("Could not resolve the logical file name `%s'.", logical);
  return physical;
}

void link_input(const char* logical, const std::string& link) {
  const std::string physical = resolve(logical);
  char target[PATH_MAX];
  if (::realpath(physical.c_str(), target) == nullptr)
    fatal_error("Input file `%s' (`%s') cannot be read: %s.", logical, physical.c_str(), std::strerror(errno));
  char current[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), current, sizeof current - 1);
  if (length >= 0 && std::string(current, static_cast<std::size_t>(length)) == target) return;
  const std::string temporary = link + ".tmp-" + std::to_string(::getpid());
  (void)::unlink(temporary.c_str());
  if (::symlink(target, temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
    const int reason = errno;
    (void)::unlink(temporary.c_str());
    fatal_error("Could not link `%s' to input file `%s': %s.", link.c_str(), target, std::strerror(reason));
  }
}

std::string read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    fatal_error("Could not open `%s': %s.", path.c_str(), std::strerror(errno));
  }
  std::string bytes;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
  const int reason = errno;
  ::close(fd);
  if (got < 0) fatal_error("Could not read `%s': %s.", path.c_str(), std::strerror(reason));
  return bytes;
}

void write_output(const char* logical, const std::string& bytes) {
  const std::string physical = resolve(logical);
  const int fd = ::open(physical.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fatal_error("Could not open output file `%s': %s.", physical.c_str(), std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  const bool ok = done == bytes.size() && (::fsync(fd) == 0 || errno == EINVAL);
  const int reason = errno;
  if (::close(fd) != 0 || !ok)
    fatal_error("Could not write output file `%s': %s.", physical.c_str(), std::strerror(ok ? errno : reason));
}

}  // namespace

void link_unit_inputs() {
  const std::string directory = units_directory(slot_sieve_name);
  if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST)
    fatal_error("Could not make directory `%s': %s.", directory.c_str(), std::strerror(errno));
  link_input("manifest", plan_manifest_path(directory));
  link_input("sieve", plan_sieve_path(directory));
}

void deliver_unit_outputs(const unit_done_claim& claim) {
  write_output("factors", read_file(claim.factors));
  write_output("done", read_file(claim.record));
}
