// What a run shows of its progress beyond the default lines, each only when
// its option asks for it: the share done and the time left on each progress
// line (--eta), the status file (--status-file, rewritten at the start, at
// every report and at the end), the chart with its history (--chart,
// rewritten at every save and at the end; the history read at the start),
// and with -v one closing line with the elapsed time, the mean p/sec and the
// factors found. With a stop rule (-S, --stop-cpu) a run from a file says
// once, as it starts, where the rule is expected to be met: by the trend of
// the rates its history recorded, or, without two of them, by the first
// rate this run measures, taken to grow in proportion to p.
//
// None of these can end or damage a run: a status file, chart or history
// that cannot be written is warned of once (the first failure of each file)
// and tried again at the next occasion. No file is touched, and no li
// computed, for an option not given.
//
// The state of one run's outputs is one object of its run, which reads that
// run's options and tables and warns on its console; the run control calls
// in at these points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/messages.hpp"
#include "run/progress_history.hpp"
#include "run/status_file.hpp"
#include "run/timers.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

class progress_outputs {
 public:
  // The three must outlive the outputs.
  progress_outputs(const sieve_options& options, const console& out, const sequence_tables& sequences)
      : options_(&options), out_(&out), sequences_(&sequences) {}

  // The start of sieving at pmin toward pmax, at elapsed milliseconds now:
  // forgets any earlier run, reads the history (with --chart or a stop
  // rule), says where a stop rule is expected to be met when from_file and
  // the history can tell, and writes the first status.
  void start(uint64_t pmin, uint64_t pmax, uint64_t now_ms, bool from_file = false);
  // A progress report at p: records the point, writes the status, and
  // returns what --eta adds to the progress line (empty without it).
  std::string report(uint64_t p, uint64_t now_ms, const progress_figures& figures);
  // A periodic save at p: the chart and its history.
  void save(uint64_t p);
  // The end of the run at p for reason: the -v closing line (printed now),
  // then, after the run's last save, written by finish: the final status,
  // chart and history.
  void print_summary(uint64_t p, uint64_t now_ms) const;
  // seconds_per_term: the wall-clock time per term at the end (0: none).
  void finish(const char* reason, uint64_t p, uint64_t now_ms, double seconds_per_term);

  // What the files would hold now; for the tests and the writers.
  run_status status_at(uint64_t p, uint64_t now_ms) const;
  const std::vector<history_point>& history() const { return history_; }
  std::string chart_at(uint64_t p) const;

 private:
  void write_status(uint64_t p, uint64_t now_ms);
  void write_chart(uint64_t p);
  bool active() const;
  bool keeps_points() const;
  // Where the fitted trend of the wall-clock (or processor) seconds per term
  // reaches the stop rule at p; 0: nowhere or no rule.
  double rule_reached_at(uint64_t p, bool cpu) const;
  // Seconds until p_target at the pace of the last stretch; negative when
  // unknown.
  double seconds_until(double p_target, uint64_t p) const;
  // The line of one rule (cpu: --stop-cpu, else -S) expected to be met at p
  // at (0: not below 2^64), and on what basis.
  void say_expected_stop(bool cpu, double at, const char* basis) const;

  const sieve_options* options_;
  const console* out_;
  const sequence_tables* sequences_;
  uint64_t pmin_ = 0, pmax_ = 0;
  uint64_t start_ms_ = 0;
  uint64_t before_p_ = 0, before_ms_ = 0;  // the previous report (or the start)
  uint64_t stretch_from_p_ = 0;            // the stretch before the last report
  double stretch_seconds_ = 0;
  uint32_t rate_ = 0;                      // p/sec of the last report
  double seconds_per_term_ = 0;            // of the last report; 0: none
  double cpu_seconds_per_term_ = 0;
  double eta_seconds_ = -1;
  // A rule's expected stop still to be said, at the first rate measured.
  bool wall_expectation_due_ = false, cpu_expectation_due_ = false;
  bool stopped_ = false;
  std::string reason_;
  std::string history_name_;
  std::vector<history_point> history_;
  bool status_warned_ = false, chart_warned_ = false, history_warned_ = false;
};
