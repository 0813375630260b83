// Work units: a sieve's prime range cut into contiguous units that any
// number of runs sieve at once, on any machines that share the directory,
// and the merge of what they found back into the sieve file.
//
//   split_into_units   writes SIEVE.units/ (the plan and a copy of SIEVE)
//                      under the lock of its manifest and changes nothing
//                      else; the same plan again is a no-op, another plan an
//                      error.
//   run_work_unit      sieves one unit on the terms of the copy: its factors
//                      to I.factors, its progress to I.checkpoint (both
//                      locked), its log to I.log; resumes where its last
//                      save stopped; records I.done when complete.
//   merge_work_units   verifies every unit's factors and done record and
//                      that SIEVE differs from the copy only by terms
//                      removed, removes the factors' terms from SIEVE and
//                      replaces it whole, its pmin moved to the end of the
//                      longest run of done units from the plan's start.
// Each works on the run it is given. Errors are thrown as tolvane::error;
// nothing here exits, and nothing here holds state of its own: the names live
// in the caller's work_unit_files.
#pragma once

#include <cstdint>
#include <string>

#include "files/unit_done_record.hpp"
#include "files/work_unit_plan.hpp"
#include "run/sieve_run.hpp"
#include "run/stop_reason.hpp"

// The files a unit run or a merge points the run's options at (factors_file,
// checkpoint_file, log_path, output) and the unit's done record (the run's
// unit_done): the caller keeps them for as long as the run may read them,
// and checks and locks them between naming and running, as for any run.
struct work_unit_files {
  std::string sieve;
  std::string directory;  // SIEVE.units
  unit_done_claim claim;  // the unit's plan, index, range, record and factors file
  std::string checkpoint, log;
};

// count units from options.pmin (0: the file's pmin) to options.pmax; false
// when the directory held this plan already.
bool split_into_units(sieve_run& run, const std::string& sieve, uint32_t count);

// Refuses the options that would change which terms or primes the unit
// sieves or which factors it files (-n, -N, -M, -m, -p, -P, the sieve file
// options); reads the plan and points the options at unit's files: its
// factors (-f, every factor filed), its checkpoint (-C) and its log.
void name_unit_files(sieve_run& run, const std::string& sieve, uint32_t unit, work_unit_files& files);
// Locks the unit's files and sieves it; a unit whose done record matches
// ends at once as a run that reached pmax, and one whose record does not is
// sieved again (with a warning, the record removed).
run_end run_work_unit(sieve_run& run, const work_unit_files& files);

// Reads the plan and points the options at what a merge writes: the sieve
// file itself and SIEVE.units/merge.log.
void name_merge_files(sieve_run& run, const std::string& sieve, work_unit_files& files);
// How the units stood and what the merge applied, as its report says.
struct merge_summary {
  uint32_t units, done, partly_done, pending;
  uint32_t lines, removed, absent;
  uint64_t pmin;
};
merge_summary merge_work_units(sieve_run& run, const work_unit_files& files);
