// The native format read into a set by read_native_file itself, into tables
// of the set's own: the file is held to every rule a sieve file read as
// input is held to, with the same messages.
#include "files/native_term_set.hpp"

#include <algorithm>
#include <cstdio>

#include "files/file_context.hpp"
#include "files/file_io.hpp"
#include "files/line_scanner.hpp"
#include "files/native_file.hpp"
#include "files/pending_factors.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"

namespace {

constexpr const char* native_format = "tolvane";

}  // namespace

// The reader's summary would go to standard output; at verbosity 0 it does
// not, and nothing else it says is more than an error, which it throws.
native_term_set::native_term_set(const std::string& path) {
  const char* name = path.c_str();
  sieve_options settings;
  settings.verbosity = 0;
  const console quiet(settings);
  input_state input;
  pending_factors factor_lines;
  file_context files{sequences_, input, settings, quiet, factor_lines};
  std::FILE* stream = open_file_or_report(name, "r", input.input_line_number, nullptr);
  const char* line = input.read_record(stream, native_format, name);
  line_scanner header(line != nullptr ? line : "");
  header.literal("pmin=").unsigned64(pmin_);
  if (header.conversions() != 1) {
    std::fclose(stream);
    input.fatal_line_error("Missing pmin line", native_format, name);
  }
  read_native_file(files, stream, name, pmin_);
}

const candidate_sequence* native_term_set::find(uint64_t k, int64_t c) const {
  const std::vector<candidate_sequence>& table = sequences_.sequence_table;
  const auto found = std::lower_bound(table.begin(), table.end(), std::pair{k, c},
                                      [](const candidate_sequence& record, const std::pair<uint64_t, int64_t>& key) {
                                        return record.k < key.first || (record.k == key.first && record.c < key.second);
                                      });
  return found != table.end() && found->k == k && found->c == c ? &*found : nullptr;
}

bool native_term_set::contains(uint64_t k, int64_t c, uint32_t n) const {
  const candidate_sequence* sequence = find(k, c);
  return sequence != nullptr && std::binary_search(sequence->n_list.begin(), sequence->n_list.end(), n);
}

bool native_term_set::has_sequence(uint64_t k, int64_t c) const { return find(k, c) != nullptr; }

uint64_t native_term_set::term_count() const {
  uint64_t count = 0;
  for (const candidate_sequence& sequence : sequences_.sequence_table) count += sequence.n_list.size();
  return count;
}
