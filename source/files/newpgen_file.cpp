// NewPGen and PRP files, both ways.
//
// The format names a kind of sequence by a type number, a letter and a mode:
// k*b^n+1 and k*b^n-1 list k on each line, b^n+c and b^n-|c| list |c|. The
// NewPGen writer gives every sequence a file of its own, named after its kind
// and its k or |c|, so no two sequences share a name; the PRP writer puts all
// sequences of one kind in one file, their terms merged in increasing n. One
// reader takes both: each line names its sequence by its value, so lines of
// several sequences may come in any mix.
//
// |c| is printed as an unsigned magnitude, computed without negating c, so
// that even c = -2^63 gives its true value.
#include "files/newpgen_file.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "files/file_io.hpp"
#include "files/record_reader.hpp"
#include "files/line_scanner.hpp"
#include "messages/messages.hpp"
#include "sequences/terms_by_n.hpp"

namespace {

struct newpgen_type {
  int32_t number;
  char letter;
  int32_t mode;
  bool value_is_k;  // the term lines give k (c = +1 or -1), else |c| (k = 1)
};

constexpr std::array<newpgen_type, 4> newpgen_types = {{
    {16, 'P', 0x101, true},
    {17, 'M', 0x102, true},
    {19, 'P', 0x8001, false},
    {20, 'M', 0x8002, false},
}};

constexpr const char* newpgen_format = "NewPGen";
constexpr const char* newpgen_extension = "npg";
constexpr const char* prp_extension = "prp";
constexpr std::size_t name_size = 260;

const char* plural(uint32_t count) { return count == 1 ? "" : "s"; }

uint64_t magnitude(int64_t c) { return c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c); }

// The number of a term line and of a NewPGen file name.
uint64_t line_value(int kind, uint64_t k, int64_t c) {
  return newpgen_types[kind].value_is_k ? k : magnitude(c);
}

void write_header(std::FILE* stream, uint64_t p, uint32_t b, int kind) {
  const newpgen_type& type = newpgen_types[kind];
  std::fprintf(stream, "%" PRIu64 ":%c:1:%u:%d\n", p, type.letter, b, type.mode);
}

}  // namespace

int newpgen_type_index(int64_t c) {
  if (c == 1) return 0;
  if (c == -1) return 1;
  if (c <= 1) return 3;
  return 2;
}

std::string newpgen_file_name(const sequence_list& sequences, uint32_t i, const char* directory) {
  const candidate_sequence& sequence = sequences.sequence_table[i];
  const int kind = newpgen_type_index(sequence.c);
  char name[name_size];
  std::snprintf(name, sizeof name, "t%d_b%u_k%" PRIu64 ".%s", newpgen_types[kind].number, sequences.base_b,
                line_value(kind, sequence.k, sequence.c), newpgen_extension);
  return in_output_directory(directory, name);
}

std::string prp_file_name(uint32_t b, int kind, const char* directory) {
  char name[name_size];
  std::snprintf(name, sizeof name, "t%d_b%u.%s", newpgen_types[kind].number, b, prp_extension);
  return in_output_directory(directory, name);
}

std::vector<std::string> newpgen_file_names(const sequence_list& sequences, const char* directory) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < sequences.sequence_count(); ++i) names.push_back(newpgen_file_name(sequences, i, directory));
  return names;
}

std::vector<std::string> prp_file_names(const sequence_list& sequences, const char* directory) {
  std::array<bool, 4> present{};
  for (const candidate_sequence& sequence : sequences.sequence_table) present[newpgen_type_index(sequence.c)] = true;
  std::vector<std::string> names;
  for (int kind = 0; kind < 4; ++kind)
    if (present[kind]) names.push_back(prp_file_name(sequences.base_b, kind, directory));
  return names;
}

bool write_newpgen_files(const file_context& files, uint64_t p, save_outcome& outcome) {
  const sequence_tables& sequences = files.sequences;
  const sieve_options& options = files.options;
  const uint32_t count = sequences.sequence_count();
  if (count == 0) return true;
  uint32_t total = 0;
  bool all_committed = true;
  for (uint32_t i = 0; i < count; ++i) {
    const int kind = newpgen_type_index(sequences.sequence_table[i].c);
    const std::string name = newpgen_file_name(sequences, i, options.output_directory);
    // commit() of a file that did not open fails without a second warning.
    output_file out(files.out);
    uint32_t terms = 0;
    if (out.open(name.c_str())) {
      std::FILE* stream = out.stream();
      write_header(stream, p, sequences.base_b, kind);
      const auto line = [stream, kind](uint64_t k, int64_t c, uint32_t n) {
        std::fprintf(stream, "%" PRIu64 " %u\n", line_value(kind, k, c), n);
      };
      terms = for_each_sequence_term_by_n(sequences, options.nmax, i, line);
    }
    if (!outcome.note(out.commit(), name)) {
      all_committed = false;
      continue;
    }
    if (count == 1 || options.verbosity == 2)
      files.out.info("Wrote %u term%s for sequence %s to NewPGen format file `%s'.", terms, plural(terms),
                 sequences.sequence_name(i), name.c_str());
    total += terms;
  }
  if (all_committed && count > 1 && options.verbosity == 1)
    files.out.info("Wrote %u term%s for %u sequence%s to NewPGen format files t*_b%u_k*.%s.", total, plural(total),
               count, plural(count), sequences.base_b, newpgen_extension);
  return all_committed;
}

bool write_prp_files(const file_context& context, uint64_t p, save_outcome& outcome) {
  const sequence_tables& tables = context.sequences;
  std::array<uint32_t, 4> sequences{};
  std::array<uint32_t, 4> terms{};
  for (const candidate_sequence& sequence : tables.sequence_table) ++sequences[newpgen_type_index(sequence.c)];

  bool all_committed = true;
  std::array<output_file, 4> files{output_file(context.out), output_file(context.out), output_file(context.out),
                                   output_file(context.out)};
  for (int kind = 0; kind < 4; ++kind) {
    if (sequences[kind] == 0) continue;
    if (files[kind].open(prp_file_name(tables.base_b, kind, context.options.output_directory).c_str()))
      write_header(files[kind].stream(), p, tables.base_b, kind);
  }
  for_each_term_by_n(tables, context.options.nmax, [&files, &terms](uint64_t k, int64_t c, uint32_t n) {
    const int kind = newpgen_type_index(c);
    if (files[kind].stream() == nullptr) return;
    std::fprintf(files[kind].stream(), "%" PRIu64 " %u\n", line_value(kind, k, c), n);
    ++terms[kind];
  });
  // commit() of a file that did not open fails without a second warning.
  for (int kind = 0; kind < 4; ++kind) {
    if (sequences[kind] == 0) continue;
    const std::string name = prp_file_name(tables.base_b, kind, context.options.output_directory);
    if (!outcome.note(files[kind].commit(), name)) {
      all_committed = false;
      continue;
    }
    report_wrote_terms(context.out, terms[kind], sequences[kind], "PRP", name.c_str());
  }
  return all_committed;
}

bool scan_newpgen_header(const char* line, newpgen_header& header) {
  line_scanner scan(line);
  scan.unsigned64(header.p).literal(":").character(header.letter).literal(":").skip_integer().literal(":")
      .unsigned32(header.b).literal(":").signed32(header.mode);
  return scan.conversions() == 4;
}

int newpgen_header_kind(char letter, int32_t mode) {
  for (int t = 0; t < 4; ++t)
    if (newpgen_types[t].letter == letter && newpgen_types[t].mode == mode) return t;
  return -1;
}

// A value that does not fit c (|c| above 2^63, or c = +2^63) names no
// sequence: scanning it modulo 2^64 would name another one. The reader
// makes such a line malformed, as it does anything after n but white space
// ("3 1e5" is no term 3*b^1+c).
bool newpgen_line_sequence(int kind, uint64_t value, uint64_t& k, int64_t& c) {
  constexpr uint64_t c_limit = uint64_t{1} << 63;
  k = 1;
  switch (kind) {
    case 0: k = value; c = 1; return true;
    case 1: k = value; c = -1; return true;
    case 2:
      if (value >= c_limit) return false;
      c = static_cast<int64_t>(value);
      return true;
    default:
      if (value > c_limit) return false;
      c = static_cast<int64_t>(0 - value);
      return true;
  }
}

bool read_newpgen_file(file_context& files, std::FILE* stream, const char* path, uint64_t p, char letter, uint32_t b,
                       int32_t mode) {
  input_state& input = files.input;
  sequence_list& sequences = files.sequences;
  sequences.check_base(b, path);
  input.take_file_pmin(p, path, files.options, files.out);
  const int kind = newpgen_header_kind(letter, mode);
  if (kind < 0) input.fatal_line_error("Unrecognised sieve type", newpgen_format, path);

  const uint32_t sequences_before = sequences.sequence_count();
  uint32_t lines = 0;
  while (const char* line = input.read_record(stream, newpgen_format, path)) {
    uint64_t value = 0;
    uint32_t n = 0;
    line_scanner scan(line);
    scan.unsigned64(value).literal(" ").exponent(n);
    if (!scan.at_line_end()) input.fatal_line_error("Malformed line", newpgen_format, path);
    uint64_t k = 1;
    int64_t c = 0;
    if (!newpgen_line_sequence(kind, value, k, c)) input.fatal_line_error("Malformed line", newpgen_format, path);
    sequences.add_term(sequences.add_sequence(k, c), n, path, input.input_line_number);
    count_record(lines, path);
  }
  if (std::ferror(stream)) input.fatal_line_error("Read error", newpgen_format, path);
  std::fclose(stream);
  report_read_terms(files.out, lines, sequences.sequence_count() - sequences_before, newpgen_format, path);
  return true;
}
