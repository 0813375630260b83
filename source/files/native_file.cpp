// The native sieve file, both ways.
//
// The file holds the prime from which sieving resumes, then each sequence's
// header in table order followed by its remaining n, one per line, in
// increasing order. It replaces the old one whole, and only once it is
// complete; its summary is printed only once it is in place.
#include "files/native_file.hpp"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "files/file_io.hpp"
#include "files/record_reader.hpp"
#include "files/line_scanner.hpp"
#include "sequences/terms_by_n.hpp"

namespace {

constexpr const char* native_format = "tolvane";

}  // namespace

bool write_native_file(const file_context& files, uint64_t p, save_outcome& outcome) {
  const sequence_tables& sequences = files.sequences;
  const sieve_options& options = files.options;
  output_file out(files.out);
  if (!out.open(options.output)) return outcome.note(false, options.output);
  std::FILE* stream = out.stream();
  std::fprintf(stream, "pmin=%" PRIu64 "\n", p);
  uint32_t total = 0;
  for (uint32_t i = 0; i < sequences.sequence_count(); ++i) {
    std::fprintf(stream, "%s\n", sequences.sequence_name(i));
    total += for_each_sequence_term_by_n(sequences, options.nmax, i, [stream](uint64_t, int64_t, uint32_t n) {
      std::fprintf(stream, "%u\n", n);
    });
  }
  if (!outcome.note(out.commit(), options.output)) return false;
  report_wrote_terms(files.out, total, sequences.sequence_count(), native_format, options.output);
  return true;
}

// A line that is one number (white space after it allowed) is a term; any
// other line must be a sequence header. A number that does not fit an n
// makes the line no term, and so a malformed header.
bool read_native_file(file_context& files, std::FILE* stream, const char* path, uint64_t p) {
  input_state& input = files.input;
  sequence_list& sequences = files.sequences;
  input.take_file_pmin(p, path, files.options, files.out);
  uint32_t current = no_index;
  uint32_t headers = 0;
  uint32_t terms = 0;
  while (const char* line = input.read_record(stream, native_format, path)) {
    uint32_t n = 0;
    char after = 0;
    line_scanner scan(line);
    scan.exponent(n).literal(" ").character(after);
    if (scan.conversions() == 1) {
      if (current == no_index) input.fatal_line_error("Missing sequence header", native_format, path);
      sequences.add_term(current, n, path, input.input_line_number);
      count_record(terms, path);
    } else {
      notation_reading reading;
      current = sequences.parse_sequence(line, path, reading);
      if (current == no_index)
        input.fatal_line_error("Malformed line", native_format, path, sequence_line_detail(line, reading));
      count_record(headers, path);
    }
  }
  if (std::ferror(stream)) input.fatal_line_error("Read error", native_format, path);
  std::fclose(stream);
  report_read_terms(files.out, terms, headers, native_format, path);
  return true;
}
