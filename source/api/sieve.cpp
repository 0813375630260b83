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
// Terms the caller adds one by one were never sieved, so a sieve holding
// them takes no depth from its files.
//
// Added terms wait as n ranges per sequence until the first check, where
// each sequence's ranges are joined and merged with the terms its files
// gave into the one increasing list a sieve file would have given: the
// caller may add them in any order and more than once. The sequence is
// named by its (k, c), as its index in the table moves while sequences are
// added.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tolvane/tolvane.hpp"

#include "api/unit_commands.hpp"
#include "files/abc_file.hpp"
#include "files/checkpoint_file.hpp"
#include "files/factors_input.hpp"
#include "files/input_reader.hpp"
#include "files/native_file.hpp"
#include "files/newpgen_file.hpp"
#include "files/save_outcome.hpp"
#include "files/work_unit_plan.hpp"
#include "messages/messages.hpp"
#include "run/event_flags.hpp"
#include "run/progress_estimate.hpp"
#include "run/run_file_locks.hpp"
#include "run/sieve_driver.hpp"
#include "run/sieve_run.hpp"
#include "run/work_units.hpp"
#include "sequences/bit_array.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"
#include "sequences/table_removals.hpp"
#include "sequences/terms_by_n.hpp"
#include "settings/sieve_options.hpp"
#include "tuning.hpp"
#include "version.hpp"

namespace tolvane {

namespace {

constexpr uint64_t term_limit = 0xFFFFFFFFull;  // the count of a sieve's terms is 32 bits

// Terms n of one sequence, first <= n <= last, as add_term and add_terms
// gave them.
struct added_terms {
  uint64_t k;
  int64_t c;
  uint32_t first, last;
};

bool by_sequence_then_n(const added_terms& a, const added_terms& b) {
  if (a.k != b.k) return a.k < b.k;
  if (a.c != b.c) return a.c < b.c;
  return a.first < b.first;
}

// The terms of n_list (strictly increasing) and of the ranges (sorted by
// first), each once, in increasing n.
std::vector<uint32_t> merged_terms(const std::vector<uint32_t>& n_list, const std::vector<added_terms>& ranges) {
  std::vector<uint32_t> merged;
  std::size_t next = 0;  // into n_list
  uint64_t covered = 0;  // every n below it is in merged already or in no range
  for (const added_terms& range : ranges) {
    const uint64_t from = std::max<uint64_t>(range.first, covered);
    if (range.last < from) continue;
    for (; next < n_list.size() && n_list[next] < from; ++next) merged.push_back(n_list[next]);
    for (uint64_t n = from; n <= range.last; ++n) merged.push_back(static_cast<uint32_t>(n));
    while (next < n_list.size() && n_list[next] <= range.last) ++next;
    covered = uint64_t{range.last} + 1;
  }
  merged.insert(merged.end(), n_list.begin() + static_cast<std::ptrdiff_t>(next), n_list.end());
  return merged;
}

// The number of terms merged_terms would give.
uint64_t merged_count(const std::vector<uint32_t>& n_list, const std::vector<added_terms>& ranges) {
  uint64_t count = 0, covered = 0;
  for (const added_terms& range : ranges) {
    const uint64_t from = std::max<uint64_t>(range.first, covered);
    if (range.last < from) continue;
    count += range.last - from + 1;
    const auto low = std::lower_bound(n_list.begin(), n_list.end(), from);
    const auto high = std::upper_bound(low, n_list.end(), range.last);
    count -= static_cast<uint64_t>(high - low);
    covered = uint64_t{range.last} + 1;
  }
  return count + n_list.size();
}

stop_cause cause_of(stop_reason reason) {
  switch (reason) {
    case stop_reason::STOP_PMAX_REACHED: return stop_cause::pmax_reached;
    case stop_reason::STOP_ALL_ELIMINATED: return stop_cause::all_eliminated;
    case stop_reason::STOP_RATE_EXCEEDED: return stop_cause::stop_rate;
    case stop_reason::STOP_REQUESTED:
    case stop_reason::STOP_SIGTERM:
    case stop_reason::STOP_SIGINT:
    case stop_reason::STOP_SIGHUP:
    case stop_reason::STOP_SIGPIPE:
    case stop_reason::STOP_OUTPUT_CLOSED: break;
  }
  return stop_cause::stop_requested;
}

}  // namespace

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
  std::vector<added_terms> added;  // by add_term and add_terms, until the check
  bool terms_added = false;
  // A work unit's run: the names its options point at, and that the sieve
  // runs nothing more.
  work_unit_files unit_files;
  bool unit_ran = false;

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
    if (stream == message_stream::STREAM_ERROR) {
      self.save_error = std::move(line);
      return;
    }
    const message_kind kind = stream == message_stream::STREAM_OUTPUT ? message_kind::info : message_kind::warning;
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
    if (unit_ran) fatal_error("A sieve that ran a work unit runs, counts and writes nothing more; its results are the unit's files.");
    if (checked) return;
    sieve_options& options = run.options;
    if (options.checkpoint) {
      file_context files = run.files();
      read_checkpoint(files, options.pmin, UINT64_MAX);
    }
    take_added_terms();
    check_sequences(run.sequences, options, run.out);
    checked = true;
    if (!depth_known && options.pmin != 0 && !terms_added) set_depth(options.pmin, options.pmin);
    if (!run.factor_lines.empty()) {
      bool all_eliminated = false;
      (void)apply_factor_lines(run.sequences, run.factor_lines, run.out, {}, all_eliminated);
    }
  }

  // The added terms join the sequences' lists of terms, refused before any
  // list is built when the sieve would hold too many.
  void take_added_terms() {
    if (added.empty()) return;
    sequence_list& sequences = run.sequences;
    std::stable_sort(added.begin(), added.end(), by_sequence_then_n);
    uint64_t total = 0;
    for (const candidate_sequence& record : sequences.sequence_table) total += record.n_list.size();
    const auto each_sequence = [this](auto&& act) {
      for (auto first = added.begin(); first != added.end();) {
        auto last = first;
        while (last != added.end() && last->k == first->k && last->c == first->c) ++last;
        act(first->k, first->c, std::vector<added_terms>(first, last));
        first = last;
      }
    };
    each_sequence([&](uint64_t k, int64_t c, const std::vector<added_terms>& ranges) {
      const candidate_sequence& record = sequences.sequence_table[sequences.add_sequence(k, c)];
      total += merged_count(record.n_list, ranges) - record.n_list.size();
    });
    const uint32_t count = sequences.sequence_count();
    if (total > term_limit)
      fatal_error("Too many terms: %u sequence%s hold %" PRIu64 " terms, more than the limit of %" PRIu64 " terms.",
                  count, count == 1 ? "" : "s", total, term_limit);
    each_sequence([&](uint64_t k, int64_t c, const std::vector<added_terms>& ranges) {
      candidate_sequence& record = sequences.sequence_table[sequences.add_sequence(k, c)];
      record.n_list = merged_terms(record.n_list, ranges);
      record.state = SEQ_LISTED;
    });
    added.clear();
  }

  // Adds the sequence written text to the table; its (k, c).
  std::pair<uint64_t, int64_t> add_sequence_text(std::string_view text) {
    const std::string& copy = sources.emplace_back(text);
    notation_reading reading;
    const uint32_t index = run.sequences.parse_sequence(copy.c_str(), "command line", reading);
    if (index == no_index) fatal_error("%s", not_a_sequence(copy, reading).c_str());
    const candidate_sequence& record = run.sequences.sequence_table[index];
    return {record.k, record.c};
  }

  void add_term_range(std::string_view text, uint32_t nmin, uint32_t nmax) {
    refuse_after_run("Adding a term");
    if (nmax < nmin) fatal_error("The n range of added terms cannot run from %u down to %u.", nmin, nmax);
    if (nmax == no_index) fatal_error("A term's n must be below %u, not %u.", no_index, nmax);
    const auto [k, c] = add_sequence_text(text);
    added.push_back({k, c, nmin, nmax});
    terms_added = true;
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
  (void)self.add_sequence_text(text);
}

void sieve::add_term(std::string_view sequence, uint32_t n) { live().add_term_range(sequence, n, n); }

void sieve::add_terms(std::string_view sequence, uint32_t nmin, uint32_t nmax) {
  live().add_term_range(sequence, nmin, nmax);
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

void sieve::set_factor_minimum(uint64_t minimum) {
  sieve_options& options = live().run.options;
  options.minimum = minimum;
  options.minimum_given = true;
}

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

void sieve::set_prime_filter(uint32_t modulus, const std::vector<int64_t>& residues) {
  state& self = live();
  self.refuse_after_run("Setting the prime filter");
  if (modulus < 2 || modulus > 2147483646)
    fatal_error("The modulus of the prime filter must be from 2 to 2147483646, not %u.", modulus);
  if (residues.empty()) fatal_error("The prime filter needs at least one residue.");
  const int64_t m = modulus;
  bit_array accepted = bit_array_new(modulus);
  for (const int64_t r : residues) {
    if (r <= -m || r >= m)
      fatal_error("A residue of the prime filter must lie between -%u and %u, not %" PRId64 ".", modulus, modulus, r);
    accepted.set(static_cast<uint32_t>(r < 0 ? r + m : r));
  }
  prime_filter& filter = self.run.plan.filter;
  filter.filter_modulus = modulus;
  filter.filter_residues = std::move(accepted);
  self.run.options.mod_given = true;
}

void sieve::set_babystep_factor(double factor) {
  sieve_options& options = live().run.options;
  if (!(factor > 0)) fatal_error("The baby-step factor must be positive, not %g.", factor);
  options.babystep = factor;
}

void sieve::set_hashtable_density(double density) {
  sieve_options& options = live().run.options;
  // The table holds at most 32767 elements in at most 2^31 slots.
  if (!(density >= 1.6e-5)) fatal_error("The hashtable density must be at least 1.6e-05, not %g.", density);
  options.hashtable_density = density;
}

void sieve::set_force_base(uint32_t q) {
  state& self = live();
  self.refuse_after_run("Forcing the subsequence base");
  if (q > tuning::max_subsequence_base)
    fatal_error("The exponent of a forced subsequence base must be from 0 to %u, not %u.", tuning::max_subsequence_base,
                q);
  self.run.options.force_base = q != 0 ? q : 1;
}

void sieve::set_limit_base(uint32_t q) {
  state& self = live();
  self.refuse_after_run("Limiting the subsequence base");
  if (q > tuning::max_subsequence_base)
    fatal_error("The exponent of the subsequence base limit must be from 0 to %u, not %u.",
                tuning::max_subsequence_base, q);
  self.run.options.limit_base = q != 0 ? q : 1;
}

void sieve::set_check_factors(bool on) { live().run.options.check = on; }
void sieve::set_report_duplicates(bool on) { live().run.options.duplicates = on; }

void sieve::set_no_filter(bool on) {
  state& self = live();
  self.refuse_after_run("Turning the prime filter for special sequences off or on");
  self.run.options.no_filter = on;
}

void sieve::set_pfgw_stop_on_prime(bool on) { live().run.options.pfgw_stop_on_prime = on; }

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
  const stop_cause cause = cause_of(end.reason);
  run_outcome outcome{cause, settled_pmax};
  if (cause == stop_cause::pmax_reached || cause == stop_cause::all_eliminated) {
    self.set_depth(settled_pmax, settled_pmax == UINT64_MAX ? settled_pmax : settled_pmax + 1);
  } else {
    outcome.resume_p = run.stopped_at;
    self.set_depth(run.stopped_at, run.stopped_at);
  }
  if (!end.saved) throw error(self.save_error);
  return outcome;
}

unit_outcome sieve::run_unit(const std::string& sieve_path, uint32_t unit, unsigned threads) {
  state& self = live();
  sieve_run& run = self.run;
  sieve_options& options = run.options;
  if (self.unit_ran) fatal_error("A sieve runs one work unit, once.");
  if (self.checked || self.started || !self.sources.empty() || self.saves || options.nmax != 0 ||
      options.mod_given || options.minimum_given)
    fatal_error("A work unit runs on a sieve of its own: one given no sequence, term, file, n range, prime filter, "
                "factor minimum, file to save to or checkpoint, that has not run, counted or written.");
  if (threads > tuning::max_threads)
    fatal_error("A run takes at most %u threads, not %u.", tuning::max_threads, threads);
  const work_unit_plan plan = plan_of(sieve_path);
  if (unit >= plan.units.size())
    fatal_error("`%s' has units 0 to %zu, not unit %u.", units_directory(sieve_path).c_str(), plan.units.size() - 1, unit);
  work_unit_files& files = self.unit_files;
  name_unit_files(run, sieve_path, unit, files);
  self.unit_ran = true;
  options.threads = threads;
  options.log_file = true;  // the unit's own log, as the command line keeps it
  // The final save's error is kept for this call to throw.
  self.saves = true;
  self.route_messages();
  self.started = true;
  self.save_error.clear();
  const run_end end = run_work_unit(run, files);
  const work_unit range = files.claim.range;
  const stop_cause cause = cause_of(end.reason);
  const bool reached_end = cause == stop_cause::pmax_reached || cause == stop_cause::all_eliminated;
  if (!end.saved) throw error(self.save_error);
  return {cause, reached_end ? range.last : run.stopped_at, reached_end, range.first, range.last};
}

uint64_t sieve::terms_remaining() const {
  state& self = live();
  self.check();
  return self.run.sequences.terms_remaining;
}

void sieve::for_each_term(const std::function<void(const term&)>& visit) const {
  state& self = live();
  self.check();
  const sequence_tables& sequences = self.run.sequences;
  const uint32_t b = sequences.base_b;
  for (uint32_t i = 0; i < sequences.sequence_count(); ++i)
    (void)for_each_sequence_term_by_n(sequences, self.run.options.nmax, i,
                                      [&visit, b](uint64_t k, int64_t c, uint32_t n) { visit(term{k, b, n, c}); });
}

std::vector<std::string> sieve::write_file(const std::string& path, file_format format) const {
  state& self = live();
  self.check();
  const uint64_t p = self.resume_prime();
  sieve_run& run = self.run;
  sieve_options& options = run.options;
  const sequence_tables& sequences = run.sequences;
  const file_context files = run.files();
  save_outcome outcome;
  std::vector<std::string> names;
  if (format == file_format::native) {
    names.push_back(path);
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
    const char* const directory = path.c_str();
    options.output_directory = directory;
    switch (format) {
      case file_format::newpgen:
        names = newpgen_file_names(sequences, directory);
        write_newpgen_files(files, p, outcome);
        break;
      case file_format::prp:
        names = prp_file_names(sequences, directory);
        write_prp_files(files, p, outcome);
        break;
      case file_format::abc:
        names.push_back(abc_file_name(sequences.base_b, directory));
        write_abc_file(files, p, outcome);
        break;
      case file_format::abcd:
        names.push_back(abcd_file_name(sequences.base_b, directory));
        write_abcd_file(files, p, outcome);
        break;
      case file_format::native: break;
    }
    options.output_directory = previous;
  }
  if (!outcome.succeeded()) fatal_error("Could not write `%s'.", outcome.unsaved.front().c_str());
  return names;
}

std::string_view version() { return tolvane_version_text; }

}  // namespace tolvane
