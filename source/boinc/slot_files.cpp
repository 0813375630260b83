// The slot's files. The inputs and outputs have logical names, which the
// client links to files of its own (boinc_resolve_filename_s; standalone,
// a name is itself, or the file a <soft_link> file names):
//
//   manifest, sieve   inputs: SIEVE.units/manifest and SIEVE.units/sieve as
//                     the split wrote them (the plan's identity is theirs)
//   factors, done     outputs: the unit's factors file and done record
//
// The inputs are linked, not copied: the sieve may be tens of megabytes and
// is the same for every unit of a plan, which the client keeps once. A link
// is made under a temporary name and renamed over the old one, so that a
// task killed while linking finds either link whole. The slot directory is
// the task's for its whole life, so the unit's checkpoint, factors and log
// stay there across restarts. The outputs are written only once the unit
// is done, so a task killed before that leaves them untouched, and one
// killed while writing them writes them again when it is restarted (the
// unit is done already then).
#include "boinc/slot_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boinc/app_ipc.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/file_io.hpp"
#include "files/whole_file.hpp"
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
  const std::string temporary = link + ".tmp";  // one task at a time in a slot
  (void)::unlink(temporary.c_str());
  if (::symlink(target, temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
    const int reason = errno;
    (void)::unlink(temporary.c_str());
    fatal_error("Could not link `%s' to input file `%s': %s.", link.c_str(), target, std::strerror(reason));
  }
}

void write_output(const console& out, const char* logical, const std::string& bytes) {
  const std::string physical = resolve(logical);
  remove_stale_temporaries(physical.c_str(), out);
  if (replace_whole_file(out, physical.c_str(), bytes, replace_failure::warned) != 0)
    fatal_error("Could not write output file `%s'.", physical.c_str());
}

}  // namespace

void link_unit_inputs() {
  const std::string directory = units_directory(slot_sieve_name);
  if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST)
    fatal_error("Could not make directory `%s': %s.", directory.c_str(), std::strerror(errno));
  link_input("manifest", plan_manifest_path(directory));
  link_input("sieve", plan_sieve_path(directory));
}

void deliver_unit_outputs(const console& out, const unit_done_claim& claim) {
  std::string factors, record;
  if (read_whole_file(claim.factors.c_str(), factors) != whole_file_read::read && errno != ENOENT)
    fatal_error("Could not read factors file `%s': %s.", claim.factors.c_str(), std::strerror(errno));
  if (read_whole_file(claim.record.c_str(), record) != whole_file_read::read)
    fatal_error("Could not read done record `%s': %s.", claim.record.c_str(), std::strerror(errno));
  write_output(out, "factors", factors);
  write_output(out, "done", record);
}
