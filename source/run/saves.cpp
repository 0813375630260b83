#include "run/saves.hpp"

#include <cstdio>

#include "settings/sieve_options.hpp"
#include "factors/factor_handling.hpp"
#include "files/abc_file.hpp"
#include "files/checkpoint_file.hpp"
#include "files/native_file.hpp"
#include "files/newpgen_file.hpp"
#include "files/unit_done_record.hpp"

namespace {

save_outcome write_sieve_files(sieve_run& run, uint64_t p) {
  const sieve_options& options = run.options;
  const file_context files = run.files();
  save_outcome outcome;
  if (options.output != nullptr) write_native_file(files, p, outcome);
  if (options.newpgen) write_newpgen_files(files, p, outcome);
  if (options.prp) write_prp_files(files, p, outcome);
  if (options.pfgw) write_abc_file(files, p, outcome);
  if (options.abcd) write_abcd_file(files, p, outcome);
  if (run.unit_done != nullptr && outcome.succeeded()) write_unit_done_record(run.out, *run.unit_done, outcome);
  if (options.checkpoint && outcome.succeeded()) {
    // With --factors the checkpoint stays the record, saying the range is
    // done; a work unit's done record says that instead.
    if (options.factors && run.unit_done == nullptr)
      write_checkpoint_file(files, p, checkpoint_kind::CHECKPOINT_COMPLETE, outcome);
    else
      (void)std::remove(options.checkpoint_file);
  }
  return outcome;
}

}  // namespace

save_outcome save_sieve_files(sieve_run& run, uint64_t p) {
  run.factors.sync_factors_file();
  return write_sieve_files(run, p);
}

save_outcome save_progress(sieve_run& run, uint64_t p) {
  run.factors.sync_factors_file();
  if (!(run.options.checkpoint && run.options.factors)) return write_sieve_files(run, p);
  save_outcome outcome;
  write_checkpoint_file(run.files(), p, checkpoint_kind::CHECKPOINT_PROGRESS, outcome);
  return outcome;
}
