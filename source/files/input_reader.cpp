// Reading input files: recognition of the format and the list of sequences;
// the other formats have readers of their own, which all read lines through
// the record reader.
//
// The format of a file is recognised from its first content line alone, by
// testing that line against the formats in a fixed order (list of sequences,
// NewPGen, ABC, native, factors file, ABCD). No test reads further or changes anything
// unless it matches, so the file is opened once and read once: the branch
// that recognises it reads on from the same stream (the ABCD branch takes
// the first line again through reread_content_line). Reopening the file for
// each try would read a pipe or a FIFO empty on the second try, or wait on a
// FIFO for a writer that is gone. Every branch closes the file itself and
// reports what it read, or ends the program with an error naming the
// physical line.

#include "files/input_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/abc_file.hpp"
#include "files/factors_input.hpp"
#include "files/file_io.hpp"
#include "files/line_scanner.hpp"
#include "files/native_file.hpp"
#include "files/record_reader.hpp"
#include "files/newpgen_file.hpp"
#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

constexpr const char* list_format = "candidate sequence";

bool is_white(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

[[noreturn]] void fifo_failed(int fd, const char* what, const char* path) {
  const int error = errno;
  ::close(fd);
  fatal_error("Cannot %s FIFO `%s': %s.", what, path, std::strerror(error));
}

// A FIFO is opened without blocking, which succeeds whether or not a program
// has it open for writing; a blocking open would wait for ever for a writer
// that never comes. The writer gets tuning::fifo_writer_wait_ms to come:
// poll reports data once it wrote, a hang-up once it came and went, and
// nothing while no writer came. Then a read that does not block tells a
// writer that has not written yet (it would block) from none (end of file).
// The byte such a read may take goes back into the stream.
std::FILE* open_fifo(input_state& input, const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_file_or_report(path, "r", input.input_line_number, nullptr);
  pollfd writer{fd, POLLIN, 0};
  int ready;
  do ready = ::poll(&writer, 1, tuning::fifo_writer_wait_ms);
  while (ready < 0 && errno == EINTR);
  if (ready < 0) fifo_failed(fd, "wait for a writer of", path);
  unsigned char first = 0;
  ssize_t got;
  do got = ::read(fd, &first, 1);
  while (got < 0 && errno == EINTR);
  if (got < 0 && errno != EAGAIN) fifo_failed(fd, "read", path);
  if (got == 0 && ready == 0) {
    ::close(fd);
    fatal_error("Input file `%s' is a FIFO with no writer (none came within %d ms).", path,
                tuning::fifo_writer_wait_ms);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fifo_failed(fd, "read", path);
  std::FILE* stream = ::fdopen(fd, "r");
  if (stream == nullptr) fifo_failed(fd, "read", path);
  if (got == 1) std::ungetc(first, stream);
  input.input_line_number = 0;
  return stream;
}

// Opens an input file once for every test of recognition and the reading
// that follows. A directory opens, but reading it fails, which would be
// reported as a read error on line 0.
std::FILE* open_input_file(input_state& input, const char* path) {
  struct stat named;
  if (::stat(path, &named) == 0 && S_ISFIFO(named.st_mode)) return open_fifo(input, path);
  std::FILE* stream = open_file_or_report(path, "r", input.input_line_number, nullptr);
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    fatal_error("`%s' is a directory, not a sieve file.", path);
  }
  return stream;
}

// One sequence per content line, read whole (white space or a "#" comment
// may follow it), lines already counted (the first line, when the file has
// one, is a sequence already added by recognition). The rest join the table
// together at the end, so that a long list in any order is one merge.
bool read_sequence_list(file_context& files, std::FILE* stream, const char* path, uint32_t lines) {
  input_state& input = files.input;
  sequence_list& sequences = files.sequences;
  std::vector<sequence_key> keys;
  while (const char* line = input.read_record(stream, list_format, path)) {
    const notation_reading reading = read_notation(line, trailing_comment::COMMENT_ALLOWED);
    if (!reading.whole())
      input.fatal_line_error("Malformed line", list_format, path, sequence_line_detail(line, reading));
    sequences.check_base(reading.b, path);
    keys.push_back({reading.k, reading.c});
    count_record(lines, path);
  }
  if (std::ferror(stream)) input.fatal_line_error("Read error", list_format, path);
  std::fclose(stream);
  sequences.add_sequences(keys);
  files.out.info("Read %u sequence%s from input file `%s'.", lines, lines == 1 ? "" : "s", path);
  return true;
}

bool try_newpgen(file_context& files, const char* line, std::FILE* stream, const char* path) {
  newpgen_header header;
  return scan_newpgen_header(line, header) &&
         read_newpgen_file(files, stream, path, header.p, header.letter, header.b, header.mode);
}

// pfgw's clause for stopping at the first prime may stand between the
// expression and the comment, in exactly the form the writer gives it; the
// reader passes over it (a run writes it only when asked again).
bool try_abc(file_context& files, const char* line, std::FILE* stream, const char* path) {
  char letters[3] = {0, 0, 0};
  uint32_t b = 0;
  uint64_t p = 0;
  line_scanner scan(line);
  scan.literal("ABC $").character(letters[0]).literal("*").unsigned32(b).literal("^$").character(letters[1])
      .skip_set("+$").character(letters[2]);
  line_scanner with_clause = scan;
  with_clause.literal(" ").literal(pfgw_stop_clause);
  if (!with_clause.failed()) scan = with_clause;
  scan.literal(" // Sieved to ").unsigned64(p);
  const int conversions = scan.conversions();
  return (conversions == 4 || conversions == 5) &&
         read_abc_file(files, stream, path, letters, b, conversions == 5, p);
}

bool try_native(file_context& files, const char* line, std::FILE* stream, const char* path) {
  uint64_t p = 0;
  line_scanner scan(line);
  scan.literal("pmin=").unsigned64(p);
  return scan.conversions() == 1 && read_native_file(files, stream, path, p);
}

// A factors file is only collected here; its lines are applied once every
// operand is read.
bool try_factors(file_context& files, const char* line, std::FILE* stream, const char* path) {
  factor_line first;
  if (!parse_factor_line(line, first)) return false;
  files.input.reread_content_line();
  read_factors_stream(files, stream, path, partial_last_line::PARTIAL_SKIPPED);
  return true;
}

// The digits of a number at text (white space and a plus sign before it
// allowed) when it has more than 64 bits; empty otherwise. end is set past
// the digits.
std::string overflowing_number(const char* text, const char*& end) {
  while (is_white(*text)) ++text;
  if (*text == '+') ++text;
  const char* digits = text;
  uint64_t value = 0;
  bool overflow = false;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint64_t digit = static_cast<uint64_t>(*text - '0');
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  end = text;
  return overflow ? std::string(digits, text) : std::string();
}

// A native or NewPGen header whose pmin has more than 64 bits reads as no
// header at all; the user is told which field it was. A first line that
// begins like a sequence and is none is told where its reading stopped.
void explain_unrecognised(input_state& input, const char* line, const char* path, const notation_reading& reading) {
  const std::string not_a_sequence = sequence_line_detail(line, reading);
  if (!not_a_sequence.empty()) {
    input.unrecognised_detail = "Line " + std::to_string(input.input_line_number) + ": " + not_a_sequence;
    return;
  }
  const char* end = nullptr;
  std::string digits;
  if (std::string_view(line).starts_with("pmin=")) {
    digits = overflowing_number(line + 5, end);
  } else {
    digits = overflowing_number(line, end);
    if (*end != ':') digits.clear();
  }
  if (digits.empty()) return;
  input.unrecognised_detail = "Line " + std::to_string(input.input_line_number) + ": pmin " + digits + " in `" +
                              path + "' does not fit in 64 bits.";
}

}  // namespace

// A test that matches hands the stream to its branch, which reads the file to
// its end or ends the program; only the ABCD branch may still decline, on
// this first line alone.
bool read_sieve_file(file_context& files, const char* path) {
  input_state& input = files.input;
  input.unrecognised_detail.clear();
  input.forget_pushed_back_line();
  std::FILE* stream = open_input_file(input, path);
  const char* line = input.read_content_line(stream);
  if (line == nullptr) return read_sequence_list(files, stream, path, 0);
  if (input.content_line_unreadable()) {
    std::fclose(stream);
    return false;
  }
  notation_reading reading;
  if (files.sequences.parse_sequence(line, path, reading, trailing_comment::COMMENT_ALLOWED) != no_index)
    return read_sequence_list(files, stream, path, 1);
  if (try_newpgen(files, line, stream, path)) return true;
  if (try_abc(files, line, stream, path)) return true;
  if (try_native(files, line, stream, path)) return true;
  if (try_factors(files, line, stream, path)) return true;
  explain_unrecognised(input, line, path, reading);
  input.reread_content_line();
  return read_abcd_file(files, stream, path);
}

const char* unrecognised_file_detail(const input_state& input) {
  return input.unrecognised_detail.empty() ? nullptr : input.unrecognised_detail.c_str();
}
