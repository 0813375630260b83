// Work units: a sieve's prime range cut into contiguous units that any
// number of runs sieve at once, on any machines that share the directory,
// and the merge of what they found back into the sieve file.
//
//   split_into_units   writes SIEVE.units/ (the plan and a copy of SIEVE)
//                      and changes nothing else; the same plan again is a
//                      no-op, another plan an error.
//   run_work_unit      sieves one unit on the terms of the copy: its factors
//                      to I.factors, its progress to I.checkpoint, its log
//                      to I.log, each locked; resumes where its last save
//                      stopped; records I.done when complete.
//   merge_work_units   verifies every unit's factors, removes their terms
//                      from SIEVE and replaces it whole, its pmin moved to
//                      the end of the longest run of done units from the
//                      plan's start.
// Errors are thrown as tolvane::error; nothing here exits.
#pragma once

#include <cstdint>
#include <string>

#include "run/stop_reason.hpp"

// count units from options.pmin (0: the file's pmin) to options.pmax.
void split_into_units(const std::string& sieve, uint32_t count);
// A unit done already ends at once as a run that reached pmax.
run_end run_work_unit(const std::string& sieve, uint32_t unit);
void merge_work_units(const std::string& sieve);
