// Reading input files: the line reader, recognition of the format, the list
// of sequences, and the merge of the pmin that files carry.
//
// The format of a file is recognised from its first content line alone, by
// trying the formats in a fixed order (list of sequences, NewPGen, ABC,
// native, ABCD) and opening the file anew for each try; the branch that
// recognises it reads on from the same stream (the ABCD branch reads the
// first line again). Every branch closes the file itself and reports what it
// read, or ends the program with an error naming the physical line.
//
// Lines are read one character at a time into a fixed buffer. A line whose
// content is longer than the buffer is not cut into pieces that would each
// be read as a record of their own (a piece could well parse as a term that
// the file never named): the rest of the line is consumed and the line is
// marked overlong, which a reading branch turns into a malformed line. Only
// white space past the end of the buffer is allowed and dropped. As a first
// content line, an overlong line matches no format, so the file is reported
// as unrecognised.
#include "files/input_reader.hpp"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "driver/sieve_options.hpp"
#include "files/abc_file.hpp"
#include "files/file_io.hpp"
#include "files/line_scanner.hpp"
#include "files/native_file.hpp"
#include "files/newpgen_file.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_table.hpp"

const char* pmin_source = nullptr;

namespace {

constexpr int line_buffer_size = 256;
char line_buffer[line_buffer_size];
bool line_overlong = false;

bool is_white(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Pass 1: one sequence per content line. A first line that is not a
// sequence means the file is something else. The sequences join the table
// together at the end, so that a long list in any order is one merge.
bool read_sequence_list(const char* path) {
  std::FILE* stream = open_file_or_report(path, "r", fatal_error);
  uint32_t lines = 0;
  std::vector<sequence_key> keys;
  while (const char* line = read_content_line(stream)) {
    if (lines == 0 && line_overlong) {
      std::fclose(stream);
      return false;
    }
    uint64_t k = 0;
    uint32_t b = 0;
    int64_t c = 0;
    if (line_overlong || !scan_sequence(line, k, b, c)) {
      if (lines == 0) {
        std::fclose(stream);
        return false;
      }
      fatal_line_error("Malformed line", "candidate sequence", path);
    }
    check_base(b, path);
    keys.push_back({k, c});
    count_record(lines, path);
  }
  if (std::ferror(stream)) fatal_line_error("Read error", "candidate sequence", path);
  std::fclose(stream);
  add_sequences(keys);
  print_info("Read %u sequence%s from input file `%s'.", lines, lines == 1 ? "" : "s", path);
  return true;
}

// Opens the file for one recognition pass and returns its first content
// line, or nullptr (the file closed) when there is none that could match.
const char* open_for_pass(const char* path, std::FILE*& stream) {
  stream = open_file_or_report(path, "r", fatal_error);
  const char* line = read_content_line(stream);
  if (line == nullptr || line_overlong) {
    std::fclose(stream);
    return nullptr;
  }
  return line;
}

bool try_newpgen(const char* path) {
  std::FILE* stream;
  const char* line = open_for_pass(path, stream);
  if (line == nullptr) return false;
  uint64_t p = 0;
  char letter = 0;
  uint32_t b = 0;
  int32_t mode = 0;
  line_scanner scan(line);
  scan.unsigned64(p).literal(":").character(letter).literal(":").skip_integer().literal(":").unsigned32(b)
      .literal(":").signed32(mode);
  if (scan.conversions() == 4) return read_newpgen_file(stream, path, p, letter, b, mode);
  std::fclose(stream);
  return false;
}

bool try_abc(const char* path) {
  std::FILE* stream;
  const char* line = open_for_pass(path, stream);
  if (line == nullptr) return false;
  char letters[3] = {0, 0, 0};
  uint32_t b = 0;
  uint64_t p = 0;
  line_scanner scan(line);
  scan.literal("ABC $").character(letters[0]).literal("*").unsigned32(b).literal("^$").character(letters[1])
      .skip_set("+$").character(letters[2]).literal(" // Sieved to ").unsigned64(p);
  const int conversions = scan.conversions();
  if (conversions == 4 || conversions == 5)
    return read_abc_file(stream, path, letters, b, conversions == 5, p);
  std::fclose(stream);
  return false;
}

bool try_native(const char* path) {
  std::FILE* stream;
  const char* line = open_for_pass(path, stream);
  if (line == nullptr) return false;
  uint64_t p = 0;
  line_scanner scan(line);
  scan.literal("pmin=").unsigned64(p);
  if (scan.conversions() == 1) return read_native_file(stream, path, p);
  std::fclose(stream);
  return false;
}

}  // namespace

const char* read_content_line(std::FILE* stream) {
  for (;;) {
    int ch = getc_unlocked(stream);
    if (ch == EOF) return nullptr;
    ++input_line_number;
    line_overlong = false;
    while (ch != '\n' && is_white(ch)) ch = getc_unlocked(stream);
    int length = 0;
    while (ch != EOF && ch != '\n') {
      if (length < line_buffer_size - 1)
        line_buffer[length++] = static_cast<char>(ch);
      else if (!is_white(ch))
        line_overlong = true;
      ch = getc_unlocked(stream);
    }
    if (ch == '\n' && length < line_buffer_size - 1) line_buffer[length++] = '\n';
    line_buffer[length] = '\0';
    if (length == 0 || line_buffer[0] == '\n' || line_buffer[0] == '#') continue;
    return line_buffer;
  }
}

bool content_line_overlong() { return line_overlong; }

const char* read_record(std::FILE* stream, const char* format_name, const char* path) {
  const char* line = read_content_line(stream);
  if (line != nullptr && line_overlong) fatal_line_error("Malformed line", format_name, path);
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
// read_checkpoint passes it) can only raise pmin.
void take_file_pmin(uint64_t p, const char* source) {
  if (source == options.checkpoint_file && options.pmin < p) {
    options.pmin = p;
    pmin_source = source;
    return;
  }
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

bool read_sieve_file(const char* path) {
  if (read_sequence_list(path)) return true;
  if (try_newpgen(path)) return true;
  if (try_abc(path)) return true;
  if (try_native(path)) return true;
  std::FILE* stream = open_file_or_report(path, "r", fatal_error);
  return read_abcd_file(stream, path);
}
