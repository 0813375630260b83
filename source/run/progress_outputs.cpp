// The figures behind the outputs. The share done and the time left count
// primes by li (progress_estimate); the time left goes by the stretch since
// the previous report. The seconds per term are those of the report (the
// last 32 eliminations); the trend that projects where they reach -S is
// fitted to the points of the last two decades of p below the current one,
// or to every point when those are fewer than three; the processor seconds
// get a trend of their own the same way.
//
// The expected stop from a single rate r at p (no history to fit) assumes
// the seconds per term grow in proportion to p, as they nearly do: the
// rule's rate S is then met near p * S / r.
//
// The points are kept for the status file's projection too, but the history
// file is read and written with the chart only: a run without --chart leaves
// no file of it.
#include "run/progress_outputs.hpp"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "arith/nearest_rounding.hpp"
#include "files/whole_file.hpp"
#include "messages/messages.hpp"
#include "run/progress_chart.hpp"
#include "run/progress_estimate.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/parallel_sieve.hpp"

namespace {

// Writes text to path, warning of the first failure only.
void write_or_warn_once(const console& out, const char* path, const std::string& text, const char* what,
                        bool& warned) {
  const int code = replace_whole_file(out, path, text, replace_failure::quiet);
  if (code == 0 || warned) return;
  warned = true;
  out.warning("Could not write %s `%s': %s; sieving goes on (this warning is given once).", what, path,
              std::strerror(code));
}

struct fitted_trend {
  progress_estimate::rate_trend trend;
  uint64_t from = 0;
  std::size_t points = 0;
};

double rate_of(const history_point& point, bool cpu) { return cpu ? point.cpu_seconds_per_term : point.seconds_per_term; }

fitted_trend fit_recent(const std::vector<history_point>& history, uint64_t p, bool cpu = false) {
  const nearest_rounding nearest;
  std::vector<progress_estimate::rate_point> all, recent;
  for (const history_point& point : history) {
    if (!(rate_of(point, cpu) > 0)) continue;
    const progress_estimate::rate_point rate{point.p, rate_of(point, cpu)};
    all.push_back(rate);
    if (static_cast<double>(point.p) * 100.0 >= static_cast<double>(p)) recent.push_back(rate);
  }
  const std::vector<progress_estimate::rate_point>& used = recent.size() >= 3 ? recent : all;
  fitted_trend fitted;
  fitted.trend = progress_estimate::fit_rate_trend(used);
  if (fitted.trend.valid) {
    fitted.from = used.front().p;
    fitted.points = used.size();
  }
  return fitted;
}

double seconds_of(uint64_t ms) {
  const nearest_rounding nearest;
  return static_cast<double>(ms) / 1000.0;
}

// Seconds as given on the command line: "2.5", "30".
std::string rule_seconds(uint32_t ms) {
  const nearest_rounding nearest;
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, ms / 1000.0);
  return std::string(text, result.ptr);
}

}  // namespace

bool progress_outputs::active() const {
  return options_->eta || options_->status_file != nullptr || options_->chart_file != nullptr ||
         options_->verbosity >= 2 || options_->stop_rate_ms != 0 || options_->stop_cpu_ms != 0;
}

bool progress_outputs::keeps_points() const {
  return options_->chart_file != nullptr || options_->status_file != nullptr || options_->stop_rate_ms != 0 ||
         options_->stop_cpu_ms != 0;
}

void progress_outputs::start(uint64_t pmin, uint64_t pmax, uint64_t now_ms, bool from_file) {
  *this = progress_outputs(*options_, *out_, *sequences_);
  pmin_ = pmin;
  pmax_ = pmax;
  start_ms_ = before_ms_ = now_ms;
  before_p_ = pmin;
  const bool rule = options_->stop_rate_ms != 0 || options_->stop_cpu_ms != 0;
  if (options_->chart_file != nullptr || rule) {
    history_name_ = history_file_name(*sequences_, *options_);
    std::string text;
    if (read_whole_file(history_name_.c_str(), text) == whole_file_read::read) history_ = parse_history(text);
    keep_history_below(history_, pmin);
  }
  if (rule && from_file) {
    for (const bool cpu : {false, true}) {
      if ((cpu ? options_->stop_cpu_ms : options_->stop_rate_ms) == 0) continue;
      if (fit_recent(history_, pmin, cpu).trend.valid)
        say_expected_stop(cpu, rule_reached_at(pmin, cpu), "by the trend of the recorded rates");
      else
        (cpu ? cpu_expectation_due_ : wall_expectation_due_) = true;
    }
  }
  if (options_->status_file != nullptr) write_status(pmin, now_ms);
}

void progress_outputs::say_expected_stop(bool cpu, double at, const char* basis) const {
  const char* rule = cpu ? "--stop-cpu" : "-S";
  const std::string seconds = rule_seconds(cpu ? options_->stop_cpu_ms : options_->stop_rate_ms);
  const nearest_rounding nearest;
  if (at > 0)
    out_->info("Stop rule %s %s: expected to be met near p=%.0f (%s).", rule, seconds.c_str(), at, basis);
  else
    out_->info("Stop rule %s %s: not expected to be met below p=2^64 (%s).", rule, seconds.c_str(), basis);
}

double progress_outputs::rule_reached_at(uint64_t p, bool cpu) const {
  const uint32_t ms = cpu ? options_->stop_cpu_ms : options_->stop_rate_ms;
  if (ms == 0) return 0.0;
  const nearest_rounding nearest;
  return progress_estimate::p_reaching(fit_recent(history_, p, cpu).trend, ms / 1000.0);
}

double progress_outputs::seconds_until(double p_target, uint64_t p) const {
  if (!(p_target > static_cast<double>(p))) return p_target > 0 ? 0.0 : -1.0;
  if (!(p_target < 18446744073709551616.0)) return -1.0;
  return progress_estimate::seconds_left(static_cast<uint64_t>(p_target), stretch_from_p_, p, stretch_seconds_);
}

std::string progress_outputs::report(uint64_t p, uint64_t now_ms, const progress_figures& figures) {
  if (!active()) return {};
  rate_ = figures.rate;
  seconds_per_term_ = figures.seconds_per_term;
  cpu_seconds_per_term_ = figures.cpu_seconds_per_term;
  stretch_from_p_ = before_p_;
  stretch_seconds_ = seconds_of(now_ms - before_ms_);
  eta_seconds_ = progress_estimate::seconds_left(pmax_, before_p_, p, stretch_seconds_);
  before_p_ = p;
  before_ms_ = now_ms;
  if (keeps_points())
    add_history_point(history_, {p, figures.seconds_per_term, sequences_->terms_remaining, figures.cpu_seconds_per_term});
  for (const bool cpu : {false, true}) {
    bool& due = cpu ? cpu_expectation_due_ : wall_expectation_due_;
    const double rate = cpu ? figures.cpu_seconds_per_term : figures.seconds_per_term;
    if (!due || !(rate > 0)) continue;
    due = false;
    const nearest_rounding nearest;
    const double at = static_cast<double>(p) * ((cpu ? options_->stop_cpu_ms : options_->stop_rate_ms) / 1000.0) / rate;
    say_expected_stop(cpu, at < 18446744073709551616.0 ? at : 0.0,
                      "from the first rate measured, taken to grow in proportion to p");
  }
  if (options_->status_file != nullptr) write_status(p, now_ms);
  if (!options_->eta) return {};
  return ", " + progress_estimate::format_percent(progress_estimate::fraction_done(pmin_, pmax_, p)) + " done, ETA " +
         progress_estimate::format_duration(eta_seconds_);
}

void progress_outputs::save(uint64_t p) {
  if (options_->chart_file != nullptr) write_chart(p);
}

void progress_outputs::print_summary(uint64_t p, uint64_t now_ms) const {
  if (options_->verbosity < 2) return;
  const nearest_rounding nearest;
  const double seconds = seconds_of(now_ms - start_ms_);
  const double rate = seconds > 0 && p > pmin_ ? static_cast<double>(p - pmin_) / seconds : 0.0;
  const uint32_t found = sequences_->terms_eliminated;
  out_->verbose("Elapsed %s, %.0f p/sec on average, %u factor%s found.",
                progress_estimate::format_duration(seconds).c_str(), rate, found, found == 1 ? "" : "s");
}

void progress_outputs::finish(const char* reason, uint64_t p, uint64_t now_ms, double seconds_per_term) {
  stopped_ = true;
  reason_ = reason;
  if (seconds_per_term > 0) seconds_per_term_ = seconds_per_term;
  eta_seconds_ = p >= pmax_ ? 0.0 : -1.0;
  if (options_->status_file != nullptr) write_status(p, now_ms);
  if (options_->chart_file != nullptr) {
    // replaces a point at p
    add_history_point(history_, {p, seconds_per_term_, sequences_->terms_remaining, cpu_seconds_per_term_});
    write_chart(p);
  }
}

run_status progress_outputs::status_at(uint64_t p, uint64_t now_ms) const {
  const nearest_rounding nearest;
  run_status s;
  s.stopped = stopped_;
  s.reason = reason_;
  s.p = p;
  s.pmin = pmin_;
  s.pmax = pmax_;
  s.fraction_done = progress_estimate::fraction_done(pmin_, pmax_, p);
  s.elapsed_seconds = seconds_of(now_ms - start_ms_);
  s.p_per_sec = rate_;
  if (stopped_) s.p_per_sec = s.elapsed_seconds > 0 && p > pmin_ ? static_cast<double>(p - pmin_) / s.elapsed_seconds : 0.0;
  s.seconds_per_term = seconds_per_term_;
  s.cpu_seconds_per_term = cpu_seconds_per_term_;
  s.terms_remaining = sequences_->terms_remaining;
  s.factors_found = sequences_->terms_eliminated;
  s.threads = resolve_thread_count(options_->threads);
  s.eta_seconds = eta_seconds_;
  // Without --chart the points are this run's and those of a history file
  // an earlier run with --chart left.
  s.stop_rate_seconds = options_->stop_rate_ms / 1000.0;
  s.stop_rate_reached_at_p = rule_reached_at(p, false);
  s.stop_cpu_seconds = options_->stop_cpu_ms / 1000.0;
  s.stop_cpu_reached_at_p = rule_reached_at(p, true);
  return s;
}

std::string progress_outputs::chart_at(uint64_t p) const {
  const nearest_rounding nearest;
  chart_input input;
  input.points = history_;
  input.pmin = pmin_;
  input.pmax = pmax_;
  input.p = p;
  for (const bool cpu : {false, true}) {
    chart_rule& rule = cpu ? input.cpu : input.wall;
    rule.stop_seconds = (cpu ? options_->stop_cpu_ms : options_->stop_rate_ms) / 1000.0;
    const fitted_trend fitted = fit_recent(history_, p, cpu);
    rule.trend = fitted.trend;
    rule.trend_from = fitted.from;
    if (rule.stop_seconds > 0) {
      rule.projection_p = progress_estimate::p_reaching(fitted.trend, rule.stop_seconds);
      rule.projection_seconds = seconds_until(rule.projection_p, p);
    }
  }
  return chart_svg(input);
}
void progress_outputs::write_status(uint64_t p, uint64_t now_ms) {
  write_or_warn_once(*out_, options_->status_file, status_json(status_at(p, now_ms)), "status file", status_warned_);
}

void progress_outputs::write_chart(uint64_t p) {
  write_or_warn_once(*out_, history_name_.c_str(), history_text(history_), "history file", history_warned_);
  write_or_warn_once(*out_, options_->chart_file, chart_at(p), "chart", chart_warned_);
}
