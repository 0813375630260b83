// The remaining terms of consecutive subsequences merged into one stream of
// increasing n. Each subsequence is already increasing, so a min-heap of
// their next n (ties broken by the lower subsequence index) yields the same
// order as choosing the smallest head by a scan, at a cost per term of the
// logarithm of the number of subsequences rather than their number; the
// writers of files sorted by n merge every subsequence of the sieve.
#include "sequences/terms_by_n.hpp"

#include <algorithm>
#include <queue>
#include <vector>


namespace {

struct head {
  uint32_t n;
  uint32_t sub;
  bool operator>(const head& other) const { return n != other.n ? n > other.n : sub > other.sub; }
};

void visit_term(const sequence_tables& tables, uint32_t sub, uint32_t n, const term_visit& visit) {
  const candidate_sequence& record = tables.sequence_table[tables.subsequence_table[sub].seq];
  visit(record.k, record.c, n);
}

}  // namespace

uint32_t merge_terms_by_n(const sequence_tables& tables, uint32_t nmax, uint32_t first, uint32_t count,
                          const term_visit& visit) {
  const uint32_t total = tables.subsequence_count();
  if (first >= total) return 0;
  count = std::min(count, total - first);
  uint32_t visited = 0;

  if (count == 1) {
    for (uint32_t n = tables.first_term_n(first); n <= nmax; n = tables.next_term_n(first, n)) {
      visit_term(tables, first, n, visit);
      ++visited;
    }
    return visited;
  }

  // Heads beyond nmax (0xFFFFFFFF for an exhausted subsequence among them)
  // would never be chosen, so they never enter the heap.
  std::vector<head> storage;
  storage.reserve(count);
  std::priority_queue<head, std::vector<head>, std::greater<head>> heads(std::greater<head>(), std::move(storage));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = tables.first_term_n(first + i);
    if (n <= nmax) heads.push({n, first + i});
  }
  while (!heads.empty()) {
    const head chosen = heads.top();
    heads.pop();
    visit_term(tables, chosen.sub, chosen.n, visit);
    ++visited;
    const uint32_t n = tables.next_term_n(chosen.sub, chosen.n);
    if (n <= nmax) heads.push({n, chosen.sub});
  }
  return visited;
}

uint32_t for_each_sequence_term_by_n(const sequence_tables& tables, uint32_t nmax, uint32_t seq,
                                     const term_visit& visit) {
  const std::vector<subsequence>& subsequence_table = tables.subsequence_table;
  const auto by_seq = [](const subsequence& sub, uint32_t s) { return sub.seq < s; };
  const auto begin = std::lower_bound(subsequence_table.begin(), subsequence_table.end(), seq, by_seq);
  auto end = begin;
  while (end != subsequence_table.end() && end->seq == seq) ++end;
  if (begin == end) return 0;
  return merge_terms_by_n(tables, nmax, static_cast<uint32_t>(begin - subsequence_table.begin()),
                          static_cast<uint32_t>(end - begin), visit);
}

uint32_t for_each_term_by_n(const sequence_tables& tables, uint32_t nmax, const term_visit& visit) {
  return merge_terms_by_n(tables, nmax, 0, tables.subsequence_count(), visit);
}
