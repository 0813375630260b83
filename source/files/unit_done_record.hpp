// The done record of a work unit, SIEVE.units/I.done: which plan, unit and
// range the unit sieved to its end, and the length and digest of its factors
// file then. Written whole by the unit's final save, once its factors are on
// the disk; a unit counts as done only while its record matches its plan
// and its factors file.
#pragma once

#include <cstdint>
#include <string>

#include "files/save_outcome.hpp"
#include "files/work_unit_plan.hpp"
#include "messages/messages.hpp"

// What a run of one unit is, and so what its record must say.
struct unit_done_claim {
  std::string record;   // the record's path
  std::string factors;  // the unit's factors file
  uint64_t plan = 0;    // plan_identity of the plan
  uint32_t unit = 0;
  work_unit range;
};

// Digests the factors file (none: no bytes) and writes the record whole;
// false after the warning of a record that could not be written.
bool write_unit_done_record(const console& warnings, const unit_done_claim& claim, save_outcome& outcome);

enum class done_record_state { RECORD_ABSENT, RECORD_MATCHING, RECORD_MISMATCHED };
// Reads the record of claim, if any. A record that does not match (another
// plan, unit or range, a factors file changed since, the older form that
// said only "done at p=P", or any other text) is mismatched, with reason set
// to what follows its name in a message: "is malformed", ...
done_record_state check_unit_done_record(const unit_done_claim& claim, std::string& reason);
