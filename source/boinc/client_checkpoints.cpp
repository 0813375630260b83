// Checkpoints at the client's request. boinc_time_to_checkpoint begins a
// critical section when it says yes (the client neither suspends nor quits
// the task inside one); boinc_checkpoint_completed ends it once the save is
// on the disk, and a save that failed (it warned) ends it without telling
// the client a checkpoint was made. The save is the one the run's timer
// would make: the factors file synced, then the unit's checkpoint.
#include "boinc/client_checkpoints.hpp"

#include <boinc/boinc_api.h>

#include "run/progress_estimate.hpp"
#include "run/saves.hpp"

void report_to_client(sieve_run& run, work_unit range) {
  sieve_options& options = run.options;
  options.report_seconds = 1;
  options.save_seconds = 0;
  options.on_report = [&run, range](uint64_t p, uint32_t, uint32_t) {
    boinc_fraction_done(progress_estimate::fraction_done(range.first, range.last, p));
    if (!boinc_time_to_checkpoint()) return;
    if (save_progress(run, p).succeeded())
      boinc_checkpoint_completed();
    else
      boinc_end_critical_section();
  };
}
