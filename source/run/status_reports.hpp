// The started line, the progress line and the stopped report, which prints
// the summary, saves (checkpoint or sieve files) and logs the reason.
#pragma once

#include <cstdint>

void report_started();
// extra ends the line (what --eta adds; empty without it).
void report_progress(uint64_t p, uint32_t rate, uint32_t ms_per_term, const char* extra = "");
// Returns whether every file of the save is in place. When one is not, the
// report ends with an "ERROR: " line naming it; the caller chooses how the
// process ends (exit status 1, unless it ends by a signal).
bool report_stopped(const char* reason, uint64_t p);
const char* format_seconds(uint32_t ms);
