// The started line, the progress line and the stopped report.
//
// The progress line is printed in three pieces that form one line; nothing
// is ever rewritten in place. The stopped report is the one path by which
// every orderly end of a run saves: below pmax through save_progress (which
// decides between checkpoint and sieve files), at pmax the sieve files,
// which also retires the checkpoint once they are all in place.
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
#include "run/clock.hpp"
#include "run/progress_outputs.hpp"
#include "run/saves.hpp"
#include "run/timers.hpp"
#include "sequences/subsequence.hpp"

namespace {

const char* plural(uint32_t count) { return count == 1 ? "" : "s"; }

}  // namespace

void report_started() {
  run_progress_outputs().start(options.pmin, options.pmax, elapsed_ms_total());
  log_event("%s started: %u <= n <= %u, %" PRIu64 " <= p <= %" PRIu64, program_name, options.nmin,
            options.nmax, options.pmin, options.pmax);
}

void report_progress(uint64_t p, uint32_t rate, uint32_t ms_per_term, const char* extra) {
  print_info_partial("p=%" PRIu64 ", %u p/sec", p, rate);
  if (ms_per_term != 0) print_info_partial(", %s sec/n", format_seconds(ms_per_term));
  print_info(", %u term%s eliminated, %u remain%s", terms_eliminated, plural(terms_eliminated),
             terms_remaining, extra);
}

const char* format_seconds(uint32_t ms) {
  static char text[32];
  const int decimals = ms < 10000u ? 3 : ms < 100000u ? 2 : ms < 1000000u ? 1 : 0;
  // The caller may run under the sieve's rounding toward zero; the product
  // and its printing are meant with rounding to nearest.
  const int caller_rounding = std::fegetround();
  std::fesetround(FE_TONEAREST);
  std::snprintf(text, sizeof text, "%.*f", decimals, ms * 0.001);
  std::fesetround(caller_rounding);
  return text;
}

bool report_stopped(const char* reason, uint64_t p) {
  print_info("Sieving %" PRIu64 " <= p <= %" PRIu64 " eliminated %u term%s, %u remain.", options.pmin,
             p, terms_eliminated, plural(terms_eliminated), terms_remaining);
  progress_outputs& outputs = run_progress_outputs();
  outputs.print_summary(p, elapsed_ms_total());
  const save_outcome saved = p < options.pmax ? save_progress(p) : save_sieve_files(p);
  log_event("%s stopped: at p=%" PRIu64 " because %s.", program_name, p, reason);
  close_factors_file();
  outputs.finish(reason, p, elapsed_ms_total(), time_per_term(elapsed_ms()));
  if (saved.succeeded()) return true;
  const std::string& first = saved.unsaved.front();
  const std::size_t others = saved.unsaved.size() - 1;
  if (others == 0)
    print_error("The sieve could not be saved at p=%" PRIu64 ": `%s' was not written.", p, first.c_str());
  else
    print_error("The sieve could not be saved at p=%" PRIu64 ": `%s' and %zu other file%s were not written.", p,
                first.c_str(), others, others == 1 ? "" : "s");
  return false;
}
