// The choice of the subsequence base b^Q and the split of the terms into
// subsequences n = Q*m + d.
//
// Every candidate Q divides L (--limit-base), so the residue of n modulo Q
// follows from its residue modulo L: one pass over a sequence's terms
// collects its distinct residues modulo L, and each candidate then counts
// how many distinct residues modulo Q those give, which is the number of
// subsequences that sequence would need. The cost estimate weighs the baby
// steps (shared by all subsequences), the giant steps (per subsequence) and
// a per-subsequence and per-Q overhead; Q = 1 comes last among equal scores
// so that the split is taken whenever it is no dearer.
//
// The residue flags are cleared through the list of residues that were set,
// so a pass costs the number of terms plus the number of distinct residues,
// not L or Q per sequence.
#include "sequences/subsequence_split.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "arith/arith32.hpp"
#include "messages/messages.hpp"

namespace {

struct base_candidate {
  uint32_t q = 0;
  uint32_t count = 0;  // subsequences this Q needs over all sequences
  uint32_t score = 0;
};

struct prime_power {
  uint32_t prime;
  uint32_t exponent;
};

// Trial division by 2 and the odd numbers; a cofactor left when the trial
// divisor passes its square root is a prime, the largest factor.
std::vector<prime_power> factor(uint32_t L) {
  std::vector<prime_power> factors;
  uint32_t rest = L;
  for (uint32_t t = 2; rest > 1; t = (t == 2) ? 3 : t + 2) {
    if (static_cast<uint64_t>(t) * t > rest) {
      factors.push_back({rest, 1});
      break;
    }
    if (rest % t != 0) continue;
    prime_power pp{t, 0};
    while (rest % t == 0) {
      rest /= t;
      ++pp.exponent;
    }
    factors.push_back(pp);
  }
  return factors;
}

// Calls each(n) for every term of sequence i (from the n lists) or of the
// current subsequence i (re-split), in increasing n.
template <typename Each>
void for_each_term(const sequence_tables& tables, uint32_t nmax, bool from_lists, uint32_t i, Each&& each) {
  if (from_lists) {
    for (uint32_t n : tables.sequence_table[i].n_list) each(n);
    return;
  }
  for (uint32_t n = tables.first_term_n(i); n <= nmax; n = tables.next_term_n(i, n)) each(n);
}

// Distinct residues modulo `modulus` of one sequence's terms, with flags
// that are left clear after each use.
class residue_set {
 public:
  explicit residue_set(uint32_t modulus) : flags_(modulus, 0) {}
  void add(uint32_t r) {
    if (flags_[r]) return;
    flags_[r] = 1;
    members_.push_back(r);
  }
  const std::vector<uint32_t>& members() const { return members_; }
  void clear() {
    for (uint32_t r : members_) flags_[r] = 0;
    members_.clear();
  }

 private:
  std::vector<uint8_t> flags_;
  std::vector<uint32_t> members_;
};

// Number of distinct r mod q over the residues of `residues` (each below a
// multiple of q); `scratch` holds q flags, all clear before and after.
uint32_t count_residues(const std::vector<uint32_t>& residues, uint32_t q, std::vector<uint8_t>& scratch) {
  uint32_t distinct = 0;
  for (uint32_t r : residues) {
    uint8_t& flag = scratch[r % q];
    if (!flag) {
      flag = 1;
      ++distinct;
    }
  }
  for (uint32_t r : residues) scratch[r % q] = 0;
  return distinct;
}

uint32_t score_candidate(const sieve_options& options, uint32_t q, uint32_t count) {
  const uint32_t M = options.nmax / q + 1 - options.nmin / q;
  // With no subsequence at all the quotient is infinite; s never exceeds M
  // otherwise, so bounding it by M changes nothing else.
  double root = count == 0 ? static_cast<double>(M) : std::sqrt(static_cast<double>(M) / count);
  root = std::max(std::min(root, static_cast<double>(M)), 1.0);
  const uint32_t s = static_cast<uint32_t>(root);
  const double baby = std::min(std::ceil(static_cast<double>(M) / s), static_cast<double>(M));
  const uint32_t giant = (s - 1) * count;
  const double score = baby + 1.4 * count + 0.7 * q + giant;
  // Saturate rather than wrap: a wrapped score would make the dearest
  // candidate look cheapest.
  return score >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(score);
}

}  // namespace

uint32_t for_each_divisor(uint32_t L,
                          const std::function<void(uint32_t j, uint32_t divisor, uint32_t L)>* visit) {
  const std::vector<prime_power> factors = factor(L);
  uint32_t divisors = 1;
  for (const prime_power& pp : factors) divisors *= pp.exponent + 1;
  if (visit == nullptr) return divisors;

  // A mixed-radix counter over the exponents, first prime fastest, advanced
  // before each visit: the first visit sees the first prime, the last one
  // the counter wrapped back to zero, the divisor 1.
  std::vector<uint32_t> digits(factors.size(), 0);
  for (uint32_t j = 0; j < divisors; ++j) {
    for (size_t f = 0; f < factors.size(); ++f) {
      if (++digits[f] <= factors[f].exponent) break;
      digits[f] = 0;
    }
    uint32_t divisor = 1;
    for (size_t f = 0; f < factors.size(); ++f) divisor *= ipow32(factors[f].prime, digits[f]);
    (*visit)(j, divisor, L);
  }
  return divisors;
}

uint32_t choose_subsequence_base(const sequence_tables& tables, const sieve_options& options, uint32_t L,
                                 bool from_lists, uint32_t& count, bool forced) {
  if (L == 0) L = 1;  // the command line stores a given 0 as 1
  std::vector<base_candidate> candidates;
  if (forced) {
    candidates.push_back({L, 0, 0});
  } else {
    candidates.resize(for_each_divisor(L, nullptr));
    const std::function<void(uint32_t, uint32_t, uint32_t)> record = [&](uint32_t j, uint32_t q, uint32_t) {
      candidates[j].q = q;
    };
    for_each_divisor(L, &record);
  }

  const uint32_t largest_q = std::max_element(candidates.begin(), candidates.end(),
                                              [](const base_candidate& a, const base_candidate& b) {
                                                return a.q < b.q;
                                              })->q;
  residue_set residues(L);
  std::vector<uint8_t> scratch(largest_q, 0);
  const uint32_t sources = from_lists ? tables.sequence_count() : tables.subsequence_count();
  for (uint32_t i = 0; i < sources; ++i) {
    for_each_term(tables, options.nmax, from_lists, i, [&](uint32_t n) { residues.add(n % L); });
    for (base_candidate& candidate : candidates)
      candidate.count += count_residues(residues.members(), candidate.q, scratch);
    residues.clear();
  }

  const base_candidate* best = nullptr;
  for (base_candidate& candidate : candidates) {
    candidate.score = score_candidate(options, candidate.q, candidate.count);
    if (best == nullptr || candidate.score < best->score) best = &candidate;
  }
  count = best->count;
  return best->q;
}

namespace {

// The split of the terms of each source (a sequence's n list, or a current
// subsequence) into the new subsequences n = Q*m + d, one source at a time.
// Per residue d of n mod Q it keeps the smallest n, the gcd of the
// differences from it and the index of the new subsequence; residues are
// reset through the list of those used, so a source costs its terms, not Q.
class term_splitter {
 public:
  // Subsequences of m_lo <= m <= m_hi; made is how many the split makes.
  term_splitter(const sequence_tables& tables, uint32_t nmax, bool from_lists, uint32_t q, uint32_t m_lo,
                uint32_t m_hi, uint32_t made)
      : tables_(tables), nmax_(nmax), from_lists_(from_lists), q_(q), m_lo_(m_lo), bits_(m_hi + 1 - m_lo),
        first_n_(q, no_index), gcd_of_(q, 0), index_of_(q, no_index) {
    table_.reserve(made);
  }

  // The new subsequences of source i, in increasing d, with their terms.
  void split(uint32_t i) {
    collect_residues(i);
    add_subsequences(from_lists_ ? i : tables_.subsequence_table[i].seq);
    mark_terms(i);
    reset_residues();
  }

  std::vector<subsequence> take_table() { return std::move(table_); }

 private:
  void collect_residues(uint32_t i) {
    for_each_term(tables_, nmax_, from_lists_, i, [&](uint32_t n) {
      const uint32_t r = n % q_;
      if (first_n_[r] == no_index) {
        first_n_[r] = n;
        used_.push_back(r);
      }
      gcd_of_[r] = gcd_u32(gcd_of_[r], n - first_n_[r]);
    });
    std::sort(used_.begin(), used_.end());
  }

  void add_subsequences(uint32_t seq) {
    for (uint32_t r : used_) {
      subsequence sub;
      sub.seq = seq;
      sub.d = r;
      sub.filter_code = 0;
      sub.m_bits = bit_array_new(bits_);
      sub.m_count = 0;
      sub.n_modulus = gcd_of_[r] == 0 ? 1 : gcd_of_[r];
      sub.n_residue = first_n_[r] % sub.n_modulus;
      index_of_[r] = static_cast<uint32_t>(table_.size());
      table_.push_back(std::move(sub));
    }
  }

  void mark_terms(uint32_t i) {
    for_each_term(tables_, nmax_, from_lists_, i, [&](uint32_t n) {
      subsequence& sub = table_[index_of_[n % q_]];
      sub.m_bits.set(n / q_ - m_lo_);
      ++sub.m_count;
    });
  }

  void reset_residues() {
    for (uint32_t r : used_) {
      first_n_[r] = no_index;
      gcd_of_[r] = 0;
      index_of_[r] = no_index;
    }
    used_.clear();
  }

  const sequence_tables& tables_;
  const uint32_t nmax_;
  const bool from_lists_;
  const uint32_t q_;
  const uint32_t m_lo_;
  const uint32_t bits_;
  std::vector<uint32_t> first_n_, gcd_of_, index_of_, used_;
  std::vector<subsequence> table_;
};

}  // namespace

uint32_t make_subsequences(sequence_tables& tables, const sieve_options& options, const console& out,
                           bool from_lists) {
  const bool forced = options.force_base != 0;
  const uint32_t L = forced ? options.force_base : options.limit_base;
  uint32_t new_count = 0;
  const uint32_t q = choose_subsequence_base(tables, options, L, from_lists, new_count, forced);
  if (!from_lists && q == 1) return tables.terms_remaining;

  const uint32_t m_lo = options.nmin / q;
  const uint32_t m_hi = options.nmax / q;
  term_splitter splitter(tables, options.nmax, from_lists, q, m_lo, m_hi, new_count);
  const uint32_t sources = from_lists ? tables.sequence_count() : tables.subsequence_count();
  for (uint32_t i = 0; i < sources; ++i) {
    splitter.split(i);
    // The source's terms are now in the new table.
    if (from_lists) {
      std::vector<uint32_t>().swap(tables.sequence_table[i].n_list);
      tables.sequence_table[i].state = SEQ_SPLIT;
    } else {
      tables.subsequence_table[i].m_bits = bit_array();
    }
  }
  std::vector<subsequence> table = splitter.take_table();

  const uint32_t made = static_cast<uint32_t>(table.size());
  if (q > 1)
    out.info("Split %u base %u sequence%s into %u base %u^%u subsequence%s.", tables.sequence_count(), tables.base_b,
               tables.sequence_count() == 1 ? "" : "s", made, tables.base_b, q, made == 1 ? "" : "s");

  // The old terms were read with the old Q and range; only now do they change.
  tables.subseq_q = q;
  tables.m_min = m_lo;
  tables.m_max = m_hi;
  tables.subsequence_table = std::move(table);

  uint32_t terms = 0;
  for (const subsequence& sub : tables.subsequence_table) terms += sub.m_count;
  return terms;
}
