// The native format read into a set, by the rules of read_native_file: a
// line that is one number is a term of the header above it, any other line
// a header "k*b^n+c".
#include "files/native_term_set.hpp"

#include <algorithm>
#include <cstdio>

#include "files/file_io.hpp"
#include "files/line_scanner.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_table.hpp"

namespace {

constexpr const char* native_format = "tolvane";

}  // namespace

native_term_set::native_term_set(const std::string& path) {
  const char* name = path.c_str();
  input_state input;
  std::FILE* stream = open_file_or_report(name, "r", input.input_line_number, nullptr);
  const char* line = input.read_record(stream, native_format, name);
  line_scanner header(line != nullptr ? line : "");
  header.literal("pmin=").unsigned64(pmin_);
  if (header.conversions() != 1) input.fatal_line_error("Missing pmin line", native_format, name);
  std::vector<uint32_t>* current = nullptr;
  while ((line = input.read_record(stream, native_format, name)) != nullptr) {
    uint32_t n = 0;
    char after = 0;
    line_scanner scan(line);
    scan.exponent(n).literal(" ").character(after);
    if (scan.conversions() == 1) {
      if (current == nullptr) input.fatal_line_error("Missing sequence header", native_format, name);
      if (!current->empty() && current->back() >= n) input.fatal_line_error("Term out of order", native_format, name);
      current->push_back(n);
      continue;
    }
    uint64_t k = 0;
    uint32_t b = 0;
    int64_t c = 0;
    if (!scan_sequence(line, k, b, c)) input.fatal_line_error("Malformed line", native_format, name);
    if (base_ == 0) base_ = b;
    current = &terms_[{k, c}];
  }
  if (std::ferror(stream)) input.fatal_line_error("Read error", native_format, name);
  std::fclose(stream);
}

bool native_term_set::contains(uint64_t k, int64_t c, uint32_t n) const {
  const auto found = terms_.find({k, c});
  return found != terms_.end() && std::binary_search(found->second.begin(), found->second.end(), n);
}

bool native_term_set::has_sequence(uint64_t k, int64_t c) const { return terms_.count({k, c}) != 0; }

uint64_t native_term_set::term_count() const {
  uint64_t count = 0;
  for (const auto& entry : terms_) count += entry.second.size();
  return count;
}
