// ABC and ABCD files, both ways.
//
// An ABC file is one expression with placeholders, "$a*b^$b$c", and one line
// of values k, n, c per term; the writer lists all terms of all sequences
// together in increasing n. An ABCD file gives, per sequence, a header with
// the expression in $a and the first n in brackets, then one line per further
// term with its difference to the previous n. The prime p from which sieving
// resumes travels in a "// Sieved to p" comment: once per ABC file, and on
// the first header of an ABCD file. With --pfgw-stop-on-prime the ABC header
// carries pfgw's clause {number_primes,$a,1} after the expression, before
// the comment: pfgw then stops testing the terms of a k once one is prime
// (it counts by $a, so sequences that share k stop together). The terms are
// the same either way.
//
// An ABCD header is ended only by its first term, so a sequence that has no
// term left (it can still be in the table when the files are written at the
// end of the range) is left out of the ABCD file altogether: its header alone
// would run into the next header and the file would no longer read back. The
// header is therefore written together with the first term, and the summary
// counts the sequences that are in the file.
//
// The summary follows the commit: a file that did not replace the old one
// was not written, whatever went into its temporary file.
#include "files/abc_file.hpp"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "settings/sieve_options.hpp"
#include "files/file_io.hpp"
#include "files/record_reader.hpp"
#include "files/line_scanner.hpp"
#include "sequences/terms_by_n.hpp"

namespace {

constexpr const char* abc_format = "abc";
constexpr const char* abcd_format = "ABCD";
constexpr std::size_t name_size = 260;

std::string file_name(uint32_t b, const char* directory, const char* extension) {
  char name[name_size];
  std::snprintf(name, sizeof name, "tv_%u.%s", b, extension);
  return in_output_directory(directory, name);
}

}  // namespace

std::string abc_file_name(uint32_t b, const char* directory) { return file_name(b, directory, "pfgw"); }
std::string abcd_file_name(uint32_t b, const char* directory) { return file_name(b, directory, "abcd"); }

bool write_abc_file(const file_context& files, uint64_t p, save_outcome& outcome) {
  const sequence_tables& sequences = files.sequences;
  const std::string name = abc_file_name(sequences.base_b, files.options.output_directory);
  output_file out(files.out);
  if (!out.open(name.c_str())) return outcome.note(false, name);
  std::FILE* stream = out.stream();
  const bool stop_on_prime = files.options.pfgw_stop_on_prime;
  std::fprintf(stream, "ABC $a*%u^$b$c%s%s // Sieved to %" PRIu64 " with tolvane\n", sequences.base_b,
               stop_on_prime ? " " : "", stop_on_prime ? pfgw_stop_clause : "", p);
  const uint32_t terms = for_each_term_by_n(sequences, files.options.nmax, [stream](uint64_t k, int64_t c, uint32_t n) {
    std::fprintf(stream, "%" PRIu64 " %u %+" PRId64 "\n", k, n, c);
  });
  if (!outcome.note(out.commit(), name)) return false;
  report_wrote_terms(files.out, terms, sequences.sequence_count(), abc_format, name.c_str());
  return true;
}

bool write_abcd_file(const file_context& files, uint64_t p, save_outcome& outcome) {
  const sequence_tables& sequences = files.sequences;
  const std::string name = abcd_file_name(sequences.base_b, files.options.output_directory);
  output_file out(files.out);
  if (!out.open(name.c_str())) return outcome.note(false, name);
  std::FILE* stream = out.stream();
  uint64_t sieved_to = p;  // 0 once the comment is written
  uint32_t total = 0;
  uint32_t written_sequences = 0;
  for (uint32_t i = 0; i < sequences.sequence_count(); ++i) {
    bool first = true;
    uint32_t previous_n = 0;
    total += for_each_sequence_term_by_n(sequences, files.options.nmax, i, [&](uint64_t k, int64_t c, uint32_t n) {
      if (first) {
        std::fprintf(stream, "ABCD %" PRIu64 "*%u^$a%+" PRId64, k, sequences.base_b, c);
        if (sieved_to != 0) {
          std::fprintf(stream, " [%u] // Sieved to %" PRIu64 " with tolvane\n", n, sieved_to);
          sieved_to = 0;
        } else {
          std::fprintf(stream, " [%u]\n", n);
        }
        first = false;
        ++written_sequences;
      } else {
        std::fprintf(stream, "%u\n", n - previous_n);
      }
      previous_n = n;
    });
  }
  if (!outcome.note(out.commit(), name)) return false;
  report_wrote_terms(files.out, total, written_sequences, abcd_format, name.c_str());
  return true;
}

bool read_abc_file(file_context& files, std::FILE* stream, const char* path, const char letters[3], uint32_t b,
                   bool has_p, uint64_t p) {
  input_state& input = files.input;
  sequence_list& sequences = files.sequences;
  if (has_p) input.take_file_pmin(p, path, files.options, files.out);
  if (letters[0] != 'a' || letters[1] != 'b' || letters[2] != 'c')
    input.fatal_line_error("Unrecognised header", abc_format, path);
  sequences.check_base(b, path);
  const uint32_t sequences_before = sequences.sequence_count();
  uint32_t lines = 0;
  while (const char* line = input.read_record(stream, abc_format, path)) {
    uint64_t k = 0;
    uint32_t n = 0;
    int64_t c = 0;
    line_scanner scan(line);
    // Text after c would be a value of no placeholder: the line is malformed.
    scan.unsigned64(k).literal(" ").exponent(n).literal(" ").signed64(c);
    if (!scan.at_line_end()) input.fatal_line_error("Malformed line", abc_format, path);
    sequences.add_term(sequences.add_sequence(k, c), n, path, input.input_line_number);
    count_record(lines, path);
  }
  if (std::ferror(stream)) input.fatal_line_error("Read error", abc_format, path);
  std::fclose(stream);
  report_read_terms(files.out, lines, sequences.sequence_count() - sequences_before, abc_format, path);
  return true;
}

// Until the first header, anything unexpected means the file is not ABCD at
// all; after it, the same is a malformed line. A difference that would carry
// n past the largest exponent is malformed too, rather than wrapping, and so
// is one followed by more than white space. Headers may go on after their
// fields (another program's comment after "Sieved to p").
bool read_abcd_file(file_context& files, std::FILE* stream, const char* path) {
  input_state& input = files.input;
  sequence_list& sequences = files.sequences;
  uint32_t n = 0;
  uint32_t current = no_index;
  uint32_t headers = 0;
  uint32_t terms = 0;
  auto not_abcd = [stream]() {
    std::fclose(stream);
    return false;
  };
  for (;;) {
    const char* line = input.read_content_line(stream);
    if (line == nullptr) break;
    if (input.content_line_unreadable()) {
      if (current == no_index) return not_abcd();
      input.fatal_line_error("Malformed line", abcd_format, path);
    }
    uint32_t difference = 0;
    line_scanner number(line);
    number.unsigned32(difference);
    if (number.at_line_end()) {
      if (current == no_index) return not_abcd();
      if (difference > largest_exponent - n) input.fatal_line_error("Malformed line", abcd_format, path);
      n += difference;
      sequences.add_term(current, n, path, input.input_line_number);
      count_record(terms, path);
      continue;
    }
    uint64_t k = 0;
    uint32_t b = 0;
    int64_t c = 0;
    uint32_t first_n = 0;
    uint64_t p = 0;
    line_scanner header(line);
    header.literal("ABCD ").unsigned64(k).literal("*").unsigned32(b).literal("^$a").signed64(c).literal(" [")
        .exponent(first_n).literal("] // Sieved to ").unsigned64(p);
    const int conversions = header.conversions();
    if (conversions != 4 && conversions != 5) {
      if (current == no_index) return not_abcd();
      input.fatal_line_error("Malformed line", abcd_format, path);
    }
    if (conversions == 5) input.take_file_pmin(p, path, files.options, files.out);
    sequences.check_base(b, path);
    current = sequences.add_sequence(k, c);
    count_record(headers, path);
    n = first_n;
    sequences.add_term(current, n, path, input.input_line_number);
    count_record(terms, path);
  }
  if (std::ferror(stream)) input.fatal_line_error("Read error", abcd_format, path);
  std::fclose(stream);
  report_read_terms(files.out, terms, headers, abcd_format, path);
  return true;
}
