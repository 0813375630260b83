// tolvane::sieve over the engine. Each sieve owns one sieve_run, so that
// sieves share nothing and may run on several threads at once. The engine's
// entry points are those the command line calls, in the same order:
// sequences and files are loaded, the first run checks them and builds the
// subsequences, and every run sieves its range through the sieve driver. What the command line adds around them
// (the banner, the checkpoint, the locks, the log file, the signal handlers,
// the sieve files written at the end) a library caller does not get: its
// sieve writes a file only when write_file asks for one.
#include <cinttypes>
#include <deque>
#include <string>
#include <utility>

#include "tolvane/tolvane.hpp"

#include "files/abc_file.hpp"
#include "files/factors_input.hpp"
#include "files/input_reader.hpp"
#include "files/native_file.hpp"
#include "files/newpgen_file.hpp"
#include "files/save_outcome.hpp"
#include "messages/messages.hpp"
#include "run/event_flags.hpp"
#include "run/sieve_driver.hpp"
#include "run/sieve_run.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "sequences/table_removals.hpp"
#include "settings/sieve_options.hpp"
#include "version.hpp"

namespace tolvane {

struct sieve::state {
  sieve_run run;
  // The names the engine borrows (where b and pmin came from) outlive it.
  std::deque<std::string> sources;
  std::function<void(const factor&)> factor_sink;
  std::function<void(message_kind, std::string_view)> message_sink;
  std::string partial_line;  // the pieces of a line the console passed so far
  bool checked = false;   // the sequences are checked and split
  uint64_t sieved_to = 0; // the last run's pmax, 0 before the first run
  bool started = false;   // a run has begun (and may have thrown)

  // No log file, no warnings and no messages unless asked; no stop
  // signals and no hook as the sieving starts.
  state() {
    run.options.verbosity = 0;
    run.options.warnings = false;
    run.options.log_file = false;
    run.options.output = nullptr;
  }

  // The console's sink: pieces of a line are joined, so that the caller's
  // sink sees whole lines.
  static void pass_message(void* context, message_stream stream, const char* text, bool line_end) {
    state& self = *static_cast<state*>(context);
    if (!line_end) {
      self.partial_line += text;
      return;
    }
    // A library sieve saves no file during a run, so none of the errors a
    // run reports and goes on from (a failed save) reaches its console.
    const message_kind kind = stream == message_stream::output ? message_kind::info : message_kind::warning;
    if (self.partial_line.empty()) {
      self.message_sink(kind, text);
      return;
    }
    const std::string line = std::move(self.partial_line) + text;
    self.partial_line.clear();
    self.message_sink(kind, line);
  }

  void refuse_after_run(const char* what) const {
    if (checked) fatal_error("%s must come before the sieve is first run, counted or written.", what);
  }

  // The terms named by factors files read leave the table once it is
  // built, as the command line applies them after every operand is read.
  void check() {
    if (checked) return;
    check_sequences(run.sequences, run.options, run.out);
    checked = true;
    if (!run.factor_lines.empty()) {
      bool all_eliminated = false;
      (void)apply_factor_lines(run.sequences, run.factor_lines, run.out, {}, all_eliminated);
    }
  }

  // Where a file written now resumes from: the last run's end, else the
  // smallest pmin of the files read, else the first prime to sieve.
  uint64_t resume_prime() const {
    if (sieved_to != 0) return sieved_to;
    return run.options.pmin != 0 ? run.options.pmin : 3;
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

void sieve::set_verbosity(int verbosity) {
  sieve_options& options = live().run.options;
  options.verbosity = verbosity < 0 ? 0 : verbosity > 2 ? 2 : verbosity;
  options.warnings = options.verbosity > 0;
}

void sieve::on_message(std::function<void(message_kind, std::string_view)> sink) {
  state& self = live();
  self.message_sink = std::move(sink);
  self.partial_line.clear();
  if (self.message_sink)
    self.run.out.set_sink(&state::pass_message, &self);
  else
    self.run.out.set_sink(nullptr, nullptr);
}

void sieve::run(uint64_t pmin, uint64_t pmax, unsigned threads) {
  state& self = live();
  if (pmax < pmin)
    fatal_error("--pmin %" PRIu64 " cannot be greater than --pmax %" PRIu64 ".", pmin, pmax);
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
  // A sieve whose last term went in an earlier run has nothing left to
  // sieve; the engine takes a table with terms only.
  if (run.sequences.terms_remaining == 0) {
    self.sieved_to = pmax;
    return;
  }
  run.options.pmin = pmin;
  run.options.pmax = pmax;
  run.options.threads = threads;
  self.started = true;
  try {
    (void)run_sieve(run);
  } catch (...) {
    // An exception of the factor sink leaves the prime loop between two
    // events: subsequences emptied at the last primes, whose event was
    // never handled, leave now, so that no file written later lists a
    // sequence without terms.
    (void)run.events.take_event(EVENT_EMPTY_SUBSEQUENCE);
    (void)remove_empty_subsequences(run.sequences, run.out);
    throw;
  }
  self.sieved_to = run.options.pmax;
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
    options.output_directory = nullptr;
  }
  if (!outcome.succeeded()) fatal_error("Could not write `%s'.", outcome.unsaved.front().c_str());
}

std::string_view version() { return tolvane_version_text; }

}  // namespace tolvane
