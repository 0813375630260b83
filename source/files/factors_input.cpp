// Factors files as input.
//
// The lines are read as the program writes them, "p | k*b^n+c" with single
// blanks around the bar and no sign but that of c; white space may end the
// line. Each line is verified when read, with the exact checks of
// arith/factor_verification, so a false line is refused at the place it is
// read whatever happens later. A line that ends the file without a newline
// was cut short (a run killed during a write that a full disk made short, or
// a file copied while a run appended to it); the part that is there may
// even parse, as a different term, so it is never taken as a factor.
//
// Applying: the lines are grouped by the subsequence that holds their term,
// so each removal is a bit test and clear; the subsequences and sequences
// they empty go through remove_empty_subsequences, which logs each sequence
// it drops, as a run does.
#include "files/factors_input.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "arith/factor_verification.hpp"
#include "files/file_context.hpp"
#include "files/file_io.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"
#include "sequences/table_removals.hpp"

namespace {

// Decimal digits into value; false when there are none or they exceed limit.
bool digits(const char*& text, uint64_t limit, uint64_t& value) {
  const char* p = text;
  value = 0;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  text = p;
  return true;
}

bool is_white(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

[[noreturn]] void line_refused(const std::string& path, int32_t line, const std::string& reason) {
  fatal_error("Line %d of factors file `%s': %s.", line, path.c_str(), reason.c_str());
}

std::string term_text(const sequence_list& names, const factor_line& f) { return names.term_name(f.k, f.b, f.n, f.c); }

void verify(const sequence_list& names, const factor_line& f, const char* path, int32_t line) {
  const std::string p = std::to_string(f.p);
  if (!factor_verification::is_prime(f.p)) line_refused(path, line, p + " is not prime");
  if (f.b < 2) line_refused(path, line, "invalid base " + std::to_string(f.b));
  if (!factor_verification::divides(f.k, f.b, f.n, f.c, f.p))
    line_refused(path, line, p + " does not divide " + term_text(names, f));
  if (factor_verification::term_equals(f.k, f.b, f.n, f.c, f.p))
    line_refused(path, line, term_text(names, f) + " is the prime " + p + " itself, not a factor of it");
}

// Index of sequence (k, c) in the ordered table, or no_index.
uint32_t find_sequence(const std::vector<candidate_sequence>& sequence_table, uint64_t k, int64_t c) {
  const auto below = [k, c](const candidate_sequence& r) { return r.k < k || (r.k == k && r.c < c); };
  const auto at = std::partition_point(sequence_table.begin(), sequence_table.end(), below);
  if (at == sequence_table.end() || at->k != k || at->c != c) return no_index;
  return static_cast<uint32_t>(at - sequence_table.begin());
}

}  // namespace

bool parse_factor_line(const char* text, factor_line& line) {
  const char* p = text;
  factor_line f;
  uint64_t value = 0;
  if (!digits(p, UINT64_MAX, f.p) || std::strncmp(p, " | ", 3) != 0) return false;
  p += 3;
  const char* term = p;
  if (!digits(p, UINT64_MAX, value)) return false;
  if (*p == '*') {
    f.k = value;
    ++p;
    if (!digits(p, UINT32_MAX, value)) return false;
  } else {
    f.k = 1;
    p = term;
    if (!digits(p, UINT32_MAX, value)) return false;
  }
  f.b = static_cast<uint32_t>(value);
  if (*p++ != '^' || !digits(p, 0xFFFFFFFEu, value)) return false;
  f.n = static_cast<uint32_t>(value);
  const char sign = *p++;
  if (sign != '+' && sign != '-') return false;
  if (!digits(p, sign == '-' ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX, value)) return false;
  f.c = static_cast<int64_t>(sign == '-' ? 0 - value : value);
  while (is_white(*p)) ++p;
  if (*p != '\0') return false;
  line = f;
  return true;
}

void read_factors_stream(const file_context& files, std::FILE* stream, const char* path, partial_last_line partial) {
  input_state& input = files.input;
  pending_factors& pending = files.factor_lines;
  const uint32_t file = static_cast<uint32_t>(pending.paths.size());
  pending.paths.emplace_back(path);
  uint32_t count = 0;
  while (const char* text = input.read_content_line(stream)) {
    const bool ended = std::strchr(text, '\n') != nullptr;
    if (!ended && !input.content_line_unreadable() && std::feof(stream)) {
      if (partial == partial_last_line::PARTIAL_FATAL)
        line_refused(path, input.input_line_number, "the last line is incomplete (no newline)");
      files.out.warning("Line %d of factors file `%s' is incomplete (no newline); skipped.", input.input_line_number,
                        path);
      break;
    }
    factor_line f;
    if (input.content_line_unreadable() || !parse_factor_line(text, f))
      line_refused(path, input.input_line_number, "malformed line");
    verify(files.sequences, f, path, input.input_line_number);
    pending.lines.push_back({f, file, input.input_line_number});
    count_record(count, path);
  }
  if (std::ferror(stream)) line_refused(path, input.input_line_number, "read error");
  std::fclose(stream);
  files.out.info("Read %u factor%s from factors file `%s'.", count, count == 1 ? "" : "s", path);
}

void read_factors_file(const file_context& files, const std::string& path, partial_last_line partial) {
  files.input.forget_pushed_back_line();
  std::FILE* stream = open_file_or_report(path.c_str(), "r", files.input.input_line_number, nullptr);
  read_factors_stream(files, stream, path.c_str(), partial);
}

factors_applied apply_factor_lines(sequence_tables& tables, pending_factors& pending, const console& out,
                                   const absent_term_rule& rule, bool& all_eliminated) {
  factors_applied tally;
  all_eliminated = false;
  const std::vector<candidate_sequence>& sequence_table = tables.sequence_table;
  std::vector<subsequence>& subsequence_table = tables.subsequence_table;
  const uint32_t sequence_count = tables.sequence_count();
  const uint32_t subsequence_count = tables.subsequence_count();
  const uint32_t base_b = tables.base_b;
  const uint32_t subseq_q = tables.subseq_q;
  const uint32_t m_min = tables.m_min;
  const uint32_t m_max = tables.m_max;
  // The subsequences of one sequence are adjacent and ordered by d.
  std::vector<uint32_t> first_sub(sequence_count + 1, subsequence_count);
  for (uint32_t i = subsequence_count; i-- > 0;) first_sub[subsequence_table[i].seq] = i;
  for (uint32_t s = sequence_count; s-- > 0;)
    if (first_sub[s] == subsequence_count) first_sub[s] = first_sub[s + 1];  // none: an empty range

  for (const pending_factors::line& entry : pending.lines) {
    const factor_line& f = entry.factor;
    const std::string& path = pending.paths[entry.file];
    ++tally.lines;
    if (f.b != base_b)
      line_refused(path, entry.line_number, "base " + std::to_string(f.b) + " is not the sieve's base " + std::to_string(base_b));
    const uint32_t seq = find_sequence(sequence_table, f.k, f.c);
    bool present = false;
    if (seq != no_index) {
      const auto begin = subsequence_table.begin() + first_sub[seq];
      const auto end = subsequence_table.begin() + first_sub[seq + 1];
      const uint32_t d = f.n % subseq_q;
      const uint32_t m = f.n / subseq_q;
      const auto sub = std::partition_point(begin, end, [d](const subsequence& s) { return s.d < d; });
      if (sub != end && sub->d == d && m >= m_min && m <= m_max && sub->m_bits.test(m - m_min)) {
        sub->m_bits.clear(m - m_min);
        --sub->m_count;
        --tables.terms_remaining;
        ++tally.removed;
        present = true;
      }
    }
    if (present) continue;
    const bool accepted = rule.known ? rule.known(f.k, f.c, f.n) : (seq != no_index && !rule.refuse_absent_terms);
    if (!accepted) {
      if (seq == no_index && !(rule.known_sequence && rule.known_sequence(f.k, f.c)))
        line_refused(path, entry.line_number,
                     "the sequence " + std::string(tables.sequence_text(f.k, f.b, f.c)) + " is not in the sieve");
      line_refused(path, entry.line_number, "the term " + term_text(tables, f) + " is not in the sieve");
    }
    ++tally.absent;
  }
  pending.clear();
  if (tally.removed != 0) all_eliminated = !remove_empty_subsequences(tables, out);
  return tally;
}
