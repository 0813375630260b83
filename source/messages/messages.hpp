// Console messages, the time-stamped log file, fatal errors (thrown as
// tolvane::error) and allocation that throws on failure. Standard output is filtered by options.verbosity;
// standard error and the log file never are. Every message gets exactly one
// newline added (print_info_partial none). Formats carry no newline.
#pragma once

#include <cstddef>

#define TOLVANE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// Signature shared by print_warning and fatal_error, so a caller can choose
// the failure action of an operation (see open_file_or_report).
using message_function = void (*)(const char* format, ...);

void print_info(const char* format, ...) TOLVANE_PRINTF(1, 2);
void print_info_partial(const char* format, ...) TOLVANE_PRINTF(1, 2);
void print_verbose(const char* format, ...) TOLVANE_PRINTF(1, 2);
void print_warning(const char* format, ...) TOLVANE_PRINTF(1, 2);
// Throws tolvane::error with the formatted message (no "ERROR: " prefix).
[[noreturn]] void fatal_error(const char* format, ...) TOLVANE_PRINTF(1, 2);
// "ERROR: " and the message on standard error, as one line, after flushing
// standard output: how the command line reports a tolvane::error, and a
// failure the caller goes on from itself.
void print_error(const char* format, ...) TOLVANE_PRINTF(1, 2);
// Appends "<%c time stamp> message" to the log file (options.log_path) as one
// whole line, then prints the message (without stamp) on standard output when
// verbosity >= 1.
void log_event(const char* format, ...) TOLVANE_PRINTF(1, 2);

// malloc/realloc that throw "malloc failed." / "realloc failed." on failure,
// with the size asked for as the detail line. Byte counts are size_t so large
// sieves cannot wrap.
void* alloc_or_die(std::size_t bytes);
void* realloc_or_die(void* block, std::size_t bytes);

// fatal_error whose message keeps its one line, with detail as the error's
// second line: the facts the first one leaves out.
[[noreturn]] void fatal_error_detail(const char* detail, const char* format, ...) TOLVANE_PRINTF(2, 3);
