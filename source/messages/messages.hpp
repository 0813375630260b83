// Console messages, the time-stamped log file and fatal errors (thrown as
// tolvane::error).
//
// A console is where one run's messages go: standard output, filtered by the
// verbosity of the settings it is bound to, and standard error, where
// settings.warnings lets warnings through and errors always pass; or, when a
// sink is set, the sink instead of both. Every message gets exactly one
// newline added (info_partial none). Formats carry no newline. Once a write
// to standard output has failed, later output messages are dropped; the
// first that fails with EPIPE (its reader gone) calls the output-closed hook.
#pragma once

#include <cstdarg>

#include "settings/sieve_options.hpp"

#define TOLVANE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// Where a message of a console goes, and with which prefix.
enum class message_stream {
  STREAM_OUTPUT,   // standard output: info, verbose, the echo of a log line
  STREAM_WARNING,  // standard STREAM_ERROR, "WARNING: "
  STREAM_ERROR,    // standard STREAM_ERROR, "ERROR: "
};

// Receives each message (its text without prefix and newline) instead of the
// standard streams; line_end is false for the pieces of a partial line.
using message_sink = void (*)(void* context, message_stream stream, const char* text, bool line_end);

class console {
 public:
  // Messages by settings.verbosity (0 quiet, 1 normal, 2 verbose), read at
  // each message; settings must outlive the console.
  explicit console(const sieve_options& settings) : settings_(&settings) {}

  int verbosity() const { return silent_ ? 0 : settings_->verbosity; }
  // A copy that passes nothing for standard output, for set-up work that a
  // worker repeats after the main thread has reported it.
  console silenced() const {
    console copy = *this;
    copy.silent_ = true;
    return copy;
  }
  // nullptr: the standard streams again.
  void set_sink(message_sink sink, void* context) {
    sink_ = sink;
    sink_context_ = context;
  }
  // Called, on the thread that wrote, when a write to standard output fails
  // with EPIPE; nullptr: none.
  void on_output_closed(void (*hook)(void* context), void* context) {
    output_closed_ = hook;
    output_closed_context_ = context;
  }

  void info(const char* format, ...) const TOLVANE_PRINTF(2, 3);
  void info_partial(const char* format, ...) const TOLVANE_PRINTF(2, 3);
  void verbose(const char* format, ...) const TOLVANE_PRINTF(2, 3);
  // A progress line, as info; with settings.live_status it replaces the
  // last one in place instead: the line (cut to the terminal's width) ends
  // in a carriage return, and every other message starts by erasing it.
  void status(const char* format, ...) const TOLVANE_PRINTF(2, 3);
  void warning(const char* format, ...) const TOLVANE_PRINTF(2, 3);
  // "ERROR: " and the message on standard error, as one line, after flushing
  // standard output: how the command line reports a tolvane::error, and a
  // failure the caller goes on from itself.
  void error(const char* format, ...) const TOLVANE_PRINTF(2, 3);
  // Appends "<%c time stamp> message" to the log file (settings.log_path,
  // when settings.log_file) as one whole line, then passes the message
  // (without stamp) as info.
  void log_event(const char* format, ...) const TOLVANE_PRINTF(2, 3);

 private:
  void write(message_stream stream, bool line_end, const char* format, std::va_list args) const;

  const sieve_options* settings_;
  bool silent_ = false;
  message_sink sink_ = nullptr;
  void* sink_context_ = nullptr;
  void (*output_closed_)(void* context) = nullptr;
  void* output_closed_context_ = nullptr;
};

// Throws tolvane::error with the formatted message (no "ERROR: " prefix).
[[noreturn]] void fatal_error(const char* format, ...) TOLVANE_PRINTF(1, 2);
// fatal_error whose message keeps its one line, with detail as the error's
// second line: the facts the first one leaves out.
[[noreturn]] void fatal_error_detail(const char* detail, const char* format, ...) TOLVANE_PRINTF(2, 3);
