// tolvane::sieve over the engine. Each sieve owns one sieve_run, so that
// sieves share nothing and may run on several threads at once. The engine's
// entry points are those the command line calls, in the same order:
// sequences and files are loaded, the first run checks them and builds the
// subsequences, and every run sieves its range through the sieve driver. What the command line adds around them
// (the banner, the log file, the signal handlers) a library caller does not
// get, and the checkpoint, the locks and the files saved during and at the
// end of a run only when it names them (save_to, keep_checkpoint): otherwise
// its sieve writes a file only when write_file asks for one.
//
// A sieve keeps how deep its terms are sieved: the pmin of the files read
// (or of the checkpoint), then where each run ended, or what the caller
// declared. A run starting above that would leave the primes between
// unsieved while every file written later claimed them, so it is refused.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "tolvane/tolvane.hpp"

#include "files/abc_file.hpp"
#include "files/checkpoint_file.hpp"
#include "files/factors_input.hpp"
#include "files/input_reader.hpp"
#include "files/native_file.hpp"
#include "files/newpgen_file.hpp"
#include "files/save_outcome.hpp"
#include "messages/messages.hpp"
#include "run/event_flags.hpp"
#include "run/progress_estimate.hpp"
#include "run/run_file_locks.hpp"
#include "run/sieve_driver.hpp"
#include "run/sieve_run.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "sequences/table_removals.hpp"
#include "settings/sieve_options.hpp"
#include "tuning.hpp"
#include "version.hpp"

namespace tolvane {

struct sieve::state {
  sieve_run run;
  // The names the engine borrows (where b and pmin came from) outlive it.
  std::deque<std::string> sources;
  std::function<void(const factor&)> factor_sink;
  std::function<void(const progress&)> progress_sink;
  std::function<void(message_kind, std::string_view)> message_sink;
  std::mutex message_mutex;  // workers may warn while the main thread reports
  std::string partial_line;  // the pieces of a line the console passed so far
  std::string save_error;    // the error line of the last failed final save
  bool checked = false;   // the sequences are checked and split
  bool started = false;   // a run has begun (and may have thrown)
  // How deep the terms are sieved: every prime below resume is done, and a
  // run may start at any pmin up to resume_limit (one above resume after a
  // run that reached its pmax). Unknown for a new sieve that has not run.
  bool depth_known = false;
  uint64_t resume = 0;
  uint64_t resume_limit = 0;
  bool saves = false;   // save_to or keep_checkpoint named a file
  bool sieve_files = false;  // save_to named one
  bool locked = false;  // the files saved to are locked

  // No log file, no warnings and no messages unless asked; no stop
  // signals and no hook as the sieving starts.
  state() {
    run.options.verbosity = 0;
    run.options.warnings = false;
    run.options.log_file = false;
    run.options.output = nullptr;
  }

  // The console's sink, set while the caller has one or the sieve saves
  // files: pieces of a line are joined, so that the caller's sink sees whole
  // lines. The one error a run reports and goes on from, a final save that
  // did not write every file, is kept for run to throw; without a sink of
  // the caller's the other lines are printed as the console prints them.
  static void pass_message(void* context, message_stream stream, const char* text, bool line_end) {
    state& self = *static_cast<state*>(context);
    const std::lock_guard<std::mutex> hold(self.message_mutex);
    if (!line_end) {
      self.partial_line += text;
      return;
    }
    std::string line = std::move(self.partial_line) + text;
    self.partial_line.clear();
    if (stream == message_stream::error) {
      self.save_error = std::move(line);
      return;
    }
    const message_kind kind = stream == message_stream::output ? message_kind::info : message_kind::warning;
    if (self.message_sink) {
      self.message_sink(kind, line);
    } else if (kind == message_kind::info) {
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
    } else {
      std::fflush(stdout);
      line = "WARNING: " + line + '\n';
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }

  void route_messages() {
    if (message_sink || saves)
      run.out.set_sink(&state::pass_message, this);
    else
      run.out.set_sink(nullptr, nullptr);
  }

  void refuse_after_run(const char* what) const {
    if (checked) fatal_error("%s must come before the sieve is first run, counted or written.", what);
  }

  // The checkpoint is weighed against the files read, as the command line
  // does once every operand is read; the terms named by factors files read
  // leave the table once it is built.
  void check() {
    if (checked) return;
    sieve_options& options = run.options;
    if (options.checkpoint) {
      file_context files = run.files();
      read_checkpoint(files, options.pmin, UINT64_MAX);
    }
    check_sequences(run.sequences, options, run.out);
    checked = true;
    if (!depth_known && options.pmin != 0) set_depth(options.pmin, options.pmin);
    if (!run.factor_lines.empty()) {
      bool all_eliminated = false;
      (void)apply_factor_lines(run.sequences, run.factor_lines, run.out, {}, all_eliminated);
    }
  }

  void set_depth(uint64_t p, uint64_t limit) {
    depth_known = true;
    resume = p;
    resume_limit = limit;
  }

  // Where a file written now resumes from: the depth, else the first prime
  // to sieve.
  uint64_t resume_prime() const { return depth_known ? resume : 3; }

  // Before the first run the files saved to are locked (with the temporaries
  // that interrupted saves of them left removed), once for the sieve's life.
  void lock_saved_files() {
    if (locked || !saves) return;
    const sieve_options& options = run.options;
    if (options.checkpoint && !sieve_files)
      fatal_error("A sieve that keeps a checkpoint needs a file to save to at pmax (save_to).");
    lock_run_files(run);
    locked = true;
  }
};

sieve::sieve() : state_(std::make_unique<state>()) {}
sieve::~sieve() = default;

sieve::state& sieve::live() const {
  if (!state_) fatal_error("This sieve was moved from; only assigning to it or destroying it is allowed.");
  return *state_;
}
sieve::sieve(sieve&&) noexcept = default;
sieve& sieve::operator=(sieve&&) noexcept = default;

void sieve::add_sequence(std::string_view text) {
  state& self = live();
  self.refuse_after_run("Adding a sequence");
  const std::string& copy = self.sources.emplace_back(text);
  notation_reading reading;
  if (self.run.sequences.parse_sequence(copy.c_str(), "command line", reading) == no_index)
    fatal_error("%s", not_a_sequence(copy, reading).c_str());
}

void sieve::set_n_range(uint32_t nmin, uint32_t nmax) {
  state& self = live();
  self.refuse_after_run("Setting the n range");
  if (nmax < nmin) fatal_error("--nmin %u cannot be greater than --nmax %u.", nmin, nmax);
  self.run.options.nmin = nmin;
  self.run.options.nmax = nmax;
}

void sieve::read_file(const std::string& path) {
  state& self = live();
  self.refuse_after_run("Reading a file");
  const std::string& copy = self.sources.emplace_back(path);
  file_context files = self.run.files();
  if (read_sieve_file(files, copy.c_str())) return;
  if (const char* detail = unrecognised_file_detail(self.run.input))
    fatal_error_detail(detail, "Unrecognised sequence or file `%s'.", copy.c_str());
  fatal_error("Unrecognised sequence or file `%s'.", copy.c_str());
}

void sieve::on_factor(std::function<void(const factor&)> sink) {
  state& self = live();
  self.factor_sink = std::move(sink);
  sieve_options& options = self.run.options;
  if (!self.factor_sink) {
    options.on_factor = nullptr;
    return;
  }
  // The state stays where it is when the sieve is moved.
  state* const owner = &self;
  options.on_factor = [owner](uint64_t p, uint64_t k, uint32_t b, uint32_t n, int64_t c) {
    owner->factor_sink(factor{p, k, b, n, c});
  };
}

void sieve::set_factor_minimum(uint64_t minimum) { live().run.options.minimum = minimum; }

void sieve::on_progress(std::function<void(const progress&)> sink, uint32_t interval_seconds) {
  state& self = live();
  if (interval_seconds < 1 || interval_seconds > 3600)
    fatal_error("The progress interval must be from 1 to 3600 seconds, not %u.", interval_seconds);
  sieve_options& options = self.run.options;
  self.progress_sink = std::move(sink);
  options.report_seconds = interval_seconds;
  if (!self.progress_sink) {
    options.on_report = nullptr;
    return;
  }
  state* const owner = &self;
  options.on_report = [owner](uint64_t p, uint32_t rate, uint32_t ms_per_term) {
    const sieve_options& settings = owner->run.options;
    const sequence_tables& sequences = owner->run.sequences;
    owner->progress_sink(progress{p, progress_estimate::fraction_done(settings.pmin, settings.pmax, p), rate,
                                  ms_per_term / 1000.0, sequences.terms_remaining, sequences.terms_eliminated});
  };
}

void sieve::request_stop() noexcept {
  if (state_) state_->run.stop_requested.store(true, std::memory_order_relaxed);
}

void sieve::set_stop_rate(double seconds_per_term) {
  sieve_options& options = live().run.options;
  if (!(seconds_per_term >= 0) || seconds_per_term > 4294967)
    fatal_error("The stop rate must be from 0 to 4294967 seconds per term, not %g.", seconds_per_term);
  // A rate below a millisecond is one millisecond, not off.
  const long long ms = std::llround(seconds_per_term * 1000);
  options.stop_rate_ms = seconds_per_term > 0 && ms == 0 ? 1 : static_cast<uint32_t>(ms);
}

void sieve::save_to(const std::string& path, file_format format) {
  state& self = live();
  self.refuse_after_run("Naming a file to save to");
  sieve_options& options = self.run.options;
  const std::string& copy = self.sources.emplace_back(path);
  if (format == file_format::native) {
    options.output = copy.c_str();
  } else {
    if (options.output_directory != nullptr && copy != options.output_directory)
      fatal_error("The files of every format but the native one are saved to one directory, `%s', not `%s'.",
                  options.output_directory, copy.c_str());
    options.output_directory = copy.c_str();
    switch (format) {
      case file_format::newpgen: options.newpgen = true; break;
      case file_format::prp: options.prp = true; break;
      case file_format::abc: options.pfgw = true; break;
      case file_format::abcd: options.abcd = true; break;
      case file_format::native: break;
    }
  }
  self.saves = true;
  self.sieve_files = true;
  self.route_messages();
}

void sieve::set_save_interval(uint32_t seconds) { live().run.options.save_seconds = seconds; }

void sieve::keep_checkpoint(const std::string& checkpoint_path, const std::string& factors_path) {
  state& self = live();
  self.refuse_after_run("Keeping a checkpoint");
  if (checkpoint_path == factors_path)
    fatal_error("`%s' cannot be both the checkpoint and the factors file.", checkpoint_path.c_str());
  sieve_options& options = self.run.options;
  options.checkpoint_file = self.sources.emplace_back(checkpoint_path).c_str();
  options.factors_file = self.sources.emplace_back(factors_path).c_str();
  options.checkpoint = true;
  options.factors = true;
  self.saves = true;
  self.route_messages();
}

uint64_t sieve::sieved_to() const {
  state& self = live();
  self.check();
  return self.depth_known ? self.resume : 0;
}

void sieve::declare_sieved_to(uint64_t p) { live().set_depth(p, p); }

void sieve::set_verbosity(int verbosity) {
  sieve_options& options = live().run.options;
  options.verbosity = verbosity < 0 ? 0 : verbosity > 2 ? 2 : verbosity;
  options.warnings = options.verbosity > 0;
}

void sieve::on_message(std::function<void(message_kind, std::string_view)> sink) {
  state& self = live();
  self.message_sink = std::move(sink);
  self.partial_line.clear();
  self.route_messages();
}

run_outcome sieve::run(uint64_t pmin, uint64_t pmax, unsigned threads) {
  state& self = live();
  if (pmax < pmin)
    fatal_error("--pmin %" PRIu64 " cannot be greater than --pmax %" PRIu64 ".", pmin, pmax);
  if (threads > tuning::max_threads)
    fatal_error("A run takes at most %u threads, not %u.", tuning::max_threads, threads);
  sieve_run& run = self.run;
  if (self.started) {
    // A later run (after one that ended or threw) starts afresh on the
    // events, the timers and the count of terms it eliminated, as a run of
    // the program resumed from a file.
    for (int kind = 0; kind < EVENT_KIND_COUNT; ++kind) (void)run.events.take_event(static_cast<event_kind>(kind));
    run.events.raise_event(EVENT_STARTUP);
    run.sequences.terms_eliminated = 0;
  }
  self.check();
  if (self.depth_known && pmin > self.resume_limit)
    fatal_error("Sieving from p=%" PRIu64 " would skip primes: the terms are sieved only below %" PRIu64 ".", pmin,
                self.resume);
  // A sieve whose last term went in an earlier run has nothing left to
  // sieve; the engine takes a table with terms only.
  if (run.sequences.terms_remaining == 0) {
    self.set_depth(pmax, pmax == UINT64_MAX ? pmax : pmax + 1);
    return {stop_cause::all_eliminated, pmax};
  }
  self.lock_saved_files();
  run.options.pmin = pmin;
  run.options.pmax = pmax;
  run.options.threads = threads;
  self.started = true;
  self.save_error.clear();
  run_end end{stop_reason::STOP_PMAX_REACHED};
  try {
    end = run_sieve(run);
  } catch (...) {
    // An exception of the factor sink leaves the prime loop between two
    // events: subsequences emptied at the last primes, whose event was
    // never handled, leave now, so that no file written later lists a
    // sequence without terms.
    (void)run.events.take_event(EVENT_EMPTY_SUBSEQUENCE);
    (void)remove_empty_subsequences(run.sequences, run.out);
    throw;
  }
  // The driver settles pmax; the signals are never given to a library run.
  const uint64_t settled_pmax = run.options.pmax;
  run_outcome outcome{stop_cause::pmax_reached, settled_pmax};
  switch (end.reason) {
    case stop_reason::STOP_PMAX_REACHED:
    case stop_reason::STOP_ALL_ELIMINATED:
      if (end.reason == stop_reason::STOP_ALL_ELIMINATED) outcome.cause = stop_cause::all_eliminated;
      self.set_depth(settled_pmax, settled_pmax == UINT64_MAX ? settled_pmax : settled_pmax + 1);
      break;
    case stop_reason::STOP_REQUESTED:
    case stop_reason::STOP_SIGTERM:
    case stop_reason::STOP_SIGINT:
    case stop_reason::STOP_SIGHUP:
    case stop_reason::STOP_SIGPIPE:
    case stop_reason::STOP_OUTPUT_CLOSED:
    case stop_reason::STOP_RATE_EXCEEDED:
      outcome = {end.reason == stop_reason::STOP_RATE_EXCEEDED ? stop_cause::stop_rate : stop_cause::stop_requested,
                 run.stopped_at};
      self.set_depth(run.stopped_at, run.stopped_at);
      break;
  }
  if (!end.saved) throw error(self.save_error);
  return outcome;
}

uint64_t sieve::terms_remaining() const {
  state& self = live();
  self.check();
  return self.run.sequences.terms_remaining;
}

void sieve::write_file(const std::string& path, file_format format) const {
  state& self = live();
  self.check();
  const uint64_t p = self.resume_prime();
  sieve_run& run = self.run;
  sieve_options& options = run.options;
  const sequence_tables& sequences = run.sequences;
  const file_context files = run.files();
  save_outcome outcome;
  if (format == file_format::native) {
    const char* const previous = options.output;
    options.output = path.c_str();
    write_native_file(files, p, outcome);
    options.output = previous;
  } else {
    const char* const previous = options.output_directory;
    // The program refuses such a sequence before it starts when one of
    // these formats is asked for; a library sieve learns of the format here.
    if (format == file_format::newpgen || format == file_format::prp) {
      for (uint32_t i = 0; i < sequences.sequence_count(); ++i) {
        const candidate_sequence& record = sequences.sequence_table[i];
        if (record.k != 1 && record.c != 1 && record.c != -1)
          fatal_error("%s: Either k or |c| in k*b^n+c must be 1 for --newpgen or --prp.", sequences.sequence_name(i));
      }
    }
    options.output_directory = path.c_str();
    switch (format) {
      case file_format::newpgen: write_newpgen_files(files, p, outcome); break;
      case file_format::prp: write_prp_files(files, p, outcome); break;
      case file_format::abc: write_abc_file(files, p, outcome); break;
      case file_format::abcd: write_abcd_file(files, p, outcome); break;
      case file_format::native: break;
    }
    options.output_directory = previous;
  }
  if (!outcome.succeeded()) fatal_error("Could not write `%s'.", outcome.unsaved.front().c_str());
}

std::string_view version() { return tolvane_version_text; }

}  // namespace tolvane
