// The sequences of a sieve file, without its terms.
//
// Each format is read as its reader reads it (the same record reader, line
// scanner and sequence notation), but a term line only adds its sequence to
// a set: the native and ABCD formats name their sequences in headers, the
// NewPGen (PRP) and ABC formats on every term line. Memory stays at one
// entry per sequence, so even a file of billions of terms is identified in
// one pass, which costs less than one save of the run that would replace it.
// Where a reader would end the program (a malformed line, a line too long),
// this file is simply not of the format.
#include "files/sieve_file_sequences.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/abc_file.hpp"
#include "files/line_scanner.hpp"
#include "files/newpgen_file.hpp"
#include "files/record_reader.hpp"
#include "sequences/sequence_table.hpp"

namespace {

struct file_closer {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// The content lines of one file, through the record reader; an unreadable
// line ends the file as one of another kind.
class content_lines {
 public:
  explicit content_lines(std::FILE* stream) : stream_(stream) {}
  const char* next(bool& unreadable) {
    const char* line = input_.read_content_line(stream_);
    unreadable = line != nullptr && input_.content_line_unreadable();
    return line;
  }

 private:
  std::FILE* stream_;
  input_state input_;
};

bool is_term_number(const char* line) {
  uint32_t n = 0;
  char after = 0;
  line_scanner scan(line);
  scan.exponent(n).literal(" ").character(after);
  return scan.conversions() == 1;
}

bool read_native(content_lines& lines, const char* first, std::set<held_sequence>& held) {
  uint64_t p = 0;
  line_scanner header(first);
  header.literal("pmin=").unsigned64(p);
  if (header.conversions() != 1) return false;
  bool unreadable = false;
  bool headed = false;
  while (const char* line = lines.next(unreadable)) {
    if (unreadable) return false;
    if (is_term_number(line)) {
      if (!headed) return false;
      continue;
    }
    held_sequence sequence{};
    if (!scan_sequence(line, sequence.k, sequence.b, sequence.c)) return false;
    held.insert(sequence);
    headed = true;
  }
  return true;
}

bool read_newpgen(content_lines& lines, const char* first, std::set<held_sequence>& held) {
  newpgen_header header;
  if (!scan_newpgen_header(first, header)) return false;
  const int kind = newpgen_header_kind(header.letter, header.mode);
  const uint32_t b = header.b;
  if (kind < 0) return false;
  bool unreadable = false;
  while (const char* line = lines.next(unreadable)) {
    uint64_t value = 0;
    uint32_t n = 0;
    line_scanner scan(line);
    scan.unsigned64(value).literal(" ").exponent(n);
    held_sequence sequence{0, b, 0};
    if (unreadable || scan.conversions() != 2 || !newpgen_line_sequence(kind, value, sequence.k, sequence.c))
      return false;
    held.insert(sequence);
  }
  return true;
}

bool read_abc(content_lines& lines, const char* first, std::set<held_sequence>& held) {
  uint32_t b = 0;
  line_scanner header(first);
  header.literal("ABC $a*").unsigned32(b).literal("^$b$c");
  if (header.failed()) return false;
  bool unreadable = false;
  while (const char* line = lines.next(unreadable)) {
    uint32_t n = 0;
    held_sequence sequence{0, b, 0};
    line_scanner scan(line);
    scan.unsigned64(sequence.k).literal(" ").exponent(n).literal(" ").signed64(sequence.c);
    if (unreadable || scan.conversions() != 3) return false;
    held.insert(sequence);
  }
  return true;
}

bool read_abcd(content_lines& lines, const char* first, std::set<held_sequence>& held) {
  bool unreadable = false;
  bool headed = false;
  for (const char* line = first; line != nullptr; line = lines.next(unreadable)) {
    if (unreadable) return false;
    if (headed && is_term_number(line)) continue;
    held_sequence sequence{};
    uint32_t first_n = 0;
    line_scanner header(line);
    header.literal("ABCD ").unsigned64(sequence.k).literal("*").unsigned32(sequence.b).literal("^$a")
        .signed64(sequence.c).literal(" [").exponent(first_n).literal("]");
    if (header.failed()) return false;
    held.insert(sequence);
    headed = true;
  }
  return true;
}

}  // namespace

held_sequences read_held_sequences(const char* path, sieve_file_format format) {
  held_sequences result;
  const file_handle stream(std::fopen(path, "r"));
  struct stat info;
  if (!stream || fstat(fileno(stream.get()), &info) != 0) {
    result.status = held_status::HELD_UNREADABLE;
    result.reason = std::strerror(errno);
    return result;
  }
  if (info.st_size == 0) return result;
  content_lines lines(stream.get());
  bool unreadable = false;
  const char* first = lines.next(unreadable);
  bool read = false;
  if (first != nullptr && !unreadable) {
    switch (format) {
      case sieve_file_format::FORMAT_NATIVE: read = read_native(lines, first, result.sequences); break;
      case sieve_file_format::FORMAT_NEWPGEN: read = read_newpgen(lines, first, result.sequences); break;
      case sieve_file_format::FORMAT_ABC: read = read_abc(lines, first, result.sequences); break;
      case sieve_file_format::FORMAT_ABCD: read = read_abcd(lines, first, result.sequences); break;
    }
  }
  if (std::ferror(stream.get())) {
    result.status = held_status::HELD_UNREADABLE;
    result.reason = std::strerror(errno);
  } else if (!read) {
    result.status = held_status::HELD_OTHER_KIND;
  }
  if (result.status != held_status::HELD_READ) result.sequences.clear();
  return result;
}
