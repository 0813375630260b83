// The files one run writes, checked and locked for the whole run.
//
// The names are those the saves will use: the native sieve file, the other
// sieve formats (their names follow from the checked sequences and b, and a
// sequence may only leave the table during the run, so no new name can come
// up later), the checkpoint, the status file, the chart and its history,
// and the factors file, which is appended to and never replaced. A name that is no regular file (a device or a pipe) is
// written in place and has nothing to guard. A second run refused here has
// read its inputs but written nothing beyond, at most, lock files, which it
// removes as it ends.
//
// Each file is checked before it is locked: a directory of that name, a
// write-protected file, a directory that is missing or refuses new files
// (also the one a dangling symbolic link leads into) would otherwise be
// found by the first save, after hours of sieving whose
// result would then be lost. A lock that cannot be taken ends the run too: a
// run without its lock could write a file beside another run. Only a file
// system that grants no lock at all (LOCK_UNSUPPORTED: some network file
// systems) lets the run go on, with a warning that says so, since no run on
// it could ever lock and the user learns of the risk; the stale temporaries
// of such a file are kept, as a live run elsewhere may be writing them.
//
// A lock file removed during the run (by a user cleaning up, say) is made
// and locked again at the next report or save. Until then a second run may
// have taken a new one; the run that finds so stops at once and saves
// nothing more: the other run now writes that file, and a save of the rest
// of this run's files beside it could leave files of two runs that no resume
// reads rightly, while the files are as this run's last save left them. The
// factors this run appended since cannot be taken back; the other run reads
// them as lines it has already, and files none of them twice.
#include "run/run_file_locks.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "settings/sieve_options.hpp"
#include "files/abc_file.hpp"
#include "files/file_io.hpp"
#include "files/file_lock.hpp"
#include "files/newpgen_file.hpp"
#include "messages/messages.hpp"
#include "run/progress_history.hpp"

bool lock_written_file(sieve_run& run, const std::string& name, write_kind kind) {
  if (const int refusal = write_refusal(name.c_str(), kind); refusal != 0)
    fatal_error("Cannot write file `%s': %s.", name.c_str(), std::strerror(refusal));
  const std::string target = guarded_file(name.c_str());
  if (target.empty()) return false;  // a device or a pipe: nothing to replace
  int error = 0;
  switch (run.locks.add(target, &error)) {
    case lock_result::LOCK_TAKEN: return true;
    case lock_result::LOCK_HELD:
      fatal_error("Another run holds file `%s' (lock file `%s').", name.c_str(), lock_file_name(target).c_str());
    case lock_result::LOCK_UNSUPPORTED:
      run.out.warning("Could not lock file `%s': %s; another run could write it at the same time.", name.c_str(),
                      std::strerror(error));
      return false;
    case lock_result::LOCK_NO_FILE:
    case lock_result::LOCK_FAILED: break;
  }
  fatal_error("Could not lock file `%s' (lock file `%s'): %s.", name.c_str(), lock_file_name(target).c_str(),
              std::strerror(error));
}

void lock_run_files(sieve_run& run) {
  const sieve_options& options = run.options;
  std::vector<std::string> replaced;
  if (options.output != nullptr) replaced.push_back(options.output);
  if (options.newpgen)
    for (std::string& name : newpgen_file_names(run.sequences, options.output_directory)) replaced.push_back(std::move(name));
  if (options.prp)
    for (std::string& name : prp_file_names(run.sequences, options.output_directory)) replaced.push_back(std::move(name));
  if (options.pfgw) replaced.push_back(abc_file_name(run.sequences.base_b, options.output_directory));
  if (options.abcd) replaced.push_back(abcd_file_name(run.sequences.base_b, options.output_directory));
  if (options.checkpoint) replaced.push_back(options.checkpoint_file);
  if (options.status_file != nullptr) replaced.push_back(options.status_file);
  if (options.chart_file != nullptr) {
    replaced.push_back(options.chart_file);
    replaced.push_back(history_file_name(run.sequences, options));
  }

  std::vector<std::string> cleanable;  // replaced files this run holds
  for (const std::string& name : replaced)
    if (lock_written_file(run, name, write_kind::WRITE_REPLACED)) cleanable.push_back(name);
  if (options.factors) (void)lock_written_file(run, options.factors_file, write_kind::WRITE_APPENDED);
  if (options.algebraic) (void)lock_written_file(run, options.algebraic_file, write_kind::WRITE_APPENDED);
  for (const std::string& name : cleanable) remove_stale_temporaries(name.c_str(), run.out);
}

void keep_run_locks(sieve_run& run) {
  for (const file_lock_set::renewal& lock : run.locks.renew_removed()) {
    const std::string lock_file = lock_file_name(lock.path);
    switch (lock.result) {
      case lock_result::LOCK_TAKEN:
        run.out.warning("Lock file `%s' was removed during the run; it was made again.", lock_file.c_str());
        break;
      case lock_result::LOCK_HELD:
        fatal_error_detail("This run ends without saving; what it sieved since its last save is lost.",
                           "Another run took file `%s' after its lock file `%s' was removed.", lock.path.c_str(),
                           lock_file.c_str());
      case lock_result::LOCK_NO_FILE:
      case lock_result::LOCK_UNSUPPORTED:
      case lock_result::LOCK_FAILED:
        run.out.warning("Lock file `%s' was removed during the run and could not be made again: %s.",
                        lock_file.c_str(), std::strerror(lock.error));
        break;
    }
  }
}
