// The figures behind the outputs. The share done and the time left count
// primes by li (progress_estimate); the time left goes by the stretch since
// the previous report. The seconds per term are those of the report (the
// last 32 eliminations); the trend that projects where they reach -S is
// fitted to the points of the last two decades of p below the current one,
// or to every point when those are fewer than three.
//
// The points are kept for the status file's projection too, but the history
// file is read and written with the chart only: a run without --chart leaves
// no file of it.
#include "run/progress_outputs.hpp"

#include <cinttypes>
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
  const int code = replace_whole_file(out, path, text);
  if (code == 0 || warned) return;
  warned = true;
  out.warning("Could not write %s `%s': %s; sieving goes on (this warning is given once).", what, path,
              std::strerror(code));
}

struct fitted_trend {
  progress_estimate::rate_trend trend;
  uint64_t from = 0;
};

fitted_trend fit_recent(const std::vector<history_point>& history, uint64_t p) {
  const nearest_rounding nearest;
  std::vector<progress_estimate::rate_point> all, recent;
  for (const history_point& point : history) {
    if (point.ms_per_term == 0) continue;
    const progress_estimate::rate_point rate{point.p, point.ms_per_term / 1000.0};
    all.push_back(rate);
    if (static_cast<double>(point.p) * 100.0 >= static_cast<double>(p)) recent.push_back(rate);
  }
  const std::vector<progress_estimate::rate_point>& used = recent.size() >= 3 ? recent : all;
  fitted_trend fitted;
  fitted.trend = progress_estimate::fit_rate_trend(used);
  if (fitted.trend.valid) fitted.from = used.front().p;
  return fitted;
}

double seconds_of(uint64_t ms) {
  const nearest_rounding nearest;
  return static_cast<double>(ms) / 1000.0;
}

}  // namespace

bool progress_outputs::active() const {
  return options_->eta || options_->status_file != nullptr || options_->chart_file != nullptr || options_->verbosity >= 2;
}

void progress_outputs::start(uint64_t pmin, uint64_t pmax, uint64_t now_ms) {
  *this = progress_outputs(*options_, *out_, *sequences_);
  pmin_ = pmin;
  pmax_ = pmax;
  start_ms_ = before_ms_ = now_ms;
  before_p_ = pmin;
  if (options_->chart_file != nullptr) {
    history_name_ = history_file_name(*sequences_, *options_);
    std::string text;
    if (read_whole_file(history_name_.c_str(), text)) history_ = parse_history(text);
    keep_history_below(history_, pmin);
  }
  if (options_->status_file != nullptr) write_status(pmin, now_ms);
}

std::string progress_outputs::report(uint64_t p, uint64_t now_ms, const progress_figures& figures) {
  if (!active()) return {};
  rate_ = figures.rate;
  ms_per_term_ = figures.ms_per_term;
  eta_seconds_ = progress_estimate::seconds_left(pmax_, before_p_, p, seconds_of(now_ms - before_ms_));
  before_p_ = p;
  before_ms_ = now_ms;
  if (options_->chart_file != nullptr || options_->status_file != nullptr)
    add_history_point(history_, {p, figures.ms_per_term, sequences_->terms_remaining});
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

void progress_outputs::finish(const char* reason, uint64_t p, uint64_t now_ms, uint32_t ms_per_term) {
  stopped_ = true;
  reason_ = reason;
  if (ms_per_term != 0) ms_per_term_ = ms_per_term;
  eta_seconds_ = p >= pmax_ ? 0.0 : -1.0;
  if (options_->status_file != nullptr) write_status(p, now_ms);
  if (options_->chart_file != nullptr) {
    add_history_point(history_, {p, ms_per_term_, sequences_->terms_remaining});  // replaces a point at p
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
  s.seconds_per_term = ms_per_term_ / 1000.0;
  s.terms_remaining = sequences_->terms_remaining;
  s.factors_found = sequences_->terms_eliminated;
  s.threads = resolve_thread_count(options_->threads);
  s.eta_seconds = eta_seconds_;
  s.stop_rate_seconds = options_->stop_rate_ms / 1000.0;
  if (options_->stop_rate_ms != 0) {
    // Without --chart the points are this run's only.
    s.stop_rate_reached_at_p = progress_estimate::p_reaching(fit_recent(history_, p).trend, s.stop_rate_seconds);
  }
  return s;
}

std::string progress_outputs::chart_at(uint64_t p) const {
  const nearest_rounding nearest;
  chart_input input;
  input.points = history_;
  input.pmin = pmin_;
  input.pmax = pmax_;
  input.p = p;
  input.stop_rate_seconds = options_->stop_rate_ms / 1000.0;
  const fitted_trend fitted = fit_recent(history_, p);
  input.trend = fitted.trend;
  input.trend_from = fitted.from;
  if (options_->stop_rate_ms != 0) input.projection_p = progress_estimate::p_reaching(fitted.trend, input.stop_rate_seconds);
  return chart_svg(input);
}

void progress_outputs::write_status(uint64_t p, uint64_t now_ms) {
  write_or_warn_once(*out_, options_->status_file, status_json(status_at(p, now_ms)), "status file", status_warned_);
}

void progress_outputs::write_chart(uint64_t p) {
  write_or_warn_once(*out_, history_name_.c_str(), history_text(history_), "history file", history_warned_);
  write_or_warn_once(*out_, options_->chart_file, chart_at(p), "chart", chart_warned_);
}
