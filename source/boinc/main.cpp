// tolvane-boinc: one work unit of a plan as a BOINC task.
//
//   tolvane-boinc [--nthreads N] UNIT
//
// sieves unit UNIT of the plan given as the inputs manifest and sieve, and
// returns its factors file and done record as the outputs factors and done
// (boinc/slot_files). It runs as tolvane --unit does, with every factor
// filed, and resumes from the checkpoint it last saved at the client's
// request (boinc/client_checkpoints). It finishes with status 0 only when
// the unit is done, its done record matches and both outputs are written;
// any error ends it with "ERROR: " lines on standard error (the task's
// stderr.txt) and status 1, so that the client reports a failed task rather
// than an empty result.
#include <boinc/boinc_api.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "boinc/client_checkpoints.hpp"
#include "boinc/slot_files.hpp"
#include "run/sieve_run.hpp"
#include "run/work_units.hpp"
#include "tolvane/error.hpp"
#include "tuning.hpp"

namespace {

constexpr int finished = 0;
constexpr int failed = 1;

bool read_number(const char* text, uint64_t limit, uint32_t& value) {
  uint64_t number = 0;
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    number = number * 10 + static_cast<uint64_t>(*p - '0');
    if (number > limit) return false;
  }
  value = static_cast<uint32_t>(number);
  return true;
}

struct task_arguments {
  uint32_t unit = 0;
  uint32_t threads = 1;
};

void read_arguments(int argc, char** argv, task_arguments& arguments) {
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--nthreads") == 0) {
    if (!read_number(argv[at + 1], tuning::max_threads, arguments.threads) || arguments.threads == 0)
      fatal_error("--nthreads %s: the number of threads must be 1 to %u.", argv[at + 1], tuning::max_threads);
    at += 2;
  }
  if (argc - at != 1 || !read_number(argv[at], UINT32_MAX, arguments.unit))
    fatal_error("Usage: tolvane-boinc [--nthreads N] UNIT");
}

// The unit run; true when the unit is done and its outputs are written.
bool run_task(sieve_run& run, const task_arguments& arguments) {
  run.options.threads = arguments.threads;
  run.options.verbosity = 0;  // warnings and errors only, in stderr.txt
  link_unit_inputs();
  work_unit_files files;
  name_unit_files(run, slot_sieve_name, arguments.unit, files);
  report_to_client(run, files.claim.range);
  const run_end end = run_work_unit(run, files);
  std::string reason;
  if (!end.saved || check_unit_done_record(files.claim, reason) != done_record_state::RECORD_MATCHING) return false;
  deliver_unit_outputs(run.out, files.claim);
  return true;
}

int run_and_report(int argc, char** argv) {
  sieve_run run;
  task_arguments arguments;
  std::string usage_error;
  try {
    read_arguments(argc, argv, arguments);
  } catch (const tolvane::error& e) {
    usage_error = e.what();
  }
  // Started before anything is said, so that every error goes to the
  // task's stderr.txt. The client suspends the whole process, not one
  // thread, of an application that sieves on several.
  BOINC_OPTIONS options;
  boinc_options_defaults(options);
  options.multi_thread = arguments.threads > 1;
  const int started = boinc_init_options(&options);
  try {
    if (!usage_error.empty()) fatal_error("%s", usage_error.c_str());
    if (started != 0) fatal_error("The BOINC runtime could not be started (error %d).", started);
    if (run_task(run, arguments)) return finished;
    run.out.error("Unit %u is not done.", arguments.unit);
  } catch (const tolvane::error& e) {
    run.out.error("%s", e.what());
    if (!e.detail().empty()) run.out.error("%s", e.detail().c_str());
  } catch (const std::bad_alloc&) {
    run.out.error("malloc failed.");
  }
  return failed;
}

}  // namespace

// The run, and with it its locks and their lock files, is gone before the
// task finishes: boinc_finish does not return.
int main(int argc, char** argv) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  const int status = run_and_report(argc, argv);
  boinc_finish(status);
  return status;
}
