// The walk over the numbers a prime filter admits.
//
// Each form of the filter enumerates its admitted numbers directly, so the
// walk's work follows the numbers admitted rather than the stretch of the
// range they are spread over: without a filter, the odd numbers; with a bit
// mask m, the odd numbers 2u + 1 with u AND (m >> 1) = 0 (none when m is
// odd), u stepping from one such value to the next; with a modulus M, the
// set residues of the filter's bit array, found by scanning its words. The
// work is charged as it is done (a number's trial divisions, a
// Miller-Rabin test, a word scanned) against the budget, and the walk ends
// when it is spent; no number above end is formed or examined.
#include "sieve/sample_primes.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "sieve/miller_rabin.hpp"
#include "tuning.hpp"

namespace {

// Whether p is prime, the budget charged for the trial divisions and for
// each Miller-Rabin round.
bool is_prime(uint64_t p, double& budget) {
  budget -= tuning::sample_number_ns;
  for (uint64_t d : {3u, 5u, 7u, 11u, 13u, 17u, 19u, 23u, 29u, 31u, 37u, 41u, 43u, 47u})
    if (p % d == 0) return p == d;
  if (p < 53 * 53) return true;
  uint32_t rounds = 0;
  const bool prime = miller_rabin_test(p, rounds);
  budget -= tuning::sample_test_ns * rounds;
  return prime;
}

// The admitted odd numbers of one filter from start to end, in increasing
// order.
class admitted_numbers {
 public:
  admitted_numbers(const prime_filter& filter, uint64_t start, uint64_t end, double& budget)
      : filter_(filter), end_(end), next_(start), covered_(start - 1) {
    const uint32_t modulus = filter.filter_modulus;
    if (modulus != 0 && !filter.filter_residues.empty() && end - start >= modulus - 1) list_residues(budget);
  }

  // The next admitted odd number, or 0 once none is left up to end or the
  // budget has run out.
  uint64_t next(double& budget) {
    while (!done_ && budget > 0) {
      const uint64_t y = filter_.filter_modulus == 0       ? next_odd()
                         : filter_.filter_residues.empty() ? next_by_mask()
                         : residues_listed_                ? next_listed()
                                                           : next_scanned(budget);
      if (y == 0) return 0;
      covered_ = y;
      done_ = y == end_;
      next_ = y + 1;  // unread when done
      if (y & 1) return y;
      budget -= tuning::sample_number_ns;
    }
    return 0;
  }

  // Every number from start to covered has been looked at, none beyond.
  uint64_t covered() const { return covered_; }

 private:
  // The walk reaches end with no admitted number left.
  uint64_t none_left() {
    covered_ = end_;
    done_ = true;
    return 0;
  }

  uint64_t next_odd() {
    const uint64_t y = next_ | 1;
    return y <= end_ ? y : none_left();
  }

  // y = 2u + 1 with u AND (m >> 1) = 0: each round clears the highest
  // masked bit of u by moving u on to the next multiple of the power of
  // two above that bit.
  uint64_t next_by_mask() {
    const uint64_t mask = filter_.filter_modulus;
    if (mask & 1) return none_left();  // only even numbers pass
    const uint64_t half_mask = mask >> 1;
    const uint64_t last_u = (end_ - 1) / 2;
    uint64_t u = next_ / 2;
    while (u <= last_u && (u & half_mask) != 0) {
      const uint64_t low = (uint64_t{2} << (63 - std::countl_zero(u & half_mask))) - 1;
      u = (u | low) + 1;  // u < 2^63 and low < 2^32: no wrap
    }
    return u <= last_u ? 2 * u + 1 : none_left();
  }

  // The set residues in a list, when they are few: the walk then costs the
  // same whatever the modulus. Many residues are dense enough to scan for.
  void list_residues(double& budget) {
    const uint32_t* words = filter_.filter_residues.data();
    const uint32_t count = (filter_.filter_modulus + 31) / 32;
    budget -= tuning::sample_word_ns * count;
    if (budget <= 0) return;
    for (uint32_t w = 0; w < count; ++w)
      for (uint32_t bits = words[w]; bits != 0; bits &= bits - 1) {
        const uint32_t r = 32 * w + static_cast<uint32_t>(std::countr_zero(bits));
        if (r >= filter_.filter_modulus) break;
        if (residues_.size() == tuning::sample_residues_listed) {
          std::vector<uint32_t>().swap(residues_);
          return;
        }
        residues_.push_back(r);
      }
    residues_listed_ = true;
  }

  uint64_t next_listed() {
    if (residues_.empty()) return none_left();
    const uint32_t modulus = filter_.filter_modulus;
    const uint32_t r = static_cast<uint32_t>(next_ % modulus);
    const auto at = std::lower_bound(residues_.begin(), residues_.end(), r);
    // The distance to the next set residue, in this period or the next.
    const uint64_t gap = at != residues_.end() ? uint64_t{*at} - r : uint64_t{modulus} - r + residues_.front();
    return gap <= end_ - next_ ? next_ + gap : none_left();
  }

  // The first set residue of [r, stop) (stop <= M), or where the scan
  // ended without one: stop, or short of it where the budget ran out.
  struct scan_result {
    uint32_t index;
    bool found;
  };
  scan_result scan(uint32_t r, uint32_t stop, double& budget) const {
    const uint32_t* words = filter_.filter_residues.data();
    const uint32_t first_word = r >> 5, last_word = (stop - 1) >> 5;
    uint32_t w = first_word;
    uint32_t bits = words[w] & (~0u << (r & 31));
    scan_result result{stop, false};
    for (;; bits = words[++w]) {
      if (bits != 0) {
        const uint32_t i = 32 * w + static_cast<uint32_t>(std::countr_zero(bits));
        if (i < stop) result = {i, true};
        break;
      }
      if (w == last_word) break;
      // The budget is read every 4096 words.
      if ((w - first_word) % 4096 == 4095 && budget - tuning::sample_word_ns * (w - first_word) <= 0) {
        result = {32 * (w + 1), false};  // below stop
        break;
      }
    }
    budget -= tuning::sample_word_ns * (w - first_word + 1);
    return result;
  }

  uint64_t next_scanned(double& budget) {
    const uint32_t modulus = filter_.filter_modulus;
    for (;;) {
      // Residues r .. stop - 1 stand for the numbers from next_ to the end
      // of its period or to end, whichever comes first.
      const uint32_t r = static_cast<uint32_t>(next_ % modulus);
      const uint64_t room = end_ - next_;
      const bool end_here = room < modulus - r;
      const uint32_t stop = end_here ? static_cast<uint32_t>(r + room + 1) : modulus;
      const scan_result found = scan(r, stop, budget);
      if (found.found) return next_ + (found.index - r);
      if (found.index < stop) {
        // Out of budget: the numbers before the residue the scan reached
        // have been looked at.
        covered_ = next_ + (found.index - r) - 1;
        next_ = covered_ + 1;
        return 0;
      }
      if (end_here) return none_left();
      next_ += modulus - r;  // at most end, as room >= modulus - r
      covered_ = next_ - 1;
      if (budget <= 0) return 0;
    }
  }

  const prime_filter& filter_;
  const uint64_t end_;
  uint64_t next_;     // the first number not looked at
  uint64_t covered_;  // the last one looked at
  bool done_ = false;
  bool residues_listed_ = false;
  std::vector<uint32_t> residues_;
};

}  // namespace

sampled_primes sample_primes(const prime_filter& filter, uint64_t start, uint64_t end, uint32_t count,
                             double budget_ns) {
  sampled_primes s;
  double budget = budget_ns;
  admitted_numbers admitted(filter, start, end, budget);
  while (s.primes.size() < count) {
    const uint64_t y = admitted.next(budget);
    if (y == 0) break;
    if (is_prime(y, budget)) s.primes.push_back(y);
  }
  s.covered = admitted.covered();
  s.range_done = s.covered == end;
  const double found = static_cast<double>(s.primes.size());
  if (s.range_done || found == 0)
    s.range_primes = found;
  else
    s.range_primes = found * (static_cast<double>(end - start) + 1) / (static_cast<double>(s.covered - start) + 1);
  return s;
}
