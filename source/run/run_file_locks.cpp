// The files one run writes, locked for the whole run.
//
// The names are those the saves will use: the native sieve file, the other
// sieve formats (their names follow from the checked sequences and b, and a
// sequence may only leave the table during the run, so no new name can come
// up later), the checkpoint, the status file, the chart and its history,
// and the factors file, which is appended to and never replaced. A name that is no regular file (a device or a pipe) is
// written in place and has nothing to guard. A second run refused here has
// read its inputs but written nothing beyond, at most, lock files.
//
// A lock file that cannot be made means no new file can be made in that
// directory either, so the file's saves fail with their own warnings anyway;
// only a file system that grants no lock at all is worth a warning.
#include "run/run_file_locks.hpp"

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

void lock_run_files(sieve_run& run) {
  const sieve_options& options = run.options;
  file_lock_set& locks = run.locks;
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
  std::vector<std::string> written = replaced;
  if (options.factors) written.push_back(options.factors_file);  // appended, not replaced

  std::vector<std::string> cleanable;  // replaced files this run holds
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string& name = written[i];
    const std::string target = guarded_file(name.c_str());
    if (target.empty()) continue;  // a device or a pipe: nothing to replace
    switch (locks.add(target)) {
      case lock_result::LOCK_TAKEN:
        if (i < replaced.size()) cleanable.push_back(name);
        break;
      case lock_result::LOCK_HELD:
        fatal_error("Another run holds file `%s' (lock file `%s').", name.c_str(), lock_file_name(target).c_str());
      case lock_result::LOCK_UNSUPPORTED:
      case lock_result::LOCK_FAILED:
        run.out.warning("Could not lock file `%s'; another run could write it at the same time.", name.c_str());
        break;
      case lock_result::LOCK_NO_FILE:
        break;  // no new file can be made beside it, so its saves fail anyway
    }
  }
  for (const std::string& name : cleanable) remove_stale_temporaries(name.c_str(), run.out);
}
