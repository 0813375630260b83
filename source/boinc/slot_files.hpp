// The files of a work unit run as a BOINC task. The task's inputs and
// outputs have logical names, which the client links to files of its own
// (resolved with boinc_resolve_filename_s; standalone, each names itself):
//
//   manifest, sieve   inputs: the plan's two files, SIEVE.units/manifest and
//                     SIEVE.units/sieve, as the split wrote them
//   factors, done     outputs: the unit's factors file and done record
//
// The unit itself runs in tolvane.units/ in the slot directory (the task's
// working directory, kept across restarts), where the two inputs are linked
// and the unit keeps its factors, checkpoint, log and done record, as
// tolvane --unit does in SIEVE.units/.
#pragma once

#include <string>

#include "files/unit_done_record.hpp"

// The sieve name whose units directory the task runs in: tolvane.units.
inline constexpr const char* slot_sieve_name = "tolvane";

// Resolves the two inputs and links them into the units directory (made if
// missing, links to anything else replaced). Throws tolvane::error when an
// input is missing or a link cannot be made, with the system's reason.
void link_unit_inputs();

// Copies the done unit's factors file (none: an empty file) and then its
// done record to the resolved outputs, each written whole and synced, so
// that the outputs are complete before the task says it has finished.
void deliver_unit_outputs(const unit_done_claim& claim);
