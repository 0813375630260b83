// The files of a work unit run as a BOINC task: the inputs manifest and sieve
// (the plan's two files) linked into tolvane.units/ in the slot directory,
// where the unit runs as tolvane --unit does, and the outputs factors and
// done copied from there once the unit is done.
#pragma once

#include <string>

#include "files/unit_done_record.hpp"
#include "messages/messages.hpp"

// The sieve name whose units directory the task runs in: tolvane.units.
inline constexpr const char* slot_sieve_name = "tolvane";

// Resolves the two inputs and links them into the units directory (made if
// missing, links to anything else replaced). Throws tolvane::error when an
// input is missing or a link cannot be made, with the system's reason.
void link_unit_inputs();

// Copies the done unit's factors file (none: an empty file) and then its
// done record to the resolved outputs, each replaced whole and synced (what
// a killed copy left removed first), so that the outputs are complete
// before the task says it has finished; warnings on out, then throws.
void deliver_unit_outputs(const console& out, const unit_done_claim& claim);
