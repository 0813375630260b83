// The started line, the progress line and the stopped report.
//
// The progress line is printed whole, as the console's status line: on a
// terminal it rewrites one line in place, elsewhere it is one more line. The stopped report is the one path by which
// every orderly end of a run saves: below pmax through save_progress (which
// decides between checkpoint and sieve files), at pmax the sieve files,
// after which the checkpoint is retired, or with --factors rewritten to say
// the range is complete.
//
// A final save that leaves a file not in place (the disk is full, the
// directory read-only, the name a directory) has already warned about that
// file and kept its old content; what the run did since the last good save
// is then lost, which a run that ends with status 0 would hide. The report
// therefore closes with an error line after the stop is logged.
#include "run/status_reports.hpp"

#include <cfenv>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "settings/sieve_options.hpp"
#include "factors/factor_handling.hpp"
#include "messages/messages.hpp"
#include "run/run_file_locks.hpp"
#include "run/saves.hpp"

namespace {

const char* plural(uint32_t count) { return count == 1 ? "" : "s"; }

}  // namespace

void report_started(sieve_run& run) {
  const sieve_options& options = run.options;
  // A run from a file: one that an input file gave its pmin.
  const bool from_file = !run.input.input_file_pmins.empty() || run.input.pmin_source != nullptr;
  run.progress.start(options.pmin, options.pmax, run.timers.elapsed_ms_total(), from_file);
  run.out.log_event("%s started: %u <= n <= %u, %" PRIu64 " <= p <= %" PRIu64, program_name, options.nmin,
                    options.nmax, options.pmin, options.pmax);
}

void report_progress(sieve_run& run, uint64_t p, uint32_t rate, uint32_t ms_per_term, const char* extra,
                     uint32_t cpu_ms_per_term) {
  const uint32_t terms_eliminated = run.sequences.terms_eliminated;
  char per_term[96] = "";
  int used = 0;
  if (ms_per_term != 0)
    used = std::snprintf(per_term, sizeof per_term, ", %s sec/n", format_seconds(ms_per_term).text);
  if (cpu_ms_per_term != 0)
    std::snprintf(per_term + used, sizeof per_term - used, ", %s cpu sec/n", format_seconds(cpu_ms_per_term).text);
  run.out.status("p=%" PRIu64 ", %u p/sec%s, %u term%s eliminated, %u remain%s", p, rate, per_term,
                 terms_eliminated, plural(terms_eliminated), run.sequences.terms_remaining, extra);
}

seconds_text format_seconds(uint32_t ms) {
  seconds_text seconds;
  char* text = seconds.text;
  const int decimals = ms < 10000u ? 3 : ms < 100000u ? 2 : ms < 1000000u ? 1 : 0;
  // The caller may run under the sieve's rounding toward zero; the product
  // and its printing are meant with rounding to nearest.
  const int caller_rounding = std::fegetround();
  std::fesetround(FE_TONEAREST);
  std::snprintf(text, sizeof seconds.text, "%.*f", decimals, ms * 0.001);
  std::fesetround(caller_rounding);
  return seconds;
}

bool report_stopped(sieve_run& run, const char* reason, uint64_t p) {
  keep_run_locks(run);
  const sieve_options& options = run.options;
  const uint32_t terms_eliminated = run.sequences.terms_eliminated;
  run.stopped_at = p;
  run.out.info("Sieving %" PRIu64 " <= p <= %" PRIu64 " eliminated %u term%s, %u remain.", options.pmin, p,
               terms_eliminated, plural(terms_eliminated), run.sequences.terms_remaining);
  progress_outputs& outputs = run.progress;
  outputs.print_summary(p, run.timers.elapsed_ms_total());
  const save_outcome saved = p < options.pmax ? save_progress(run, p) : save_sieve_files(run, p);
  run.out.log_event("%s stopped: at p=%" PRIu64 " because %s.", program_name, p, reason);
  run.factors.close_factors_file();
  outputs.finish(reason, p, run.timers.elapsed_ms_total(), run.timers.seconds_per_term(run.timers.elapsed_ms()));
  if (saved.succeeded()) return true;
  const std::string& first = saved.unsaved.front();
  const std::size_t others = saved.unsaved.size() - 1;
  if (others == 0)
    run.out.error("The sieve could not be saved at p=%" PRIu64 ": `%s' was not written.", p, first.c_str());
  else
    run.out.error("The sieve could not be saved at p=%" PRIu64 ": `%s' and %zu other file%s were not written.", p,
                  first.c_str(), others, others == 1 ? "" : "s");
  return false;
}
