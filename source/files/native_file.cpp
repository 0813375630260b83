// The native sieve file, both ways, and write_sieve_file, which writes every
// output the options ask for.
//
// The file holds the prime from which sieving resumes, then each sequence's
// header in table order followed by its remaining n, one per line, in
// increasing order. The factors file is synced before anything is written:
// a save records a prime below which everything is done, so every factor
// below it must already be on disk, or a crash after the save would lose it.
#include "files/native_file.hpp"

#include <cinttypes>
#include <cstdio>

#include "driver/sieve_options.hpp"
#include "factors/factor_handling.hpp"
#include "files/abc_file.hpp"
#include "files/file_io.hpp"
#include "files/input_reader.hpp"
#include "files/line_scanner.hpp"
#include "files/newpgen_file.hpp"
#include "sequences/sequence_table.hpp"
#include "sequences/terms_by_n.hpp"

namespace {

constexpr const char* native_format = "tolvane";

void write_native_file(uint64_t p) {
  output_file out;
  if (!out.open(options.output)) return;
  std::FILE* stream = out.stream();
  std::fprintf(stream, "pmin=%" PRIu64 "\n", p);
  uint32_t total = 0;
  for (uint32_t i = 0; i < sequence_count(); ++i) {
    std::fprintf(stream, "%s\n", sequence_name(i));
    total += for_each_sequence_term_by_n(i, [stream](uint64_t, int64_t, uint32_t n) {
      std::fprintf(stream, "%u\n", n);
    });
  }
  report_wrote_terms(total, sequence_count(), native_format, options.output);
  out.commit();
}

}  // namespace

void write_sieve_file(uint64_t p) {
  sync_factors_file();
  if (options.output != nullptr) write_native_file(p);
  if (options.newpgen) write_newpgen_files(p);
  if (options.prp) write_prp_files(p);
  if (options.pfgw) write_abc_file(p);
  if (options.abcd) write_abcd_file(p);
  if (options.checkpoint) (void)std::remove(options.checkpoint_file);
}

// A line that is one number (white space after it allowed) is a term; any
// other line must be a sequence header. A number that does not fit an n
// makes the line no term, and so a malformed header.
bool read_native_file(std::FILE* stream, const char* path, uint64_t p) {
  take_file_pmin(p, path);
  uint32_t current = no_index;
  uint32_t headers = 0;
  uint32_t terms = 0;
  while (const char* line = read_record(stream, native_format, path)) {
    uint32_t n = 0;
    char after = 0;
    line_scanner scan(line);
    scan.exponent(n).literal(" ").character(after);
    if (scan.conversions() == 1) {
      if (current == no_index) fatal_line_error("Missing sequence header", native_format, path);
      add_term(current, n, path, input_line_number);
      count_record(terms, path);
    } else {
      current = parse_sequence(line, path);
      if (current == no_index) fatal_line_error("Malformed line", native_format, path);
      count_record(headers, path);
    }
  }
  if (std::ferror(stream)) fatal_line_error("Read error", native_format, path);
  std::fclose(stream);
  report_read_terms(terms, headers, native_format, path);
  return true;
}
