// tolvane::split_units and tolvane::merge_units over the work-unit commands
// of run/work_units, each on a run of its own that prints nothing: the
// bounds the command line's options give are checked here in the library's
// words, the rest (the sieve file, the plan, the units' files and records)
// by the commands themselves. A merge keeps its log, SIEVE.units/merge.log,
// as the command line's does.
#include "api/unit_commands.hpp"

#include <cstdint>
#include <string>

#include "tolvane/tolvane.hpp"

#include "files/work_unit_plan.hpp"
#include "messages/messages.hpp"
#include "run/sieve_run.hpp"
#include "run/work_units.hpp"

namespace tolvane {

namespace {

constexpr uint32_t max_units = 1000000;

// Nothing on the standard streams and no log unless the command names one.
void quiet(sieve_options& options) {
  options.verbosity = 0;
  options.warnings = false;
  options.log_file = false;
}

}  // namespace

work_unit_plan plan_of(const std::string& sieve_path) {
  const std::string directory = units_directory(sieve_path);
  work_unit_plan plan;
  if (!read_plan_manifest(directory, plan))
    fatal_error("`%s' has no work units: `%s' is missing (split it with split_units first).", sieve_path.c_str(),
                plan_manifest_path(directory).c_str());
  return plan;
}

unit_plan split_units(const std::string& sieve_path, uint32_t count, uint64_t pmax, uint64_t pmin) {
  if (count == 0 || count > max_units) fatal_error("The number of units must be from 1 to %u, not %u.", max_units, count);
  if (pmax == 0) fatal_error("A split needs pmax, the end of the range to split, above 0.");
  sieve_run run;
  quiet(run.options);
  run.options.pmin = pmin;
  run.options.pmax = pmax;
  const bool written = split_into_units(run, sieve_path, count);
  unit_plan result{units_directory(sieve_path), 0, 0, {}, written};
  work_unit_plan plan;
  if (!read_plan_manifest(result.directory, plan))
    fatal_error("`%s' is missing after the split.", plan_manifest_path(result.directory).c_str());
  result.first = plan.first;
  result.last = plan.last;
  for (const work_unit& unit : plan.units) result.units.push_back({unit.first, unit.last});
  return result;
}

merge_outcome merge_units(const std::string& sieve_path) {
  sieve_run run;
  quiet(run.options);
  run.options.log_file = true;
  (void)plan_of(sieve_path);
  work_unit_files files;
  name_merge_files(run, sieve_path, files);
  const merge_summary summary = merge_work_units(run, files);
  return {summary.units, summary.done,    summary.partly_done, summary.pending,
          summary.lines, summary.removed, summary.absent,      summary.pmin};
}

}  // namespace tolvane
