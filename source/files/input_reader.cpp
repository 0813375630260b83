// Reading input files: the line reader, recognition of the format, the list
// of sequences, and the merge of the pmin that files carry.
//
// The format of a file is recognised from its first content line alone, by
// testing that line against the formats in a fixed order (list of sequences,
// NewPGen, ABC, native, ABCD). No test reads further or changes anything
// unless it matches, so the file is opened once and read once: the branch
// that recognises it reads on from the same stream (the ABCD branch takes
// the first line again through reread_content_line). Reopening the file for
// each try would read a pipe or a FIFO empty on the second try, or wait on a
// FIFO for a writer that is gone. Every branch closes the file itself and
// reports what it read, or ends the program with an error naming the
// physical line.
//
// Lines are read one character at a time into a fixed buffer. A line whose
// content is longer than the buffer is not cut into pieces that would each
// be read as a record of their own (a piece could well parse as a term that
// the file never named): the line is marked unreadable, which a reading
// branch turns into a malformed line. Only white space past the end of the
// buffer is allowed and dropped. A NUL byte would end the text of the line
// early, so a line holding one is unreadable too (in a comment it is as
// harmless as the rest of the comment). A line is never read further than
// needed: an unreadable line ends the reading, so the rest of it is left
// unread, and no line is read for more than tuning::input_line_limit bytes,
// so that a stream of zero bytes or of endless blanks ends the run at once.
// As a first content line, an unreadable line matches no format, so the file
// is reported as unrecognised.
#include "files/input_reader.hpp"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "settings/sieve_options.hpp"
#include "files/abc_file.hpp"
#include "files/file_io.hpp"
#include "files/line_scanner.hpp"
#include "files/native_file.hpp"
#include "files/newpgen_file.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_table.hpp"
#include "tuning.hpp"

const char* pmin_source = nullptr;
std::vector<input_file_pmin> input_file_pmins;

namespace {

constexpr int line_buffer_size = 256;
constexpr const char* list_format = "candidate sequence";
char line_buffer[line_buffer_size];
bool line_unreadable = false;
bool line_pushed_back = false;
std::string unrecognised_detail;

bool is_white(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

const char* unreadable_line(int length) {
  line_buffer[length] = '\0';
  line_unreadable = true;
  return line_buffer;
}

// The bytes EF BB BF that some editors put at the start of a text file. A
// first line that starts with EF and not the whole mark matches no format.
bool skip_byte_order_mark(std::FILE* stream) {
  return getc_unlocked(stream) == 0xBB && getc_unlocked(stream) == 0xBF;
}

// Opens an input file once for every test of recognition and the reading
// that follows. A directory opens, but reading it fails, which would be
// reported as a read error on line 0.
std::FILE* open_input_file(const char* path) {
  std::FILE* stream = open_file_or_report(path, "r", fatal_error);
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    fatal_error("`%s' is a directory, not a sieve file.", path);
  }
  return stream;
}

// One sequence per content line, lines already counted (the first line, when
// the file has one, is a sequence already added by recognition). The rest
// join the table together at the end, so that a long list in any order is
// one merge.
bool read_sequence_list(std::FILE* stream, const char* path, uint32_t lines) {
  std::vector<sequence_key> keys;
  while (const char* line = read_record(stream, list_format, path)) {
    uint64_t k = 0;
    uint32_t b = 0;
    int64_t c = 0;
    if (!scan_sequence(line, k, b, c)) fatal_line_error("Malformed line", list_format, path);
    check_base(b, path);
    keys.push_back({k, c});
    count_record(lines, path);
  }
  if (std::ferror(stream)) fatal_line_error("Read error", list_format, path);
  std::fclose(stream);
  add_sequences(keys);
  print_info("Read %u sequence%s from input file `%s'.", lines, lines == 1 ? "" : "s", path);
  return true;
}

bool try_newpgen(const char* line, std::FILE* stream, const char* path) {
  uint64_t p = 0;
  char letter = 0;
  uint32_t b = 0;
  int32_t mode = 0;
  line_scanner scan(line);
  scan.unsigned64(p).literal(":").character(letter).literal(":").skip_integer().literal(":").unsigned32(b)
      .literal(":").signed32(mode);
  return scan.conversions() == 4 && read_newpgen_file(stream, path, p, letter, b, mode);
}

bool try_abc(const char* line, std::FILE* stream, const char* path) {
  char letters[3] = {0, 0, 0};
  uint32_t b = 0;
  uint64_t p = 0;
  line_scanner scan(line);
  scan.literal("ABC $").character(letters[0]).literal("*").unsigned32(b).literal("^$").character(letters[1])
      .skip_set("+$").character(letters[2]).literal(" // Sieved to ").unsigned64(p);
  const int conversions = scan.conversions();
  return (conversions == 4 || conversions == 5) &&
         read_abc_file(stream, path, letters, b, conversions == 5, p);
}

bool try_native(const char* line, std::FILE* stream, const char* path) {
  uint64_t p = 0;
  line_scanner scan(line);
  scan.literal("pmin=").unsigned64(p);
  return scan.conversions() == 1 && read_native_file(stream, path, p);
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
// header at all; the user is told which field it was.
void explain_unrecognised(const char* line, const char* path) {
  const char* end = nullptr;
  std::string digits;
  if (std::string_view(line).starts_with("pmin=")) {
    digits = overflowing_number(line + 5, end);
  } else {
    digits = overflowing_number(line, end);
    if (*end != ':') digits.clear();
  }
  if (digits.empty()) return;
  unrecognised_detail = "Line " + std::to_string(input_line_number) + ": pmin " + digits + " in `" + path +
                        "' does not fit in 64 bits.";
}

}  // namespace

const char* read_content_line(std::FILE* stream) {
  if (line_pushed_back) {
    line_pushed_back = false;
    return line_buffer;
  }
  for (;;) {
    int ch = getc_unlocked(stream);
    if (ch == EOF) return nullptr;
    line_unreadable = false;
    // The count is signed 32-bit: a file of more lines cannot be named.
    if (input_line_number == INT32_MAX) return unreadable_line(0);
    ++input_line_number;
    if (input_line_number == 1 && ch == 0xEF) {
      if (!skip_byte_order_mark(stream)) return unreadable_line(0);
      ch = getc_unlocked(stream);
    }
    uint32_t consumed = 0;
    int length = 0;
    for (; ch != EOF && ch != '\n'; ch = getc_unlocked(stream)) {
      if (++consumed > tuning::input_line_limit) return unreadable_line(length);
      if (length == 0 && is_white(ch)) continue;
      if (length != 0 && line_buffer[0] == '#') continue;  // nothing in a comment matters
      if (ch == '\0') return unreadable_line(length);
      if (length < line_buffer_size - 1)
        line_buffer[length++] = static_cast<char>(ch);
      else if (!is_white(ch))
        return unreadable_line(length);
    }
    if (ch == '\n' && length < line_buffer_size - 1) line_buffer[length++] = '\n';
    line_buffer[length] = '\0';
    if (length == 0 || line_buffer[0] == '\n' || line_buffer[0] == '#') continue;
    return line_buffer;
  }
}

bool content_line_unreadable() { return line_unreadable; }

void reread_content_line() { line_pushed_back = true; }

const char* read_record(std::FILE* stream, const char* format_name, const char* path) {
  const char* line = read_content_line(stream);
  if (line != nullptr && line_unreadable) fatal_line_error("Malformed line", format_name, path);
  return line;
}

void fatal_line_error(const char* what, const char* format_name, const char* path) {
  fatal_error("Line %d: %s in %s format file `%s'.", input_line_number, what, format_name, path);
}

void report_read_terms(uint32_t terms, uint32_t sequences, const char* format_name, const char* path) {
  print_info("Read %u term%s for %u sequence%s from %s format file `%s'.", terms, terms == 1 ? "" : "s",
             sequences, sequences == 1 ? "" : "s", format_name, path);
}

// Among input files the smallest pmin wins, a pmin from the command line wins
// over every file, and the checkpoint (recognised by its name's pointer, as
// read_checkpoint passes it) can only raise pmin. Whether it may is
// read_checkpoint's to decide, from the files recorded here.
void take_file_pmin(uint64_t p, const char* source) {
  if (source == options.checkpoint_file && options.pmin < p) {
    options.pmin = p;
    pmin_source = source;
    return;
  }
  if (source != options.checkpoint_file) input_file_pmins.push_back({source, p});
  if (pmin_source == nullptr) {
    if (options.pmin == 0) {
      options.pmin = p;
      pmin_source = source;
    } else if (options.pmin != p) {
      print_warning("--pmin %" PRIu64 " overrides pmin=%" PRIu64 " from `%s'.", options.pmin, p, source);
    }
    return;
  }
  if (options.pmin == 0 || p < options.pmin) {
    options.pmin = p;
    pmin_source = source;
  }
}

void count_record(uint32_t& count, const char* path) {
  if (count == UINT32_MAX) fatal_error("Too many lines in input file `%s'.", path);
  ++count;
}

// A test that matches hands the stream to its branch, which reads the file to
// its end or ends the program; only the ABCD branch may still decline, on
// this first line alone.
bool read_sieve_file(const char* path) {
  unrecognised_detail.clear();
  line_pushed_back = false;
  std::FILE* stream = open_input_file(path);
  const char* line = read_content_line(stream);
  if (line == nullptr) return read_sequence_list(stream, path, 0);
  if (line_unreadable) {
    std::fclose(stream);
    return false;
  }
  if (parse_sequence(line, path) != no_index) return read_sequence_list(stream, path, 1);
  if (try_newpgen(line, stream, path)) return true;
  if (try_abc(line, stream, path)) return true;
  if (try_native(line, stream, path)) return true;
  explain_unrecognised(line, path);
  reread_content_line();
  return read_abcd_file(stream, path);
}

const char* unrecognised_file_detail() {
  return unrecognised_detail.empty() ? nullptr : unrecognised_detail.c_str();
}
