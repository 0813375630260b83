// The record reader: content lines of an input file, the line error, the
// read summary, and the merge of the pmin that files carry into the
// settings.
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
#include "files/record_reader.hpp"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "files/file_io.hpp"
#include "messages/messages.hpp"
#include "tuning.hpp"

namespace {

constexpr int line_buffer_size = input_line_size;

bool is_white(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The bytes EF BB BF that some editors put at the start of a text file. A
// first line that starts with EF and not the whole mark matches no format.
bool skip_byte_order_mark(std::FILE* stream) {
  return getc_unlocked(stream) == 0xBB && getc_unlocked(stream) == 0xBF;
}

}  // namespace

const char* input_state::unreadable_line(int length) {
  line_buffer[length] = '\0';
  line_unreadable = true;
  return line_buffer;
}

const char* input_state::read_content_line(std::FILE* stream) {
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

const char* input_state::read_record(std::FILE* stream, const char* format_name, const char* path) {
  const char* line = read_content_line(stream);
  if (line != nullptr && line_unreadable) fatal_line_error("Malformed line", format_name, path);
  return line;
}

void input_state::fatal_line_error(const char* what, const char* format_name, const char* path,
                                   const std::string& detail) const {
  if (!detail.empty())
    fatal_error_detail(detail.c_str(), "Line %d: %s in %s format file `%s'.", input_line_number, what, format_name,
                       path);
  fatal_error("Line %d: %s in %s format file `%s'.", input_line_number, what, format_name, path);
}

void report_read_terms(const console& out, uint32_t terms, uint32_t sequences, const char* format_name,
                       const char* path) {
  out.info("Read %u term%s for %u sequence%s from %s format file `%s'.", terms, terms == 1 ? "" : "s",
             sequences, sequences == 1 ? "" : "s", format_name, path);
}

// Among input files the smallest pmin wins, a pmin from the command line wins
// over every file, and the checkpoint (recognised by its name's pointer, as
// read_checkpoint passes it) can only raise pmin. Whether it may is
// read_checkpoint's to decide, from the files recorded here.
void input_state::take_file_pmin(uint64_t p, const char* source, sieve_options& options, const console& out) {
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
      out.warning("--pmin %" PRIu64 " overrides pmin=%" PRIu64 " from `%s'.", options.pmin, p, source);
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

