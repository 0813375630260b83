// The sequence table, names, and the removal of sequences whose terms are
// all gone.
#include "sequences/sequence_table.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "messages/messages.hpp"
#include "tuning.hpp"

uint32_t sequence_list::parse_sequence(const char* text, const char* source) {
  notation_reading reading;
  return parse_sequence(text, source, reading);
}

uint32_t sequence_list::parse_sequence(const char* text, const char* source, notation_reading& reading,
                                       trailing_comment comment) {
  reading = read_notation(text, comment);
  if (!reading.whole()) return no_index;
  check_base(reading.b, source);
  return add_sequence(reading.k, reading.c);
}

void sequence_list::check_base(uint32_t b, const char* source) {
  if (b < 2) fatal_error("Invalid base %u in `%s'.", b, source);
  if (base_b == 0) {
    base_b = b;
    base_source = source;
  } else if (b != base_b) {
    fatal_error("Base %u in `%s' does not match base %u from `%s'.", b, source, base_b, base_source);
  }
}

uint32_t sequence_list::add_sequence(uint64_t k, int64_t c) {
  const uint32_t count = sequence_count();
  const auto below = [k, c](const candidate_sequence& record) {
    return record.k < k || (record.k == k && record.c < c);
  };
  // Every record before one not beyond (k, c) lies below it, so the search
  // may start at the hint; input files list their sequences in ascending
  // order, which leaves one record to look at.
  uint32_t start = 0;
  if (sequence_hint < count) {
    const candidate_sequence& hinted = sequence_table[sequence_hint];
    if (hinted.k < k || (hinted.k == k && hinted.c <= c)) start = sequence_hint;
  }
  const auto position = std::partition_point(sequence_table.begin() + start, sequence_table.end(), below);
  const uint32_t i = static_cast<uint32_t>(position - sequence_table.begin());
  if (i < count && sequence_table[i].k == k && sequence_table[i].c == c) return i;
  if (count == no_index) fatal_error("Too many candidate sequences: the limit is %u.", no_index - 1);
  // Doubling keeps the copies of a large table to a constant number per
  // record.
  if (sequence_table.size() == sequence_table.capacity())
    sequence_table.reserve(std::max<size_t>(tuning::sequence_growth, 2 * sequence_table.capacity()));
  candidate_sequence record;
  record.k = k;
  record.c = c;
  record.state = SEQ_NEW;
  sequence_table.insert(sequence_table.begin() + i, std::move(record));
  sequence_hint = i;
  return i;
}

void sequence_list::add_sequences(const std::vector<sequence_key>& keys) {
  const auto before = [](const sequence_key& a, const sequence_key& b) {
    return a.k < b.k || (a.k == b.k && a.c < b.c);
  };
  // Each distinct pair once, at its first place in keys: the last of those
  // places among the new pairs is the insertion that sets the hint.
  std::vector<uint32_t> order(keys.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return before(keys[a], keys[b]); });
  order.erase(std::unique(order.begin(), order.end(),
                          [&](uint32_t a, uint32_t b) { return !before(keys[a], keys[b]); }),
              order.end());

  // Merge the new pairs into the table; both are in (k, c) order.
  std::vector<candidate_sequence> merged;
  size_t added = 0;
  uint32_t last_place = 0;
  sequence_key last_key{};
  const size_t count = sequence_table.size();
  size_t t = 0;
  for (uint32_t place : order) {
    const sequence_key& key = keys[place];
    while (t < count && before({sequence_table[t].k, sequence_table[t].c}, key)) ++t;
    if (t < count && sequence_table[t].k == key.k && sequence_table[t].c == key.c) continue;
    ++added;
    if (added == 1 || place > last_place) {
      last_place = place;
      last_key = key;
    }
  }
  if (added == 0) return;
  if (count + added > no_index) fatal_error("Too many candidate sequences: the limit is %u.", no_index - 1);
  merged.reserve(count + added);
  t = 0;
  for (uint32_t place : order) {
    const sequence_key& key = keys[place];
    while (t < count && before({sequence_table[t].k, sequence_table[t].c}, key))
      merged.push_back(std::move(sequence_table[t++]));
    if (t < count && sequence_table[t].k == key.k && sequence_table[t].c == key.c) continue;
    candidate_sequence record;
    record.k = key.k;
    record.c = key.c;
    record.state = SEQ_NEW;
    if (key.k == last_key.k && key.c == last_key.c) sequence_hint = static_cast<uint32_t>(merged.size());
    merged.push_back(std::move(record));
  }
  while (t < count) merged.push_back(std::move(sequence_table[t++]));
  sequence_table = std::move(merged);
}

// The messages keep their one line; where the term was read is a second.
void sequence_list::add_term(uint32_t index, uint32_t n, const char* path, int32_t line) {
  candidate_sequence& record = sequence_table[index];
  if (!record.n_list.empty() && record.n_list.back() >= n) {
    char message[longest_name_length + 64];
    std::snprintf(message, sizeof message,
                  record.n_list.back() == n ? "Duplicate term %s in input file."
                                            : "Smaller term %s follows larger term in input file.",
                  term_name(record.k, base_b, n, record.c));
    if (path == nullptr) fatal_error("%s", message);
    const std::string detail = "The term is on line " + std::to_string(line) + " of `" + path + "'.";
    fatal_error_detail(detail.c_str(), "%s", message);
  }
  // 0xFFFFFFFF means "no n" everywhere; a term there could never be written
  // back, so it is refused rather than lost.
  if (n == no_index)
    fatal_error("Term %s in input file is beyond the largest n, %u.", term_name(record.k, base_b, n, record.c),
                no_index - 1);
  if (record.n_list.size() == record.n_list.capacity()) {
    record.n_list.reserve(record.n_list.capacity() + tuning::n_list_growth);
    record.state = SEQ_LISTED;
  }
  record.n_list.push_back(n);
}

const char* sequence_list::term_name(uint64_t k, uint32_t b, uint32_t n, int64_t c) const {
  if (k == 1)
    std::snprintf(name_buffer, sizeof name_buffer, "%u^%u%+" PRId64, b, n, c);
  else
    std::snprintf(name_buffer, sizeof name_buffer, "%" PRIu64 "*%u^%u%+" PRId64, k, b, n, c);
  return name_buffer;
}

const char* sequence_list::sequence_text(uint64_t k, uint32_t b, int64_t c) const {
  if (k == 1)
    std::snprintf(name_buffer, sizeof name_buffer, "%u^n%+" PRId64, b, c);
  else
    std::snprintf(name_buffer, sizeof name_buffer, "%" PRIu64 "*%u^n%+" PRId64, k, b, c);
  return name_buffer;
}

const char* sequence_list::sequence_name(uint32_t index) const {
  const candidate_sequence& record = sequence_table[index];
  return sequence_text(record.k, base_b, record.c);
}

bool sequence_list::remove_empty_sequences(const console& out) {
  const uint32_t count = sequence_count();
  uint32_t j = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (sequence_table[i].state == SEQ_ELIMINATED) {
      out.log_event("removed candidate sequence %s from the sieve", sequence_name(i));
      continue;
    }
    if (j < i) sequence_table[j] = std::move(sequence_table[i]);
    ++j;
  }
  sequence_table.erase(sequence_table.begin() + j, sequence_table.end());
  if (sequence_hint != no_index && sequence_hint >= j) sequence_hint = no_index;
  return j != 0;
}
