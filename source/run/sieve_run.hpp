// One sieve run: everything a run reads and writes, owned in one place, so
// that two runs in one process share nothing but the stop signals' flags of
// the process, which they only read (a stop request is the run's own flag). The command line makes one, and each
// tolvane::sieve owns one; the run-control functions take it, and hand each
// lower layer the parts it works on. Not copyable or movable: its parts
// refer to one another.
#pragma once

#include <atomic>
#include <cstdint>

#include "factors/factor_handling.hpp"
#include "files/file_context.hpp"
#include "files/file_lock.hpp"
#include "files/pending_factors.hpp"
#include "files/record_reader.hpp"
#include "files/unit_done_record.hpp"
#include "messages/messages.hpp"
#include "run/event_flags.hpp"
#include "run/progress_outputs.hpp"
#include "run/stop_signals.hpp"
#include "run/timers.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/sieve_plan.hpp"

struct sieve_run {
  sieve_options options;
  console out{options};  // where the run's messages go, by options.verbosity
  sequence_tables sequences;
  input_state input;
  pending_factors factor_lines;  // of the factors files among the operands
  factor_handler factors{sequences, options, out};
  sieve_plan plan;
  run_timers timers;
  run_events events;
  progress_outputs progress{options, out, sequences};  // --eta, --status-file, --chart, the -v closing line
  file_lock_set locks;  // every file the run writes, from lock_run_files on
  // A run of one work unit: the record its final save writes, after the
  // factors file is synced and before the checkpoint is retired.
  const unit_done_claim* unit_done = nullptr;

  // The stop signals' flags the run reads (none: no signal stops it), and
  // what it calls once as the sieving starts (where the command line installs
  // the handlers that raise those flags).
  const stop_signals* signals = nullptr;
  void (*on_sieving_start)(void* context) = nullptr;
  void* hook_context = nullptr;
  // A stop asked for from any thread (the library's request_stop): read
  // after every batch like the stop signals, and taken (cleared) by the stop
  // it causes. The run's own, never the process's.
  std::atomic<bool> stop_requested{false};
  // The prime the last stopped report saved at: where the run ended.
  uint64_t stopped_at = 0;

  sieve_run() = default;
  sieve_run(const sieve_run&) = delete;
  sieve_run& operator=(const sieve_run&) = delete;

  // The parts the readers and writers of the sieve files work with.
  file_context files() { return {sequences, input, options, out, factor_lines}; }
};
