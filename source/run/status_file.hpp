// The text of the status file (--status-file): one small JSON object that a
// person or a script reads to see how a run stands, rewritten whole at every
// progress report and at the end of the run.
//
// Its members, in this order: "state" ("running" or "stopped"), "reason"
// (why it stopped, as the log says it; null while running), "p" (every prime
// below it is done), "pmin", "pmax", "fraction_done" (of the range's primes,
// by li), "p_per_sec" (since the previous report; the mean of the run once
// stopped), "seconds_per_term" and "cpu_seconds_per_term" (the wall-clock
// and the processor seconds per eliminated term; null before the first
// estimate), "terms_remaining", "factors_found" (terms this run
// eliminated), "elapsed_seconds", "threads", "eta_seconds" (null when
// unknown), "stop_rate_seconds" (-S; null when not given),
// "stop_rate_reached_at_p" (where the fitted trend of the seconds per term
// reaches -S; null when not given or when the trend does not reach it), and
// "stop_cpu_seconds" and "stop_cpu_reached_at_p", the same for --stop-cpu
// and the processor seconds per term.
//
// Each member keeps one JSON type (or null where that is said): p, pmin,
// pmax, the counts, threads and the two projected p are always whole
// numbers; every other number always has a fraction or an exponent ("1.0",
// never "1"), so that a reader that tells integers from reals gets the
// same kind of value at every rewrite.
#pragma once

#include <cstdint>
#include <string>

struct run_status {
  bool stopped = false;
  std::string reason;
  uint64_t p = 0;
  uint64_t pmin = 0;
  uint64_t pmax = 0;
  double fraction_done = 0.0;
  double p_per_sec = 0.0;
  double seconds_per_term = 0.0;  // 0: no estimate yet
  double cpu_seconds_per_term = 0.0;  // 0: no estimate yet
  uint32_t terms_remaining = 0;
  uint32_t factors_found = 0;
  double elapsed_seconds = 0.0;
  uint32_t threads = 1;
  double eta_seconds = -1.0;  // negative: unknown
  double stop_rate_seconds = 0.0;  // 0: not given
  double stop_rate_reached_at_p = 0.0;  // 0: not given or never
  double stop_cpu_seconds = 0.0;  // 0: not given
  double stop_cpu_reached_at_p = 0.0;  // 0: not given or never
};

// The object on one line with a final newline; numbers in C-locale
// notation, reasons escaped as JSON strings.
std::string status_json(const run_status& status);

// text as a JSON string, quotes included (" and \ escaped, control bytes as
// \u00XX): the form of every string of the status file and of the units'
// status.
std::string json_string(const std::string& text);
