// The started line, the progress line and the stopped report, which prints
// the summary, saves (checkpoint or sieve files) and logs the reason.
#pragma once

#include <cstdint>

#include "run/sieve_run.hpp"

void report_started(sieve_run& run);
// extra ends the line (what --eta adds; empty without it); a processor time
// per term (cpu_ms_per_term, not 0) follows the wall-clock one as
// ", <seconds> cpu sec/n".
void report_progress(sieve_run& run, uint64_t p, uint32_t rate, uint32_t ms_per_term, const char* extra = "",
                     uint32_t cpu_ms_per_term = 0);
// Returns whether every file of the save is in place. When one is not, the
// report ends with an "ERROR: " line naming it; the caller chooses how the
// process ends (exit status 1, unless it ends by a signal).
bool report_stopped(sieve_run& run, const char* reason, uint64_t p);
// ms as seconds, with fewer decimals the more there are.
struct seconds_text {
  char text[32];
};
seconds_text format_seconds(uint32_t ms);
