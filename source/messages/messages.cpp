// Console messages, the log file and fatal errors as exceptions.
//
// Each message is written as one unit: standard output is line-buffered and
// locked for the whole message, and a message for standard error is composed
// in a stack buffer and written with one call, so that messages of several
// threads never interleave within a line. Standard output is flushed before
// anything is written to standard error, so a terminal shows both streams in
// the order the program wrote them. No path of the console messages
// allocates from the heap, so that a failed allocation can still be
// reported; only a message that holds control characters (a name or a line
// of a file can) takes the heap, for the copy in which they are written as C
// escapes, so that every message stays the one line it was meant to be. A log line is appended to the log file whole, with one write()
// on a descriptor opened for appending, so that runs sharing a directory can
// share its log.
#include "messages/messages.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "messages/control_escapes.hpp"
#include "tolvane/error.hpp"


namespace {

// A log line of up to this many bytes is composed on the stack.
constexpr std::size_t log_line_size = 4096;
// The terminal's "erase to the end of the line".
constexpr const char erase_to_line_end[] = "\x1b[K";

// Writes prefix, the formatted message and a newline to standard error.
void write_error_line(const char* prefix, const char* format, std::va_list args) {
  std::fflush(stdout);
  char line[2048];
  const std::size_t prefix_length = std::strlen(prefix);
  std::memcpy(line, prefix, prefix_length);
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(line + prefix_length, sizeof line - prefix_length - 1, format, copy);
  va_end(copy);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof line - prefix_length - 1) {
    const std::size_t total = prefix_length + static_cast<std::size_t>(length);
    line[total] = '\n';
    std::fwrite(line, 1, total + 1, stderr);
    return;
  }
  // Too long for the buffer (a very long path): write it in pieces under the
  // stream lock instead.
  flockfile(stderr);
  std::fputs(prefix, stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  funlockfile(stderr);
}

// A partial line is flushed at once: it is the status line, and the user
// should see it even before the rest of the line follows. Standard output
// that has failed once keeps its error indicator (nothing clears it), and
// the message is dropped: a reader that is gone, or a terminal hung up,
// takes no more. True when this write failed with EPIPE.
bool write_output_line(const char* format, std::va_list args, bool newline) {
  flockfile(stdout);
  const int caller_errno = errno;
  const bool failed_before = std::ferror(stdout) != 0;
  if (!failed_before) {
    errno = 0;
    std::vfprintf(stdout, format, args);
    if (newline) std::fputc('\n', stdout);
    else std::fflush(stdout);
  }
  const bool closed = !failed_before && std::ferror(stdout) != 0 && errno == EPIPE;
  errno = caller_errno;
  funlockfile(stdout);
  return closed;
}

// The time stamp "%c " of now, or nothing when the clock fails.
std::size_t format_stamp(char* text, std::size_t size) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return 0;
  return std::strftime(text, size, "%c ", &local);
}

// Writes the stamped line with one write() on a descriptor opened with
// O_APPEND, so that runs sharing the log never split each other's lines.
// Returns 0, or the reason the line is not all there. A short write (a disk
// that has just filled) tells no reason: the rest of the line is written
// after it, which either completes the line or fails with the reason.
int append_log_line(int log, const char* format, std::va_list args) {
  char line[log_line_size];
  const std::size_t stamp_length = format_stamp(line, sizeof line);
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(line + stamp_length, sizeof line - stamp_length, format, copy);
  va_end(copy);
  if (length < 0) return errno != 0 ? errno : EINVAL;
  const std::size_t total = stamp_length + static_cast<std::size_t>(length) + 1;
  char* text = line;
  if (total > sizeof line) {
    // A line that long (a very long path) is rare enough to take the heap;
    // fatal_error, which must work without memory, never logs.
    text = static_cast<char*>(std::malloc(total));
    if (text == nullptr) return ENOMEM;
    std::memcpy(text, line, stamp_length);
    std::vsnprintf(text + stamp_length, total - stamp_length, format, args);
  }
  text[total - 1] = '\n';
  std::size_t done = 0;
  int code = 0;
  while (done < total && code == 0) {
    const ssize_t written = ::write(log, text + done, total - done);
    if (written > 0) done += static_cast<std::size_t>(written);
    else if (written == 0) code = EIO;
    else if (errno != EINTR) code = errno;
  }
  if (text != line) std::free(text);
  return code;
}

// Composes the message for a sink: on the stack when it fits, else on the
// heap (only a very long path gets there).
void pass_to_sink(message_sink sink, void* context, message_stream stream, bool line_end, const char* format,
                  std::va_list args) {
  char text[2048];
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (length >= 0 && static_cast<std::size_t>(length) >= sizeof text) {
    std::string full(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(full.data(), full.size() + 1, format, args);
    sink(context, stream, full.c_str(), line_end);
    return;
  }
  sink(context, stream, length >= 0 ? text : format, line_end);
}

// The cursor stands at the start of the line after any message, and at the
// start of the status line after one: erasing to the end of the line removes
// the status line, and nothing otherwise. So no state is needed to know
// whether a status line is showing.
void erase_status_line() {
  std::fputs(erase_to_line_end, stdout);
  std::fflush(stdout);
}

// The status line cut to the terminal's width less one column, so that it
// never wraps (a carriage return only returns to the start of its last row).
void write_status_line(const char* format, std::va_list args) {
  char line[1024];
  const int length = std::vsnprintf(line, sizeof line, format, args);
  if (length < 0) return;
  std::size_t shown = std::min(static_cast<std::size_t>(length), sizeof line - 1);
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
    shown = std::min(shown, static_cast<std::size_t>(size.ws_col - 1));
  flockfile(stdout);
  if (!std::ferror(stdout)) {
    std::fwrite(line, 1, shown, stdout);
    std::fputs("\r", stdout);
    std::fflush(stdout);
  }
  funlockfile(stdout);
}

// The message with its control characters escaped, when it holds any (a
// name or a line of a file can); false, and nothing allocated for a message
// that fits the stack buffer, when it holds none.
bool escaped_message(const char* format, std::va_list args, std::string& escaped) {
  char text[2048];
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (length < 0) return false;
  std::string full;
  std::string_view message(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
  if (static_cast<std::size_t>(length) >= sizeof text) {
    full.assign(static_cast<std::size_t>(length), '\0');
    va_copy(copy, args);
    std::vsnprintf(full.data(), full.size() + 1, format, copy);
    va_end(copy);
    message = full;
  }
  if (!has_control_characters(message)) return false;
  escaped = escape_control_characters(message);
  return true;
}

// Calls write(format, args) with a va_list of the arguments given here.
template <class Write>
void with_arguments(const Write& write, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  write(format, args);
  va_end(args);
}

}  // namespace

void console::write(message_stream stream, bool line_end, const char* format, std::va_list args) const {
  std::string escaped;
  if (escaped_message(format, args, escaped)) {
    with_arguments([&](const char* text_format, std::va_list text) { write(stream, line_end, text_format, text); },
                   "%s", escaped.c_str());
    return;
  }
  if (sink_ != nullptr) {
    pass_to_sink(sink_, sink_context_, stream, line_end, format, args);
    return;
  }
  if (settings_->live_status) erase_status_line();
  switch (stream) {
    case message_stream::STREAM_OUTPUT:
      if (write_output_line(format, args, line_end) && output_closed_ != nullptr)
        output_closed_(output_closed_context_);
      break;
    case message_stream::STREAM_WARNING: write_error_line("WARNING: ", format, args); break;
    case message_stream::STREAM_ERROR: write_error_line("ERROR: ", format, args); break;
  }
}

void console::info(const char* format, ...) const {
  if (verbosity() < 1) return;
  std::va_list args;
  va_start(args, format);
  write(message_stream::STREAM_OUTPUT, true, format, args);
  va_end(args);
}

void console::info_partial(const char* format, ...) const {
  if (verbosity() < 1) return;
  std::va_list args;
  va_start(args, format);
  write(message_stream::STREAM_OUTPUT, false, format, args);
  va_end(args);
}

void console::verbose(const char* format, ...) const {
  if (verbosity() < 2) return;
  std::va_list args;
  va_start(args, format);
  write(message_stream::STREAM_OUTPUT, true, format, args);
  va_end(args);
}

void console::status(const char* format, ...) const {
  if (verbosity() < 1) return;
  std::va_list args;
  va_start(args, format);
  if (settings_->live_status && sink_ == nullptr) {
    erase_status_line();
    write_status_line(format, args);
  } else {
    write(message_stream::STREAM_OUTPUT, true, format, args);
  }
  va_end(args);
}

void console::warning(const char* format, ...) const {
  if (!settings_->warnings) return;
  std::va_list args;
  va_start(args, format);
  write(message_stream::STREAM_WARNING, true, format, args);
  va_end(args);
}

void console::error(const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  write(message_stream::STREAM_ERROR, true, format, args);
  va_end(args);
}

// A fatal condition becomes a tolvane::error carrying the formatted text;
// whoever runs the sieve decides what to do with it (the command line prints
// it after "ERROR: " and exits with status 1). Nothing here ends the process.
void fatal_error(const char* format, ...) {
  char text[2048];
  std::va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length >= 0 && static_cast<std::size_t>(length) >= sizeof text) {
    // A very long path: format again into a string of the full length.
    std::string full(static_cast<std::size_t>(length), '\0');
    va_start(args, format);
    std::vsnprintf(full.data(), full.size() + 1, format, args);
    va_end(args);
    throw tolvane::error(full);
  }
  throw tolvane::error(length >= 0 ? text : format);
}

void console::log_event(const char* format, ...) const {
  std::va_list args;
  va_start(args, format);
  std::string escaped;
  if (escaped_message(format, args, escaped)) {
    va_end(args);
    log_event("%s", escaped.c_str());
    return;
  }
  if (settings_->log_file) {
    const int log = ::open(settings_->log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (log < 0) {
      warning("could not open log file `%s': %s.", settings_->log_path, std::strerror(errno));
    } else {
      std::va_list copy;
      va_copy(copy, args);
      int code = append_log_line(log, format, copy);
      va_end(copy);
      if (::close(log) != 0 && code == 0) code = errno;
      if (code != 0) warning("Problem closing file `%s': %s.", settings_->log_path, std::strerror(code));
    }
  }
  if (verbosity() >= 1) write(message_stream::STREAM_OUTPUT, true, format, args);
  va_end(args);
}

void fatal_error_detail(const char* detail, const char* format, ...) {
  char text[2048];
  std::va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw tolvane::error(length >= 0 ? text : format, detail);
}
