// What the library's work-unit calls share: the plan of a sieve file, read
// as each call reads it first, so that a sieve without one, or a unit
// outside it, is refused in the library's words.
#pragma once

#include <string>

#include "files/work_unit_plan.hpp"

namespace tolvane {

// The plan in sieve_path.units/; throws when there is none.
work_unit_plan plan_of(const std::string& sieve_path);

}  // namespace tolvane
