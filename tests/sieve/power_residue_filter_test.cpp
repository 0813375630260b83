// The power-residue filter against brute force with exact 128-bit powers:
// a skipped subsequence has no m with G^m = t, every solution found of a
// kept one has m = m_residue (mod m_modulus), and the decision is the
// direct test on t itself: for each n, t^((p-1)/g) = 1 with g = n / (order
// of G^((p-1)/n)), which for G an n-th power is t^((p-1)/n) = 1. Primes
// with 3, 4, 5, 8 and 9 dividing p - 1 and without; targets made to be
// powers of G (solvable) beside random ones; k or c divisible by p. Both
// arithmetics decide: the exact one everywhere (above 2^51 alone), with
// the same decisions as the floating-point one below 2^51.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ostream>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "support/forced_kernels.hpp"
#include "arith/arith64.hpp"
#include "arith/montgomery64.hpp"
#include "sieve/power_residue_filter.hpp"
#include "sieve/step_arithmetic.hpp"
#include "support/case_names.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;
using filter = power_residue_filter;

constexpr uint64_t random_seed = 31337;

using oracle::is_prime;
using oracle::mulmod;
using oracle::powmod;

uint64_t inverse(uint64_t a, uint64_t p) { return powmod(a, p - 2, p); }

// The first primes p >= low with p = 1 (mod step) and none of the listed
// small primes r with p = 1 (mod r) (so a case can have some r not divide
// p - 1).
std::vector<uint64_t> primes_from(uint64_t low, uint64_t step, std::initializer_list<uint64_t> excluded, size_t count) {
  std::vector<uint64_t> out;
  for (uint64_t p = low - low % step + 1; out.size() < count; p += step) {
    if (p < low || !is_prime(p)) continue;
    bool skip = false;
    for (uint64_t r : excluded) skip |= (p - 1) % r == 0;
    if (!skip) out.push_back(p);
  }
  return out;
}

struct filter_case {
  const char* name;
  uint64_t low;        // primes from here
  uint64_t step;       // with p = 1 (mod step)
  std::initializer_list<uint64_t> excluded;  // and not 1 mod these
  uint32_t b, q;
  std::vector<uint32_t> orders;
  uint32_t brute_range;  // m searched: 0 .. min(p - 1, brute_range) - 1
  bool squares = false;  // random k and |c| are squares (with b = 4: no character of full order)
  uint32_t d_per_sequence = 7;  // many make the filter combine its look-ups per sequence
  uint32_t d_stride = 5;        // the d of a sequence: (i*d_stride + its index) mod Q
};

const filter_case cases[] = {
    {"small primes, 3 4 5 8 9 | p-1, Q = 12", 20000, 360, {}, 2, 12, {3, 4, 5, 8, 9}, 0},
    {"small primes, 8 | p-1, Q = 2, order 8", 30000, 8, {}, 3, 2, {8}, 0},
    {"small primes, quadratic only", 40000, 2, {}, 5, 1, {2}, 0},
    {"small primes, 3 4 5 7 9, no 3 | p-1", 50000, 4, {3}, 7, 6, {3, 4, 5, 7, 9}, 0},
    {"p = 3 mod 4, order 4 gives n = 2", 60000, 2, {4}, 2, 3, {4}, 0},
    {"primes above 10^12, 3 4 5 8 9 | p-1, Q = 60", 1000000000000ull, 360, {}, 2, 60, {3, 4, 5, 8, 9}, 30000},
    {"primes above 10^12, Q = 60, all 60 d", 1000000000000ull, 120, {}, 2, 60, {3, 4, 5, 7, 8, 9}, 30000, false, 60},
    {"primes above 10^12, Q = 5040, d spread over it", 1000000000000ull, 72, {}, 2, 5040, {3, 4, 5, 7, 8, 9}, 20000,
     false, 7, 701},
    {"primes near 2^50, any residue, Q = 12", 1125899906842597ull, 2, {}, 5, 12, {3, 4, 5, 7, 8, 9}, 20000},
    {"primes above 10^13, 5 | p-1 not 3, Q = 1", 10000000000000ull, 10, {3}, 10, 1, {5, 3, 2}, 20000},
    {"small primes, 8 | p-1, every value a square", 30000, 8, {}, 4, 1, {8}, 0, true},
    {"primes above 10^12, 16 | p-1, every value a square", 1000000000000ull, 16, {}, 4, 3, {16, 3}, 20000, true},
    {"primes above 2^51, 3 4 5 8 9 | p-1, Q = 60", 2251799813685248ull, 360, {}, 2, 60, {3, 4, 5, 8, 9}, 20000},
    {"primes above 2^61, 8 | p-1, Q = 24", 2305843009213693952ull, 24, {}, 3, 24, {3, 8}, 20000},
    {"primes above 2^61, every value a square", 2305843009213693952ull, 16, {}, 4, 3, {16, 3}, 20000, true},
};

void PrintTo(const filter_case& fc, std::ostream* os) { *os << fc.name; }

class power_residue_filter_test : public testing::TestWithParam<filter_case> {
 protected:
  void SetUp() override {
    saved_csr_ = _mm_getcsr();
    enter_truncating_mode();
  }
  void TearDown() override {
    leave_truncating_mode();
    _mm_setcsr(saved_csr_);
  }
  unsigned saved_csr_ = 0;
};

// The condition of one n = r^min(a, v), computed directly.
struct direct_component {
  uint64_t n, g;
};

std::vector<direct_component> direct_components(uint64_t p, uint64_t G, const std::vector<uint32_t>& orders) {
  // The largest power of each prime over the orders.
  std::vector<std::pair<uint64_t, uint64_t>> largest;  // r, r^a
  for (uint32_t o : orders)
    for (uint64_t r = 2; o > 1; ++r) {
      uint64_t power = 1;
      while (o % r == 0) o /= static_cast<uint32_t>(r), power *= r;
      if (power == 1) continue;
      bool found = false;
      for (auto& [lr, lp] : largest)
        if (lr == r) found = true, lp = std::max(lp, power);
      if (!found) largest.push_back({r, power});
    }
  std::vector<direct_component> out;
  for (auto [r, power] : largest) {
    uint64_t n = 1;
    while (n < power && (p - 1) % (n * r) == 0) n *= r;
    if (n == 1) continue;
    const uint64_t chi_G = powmod(G, (p - 1) / n, p);
    uint64_t order = 1;
    for (uint64_t x = chi_G; x != 1; x = mulmod(x, chi_G, p)) ++order;
    out.push_back({n, n / order});
  }
  return out;
}

TEST_P(power_residue_filter_test, decisions_match_brute_force_and_the_direct_test) {
  const filter_case& fc = GetParam();
  std::printf("random seed %llu\n", static_cast<unsigned long long>(random_seed));
  std::mt19937_64 random(random_seed);
  uint32_t skipped_total = 0, kept_total = 0, solutions_checked = 0;
  for (uint64_t p : primes_from(fc.low, fc.step, fc.excluded, 5)) {
    SCOPED_TRACE(testing::Message() << fc.name << ": p " << p);
    const uint64_t G = powmod(fc.b, fc.q, p);
    const uint64_t order_bound = fc.brute_range ? std::min<uint64_t>(p - 1, fc.brute_range) : p - 1;

    // Sequences: random small k and c of both signs, targets made powers
    // of G (c = -1, k = 1/(G^m * b^d) for a d of the sequence), a k and a
    // c that p divides.
    std::vector<filter::sequence_terms> seqs;
    for (int i = 0; i < 6; ++i) {
      const int64_t c = static_cast<int64_t>(random() % 100 + 1) * (random() % 2 ? 1 : -1);
      const uint64_t k = random() % 2000 + 1;
      seqs.push_back(fc.squares ? filter::sequence_terms{k * k, c * std::abs(c)} : filter::sequence_terms{k, c});
    }
    const uint32_t made_d = fc.q > 1 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t m = random() % order_bound;
      const uint64_t t = powmod(G, m, p);
      seqs.push_back({inverse(mulmod(t, powmod(fc.b, made_d, p), p), p), -1});
    }
    seqs.push_back({3 * p, 1});
    seqs.push_back({7, -static_cast<int64_t>(p)});
    std::vector<filter::subsequence_terms> subs;
    for (uint32_t i = 0; i < seqs.size(); ++i)
      for (uint32_t d = 0; d < std::min(fc.q, fc.d_per_sequence); ++d)
        subs.push_back({i, fc.d_per_sequence >= fc.q ? d : (d * fc.d_stride + i) % fc.q});
    for (uint32_t i = 6; i < 9; ++i) subs.push_back({i, made_d});

    filter f(fc.b, fc.q, seqs, subs, fc.orders);
    std::vector<uint8_t> keep(subs.size());
    std::vector<uint32_t> residue(subs.size());
    const montgomery_arithmetic exact{montgomery64(p)};
    const filter::decision dec = f.decide(exact, keep.data(), residue.data());
    std::vector<uint8_t> keep_only(subs.size());
    EXPECT_EQ(f.decide(exact, keep_only.data()).kept, dec.kept);
    EXPECT_EQ(keep_only, keep);
    if (p <= max_sieve_prime) {
      std::vector<uint8_t> keep_floating(subs.size());
      std::vector<uint32_t> residue_floating(subs.size());
      const filter::decision floating = f.decide(p, reciprocal64(p), arith64_path_for(test_support::test_kernels()),
                                                 keep_floating.data(), residue_floating.data());
      EXPECT_EQ(floating.kept, dec.kept);
      EXPECT_EQ(floating.m_modulus, dec.m_modulus);
      EXPECT_EQ(keep_floating, keep);
      EXPECT_EQ(residue_floating, residue);
    }
    // The subsequences first, first + stride, ..., listed: the same
    // decisions and residues as unlisted.
    auto expect_listed_agrees = [&](uint32_t first, uint32_t stride) {
      std::vector<uint32_t> listed;
      for (uint32_t j = first; j < subs.size(); j += stride) listed.push_back(j);
      std::vector<uint8_t> keep_listed(listed.size());
      std::vector<uint32_t> residue_listed(listed.size());
      f.decide_listed(exact, listed.data(), static_cast<uint32_t>(listed.size()), keep_listed.data(),
                      residue_listed.data());
      for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(keep_listed[i], keep[listed[i]]);
        EXPECT_EQ(residue_listed[i], residue[listed[i]]);
      }
    };
    // Each tabulation forced (one table over all components, or look-ups per
    // component): the same decisions and residues, listed or not.
    for (filter::tabulation t : {filter::tabulation::TABULATION_GENERAL, filter::tabulation::TABULATION_COMBINED}) {
      SCOPED_TRACE(t == filter::tabulation::TABULATION_GENERAL ? "general" : "combined");
      f.set_tabulation(t);
      std::vector<uint8_t> keep_forced(subs.size()), keep_forced_only(subs.size());
      std::vector<uint32_t> residue_forced(subs.size());
      const filter::decision forced = f.decide(exact, keep_forced.data(), residue_forced.data());
      EXPECT_EQ(forced.kept, dec.kept);
      EXPECT_EQ(forced.m_modulus, dec.m_modulus);
      EXPECT_EQ(keep_forced, keep);
      EXPECT_EQ(residue_forced, residue);
      EXPECT_EQ(f.decide(exact, keep_forced_only.data()).kept, dec.kept);
      EXPECT_EQ(keep_forced_only, keep);
      expect_listed_agrees(1, 3);
    }
    f.set_tabulation(filter::tabulation::TABULATION_AUTOMATIC);

    // Compacting, in each tabulation, with and without the residues: the
    // entries kept, in order, with their payloads and residues.
    for (filter::tabulation t : {filter::tabulation::TABULATION_AUTOMATIC, filter::tabulation::TABULATION_GENERAL,
                                 filter::tabulation::TABULATION_COMBINED}) {
      f.set_tabulation(t);
      for (bool with_residues : {true, false}) {
        SCOPED_TRACE(testing::Message() << "compacting, tabulation " << static_cast<int>(t) << " residues "
                                        << with_residues);
        std::vector<uint32_t> list, expected_list, expected_residue;
        std::vector<uint64_t> payload, expected_payload;
        for (uint32_t j = 0; j < subs.size(); ++j) {
          list.push_back(j);
          payload.push_back(uint64_t{j} * 1000003 + 17);
          if (!keep[j]) continue;
          expected_list.push_back(j);
          expected_payload.push_back(payload.back());
          expected_residue.push_back(residue[j]);
        }
        std::vector<uint32_t> compact_residue(subs.size());
        const filter::decision compacted =
            f.decide_compacting(exact, list.data(), static_cast<uint32_t>(list.size()), payload.data(),
                                with_residues ? compact_residue.data() : nullptr);
        ASSERT_EQ(compacted.kept, dec.kept);
        list.resize(compacted.kept);
        payload.resize(compacted.kept);
        compact_residue.resize(compacted.kept);
        EXPECT_EQ(list, expected_list);
        EXPECT_EQ(payload, expected_payload);
        if (with_residues) {
          EXPECT_EQ(compacted.m_modulus, dec.m_modulus);
          EXPECT_EQ(compact_residue, expected_residue);
        }
      }
    }
    f.set_tabulation(filter::tabulation::TABULATION_AUTOMATIC);

    // Every other subsequence, listed.
    expect_listed_agrees(0, 2);

    const std::vector<direct_component> comps = direct_components(p, G, fc.orders);
    uint64_t modulus = 1;
    for (const direct_component& c : comps) modulus *= c.n / c.g;
    EXPECT_EQ(dec.m_modulus, modulus);

    // Every m below the bound by target.
    std::unordered_map<uint64_t, std::vector<uint64_t>> logs;
    uint64_t x = 1;
    for (uint64_t m = 0; m < order_bound; ++m, x = mulmod(x, G, p)) logs[x].push_back(m);

    uint32_t kept = 0;
    for (size_t j = 0; j < subs.size(); ++j) {
      const filter::sequence_terms& s = seqs[subs[j].seq];
      SCOPED_TRACE(testing::Message() << "k " << s.k << " c " << s.c << " d " << subs[j].d);
      const uint64_t k = s.k % p;
      const uint64_t c = (s.c < 0 ? p - (0 - static_cast<uint64_t>(s.c)) % p : static_cast<uint64_t>(s.c) % p) % p;
      bool expect = k != 0 && c != 0;
      uint64_t t = 0;
      if (expect) {
        t = mulmod((p - c) % p, inverse(mulmod(k, powmod(fc.b, subs[j].d, p), p), p), p);
        // For G an n-th power (g = n) this is t^((p-1)/n) = 1.
        for (const direct_component& comp : comps) expect = expect && powmod(t, (p - 1) / comp.g, p) == 1;
      }
      ASSERT_EQ(keep[j] != 0, expect);
      kept += keep[j];
      auto found = logs.find(t);
      if (!keep[j]) {
        ++skipped_total;
        ASSERT_TRUE(k == 0 || c == 0 || found == logs.end()) << "skipped, yet G^" << found->second[0] << " = t";
        continue;
      }
      ++kept_total;
      if (found == logs.end()) continue;
      for (uint64_t m : found->second) {
        ++solutions_checked;
        ASSERT_EQ(m % dec.m_modulus, residue[j]) << "solution m = " << m;
      }
    }
    EXPECT_EQ(dec.kept, kept);
  }
  std::printf("%s: %u skipped, %u kept, %u solutions checked\n", fc.name, skipped_total, kept_total,
              solutions_checked);
  EXPECT_GT(solutions_checked, 0u);
  EXPECT_GT(skipped_total, 0u);
}

INSTANTIATE_TEST_SUITE_P(cases, power_residue_filter_test, testing::ValuesIn(cases),
                         [](const auto& info) { return test_support::case_name(info.param.name, info.index); });

TEST(power_residue_filter_set_up, refuses_orders_it_cannot_use) {
  const filter::sequence_terms seqs[] = {{3, -1}};
  const filter::subsequence_terms subs[] = {{0, 0}};
  for (std::vector<uint32_t> orders : {std::vector<uint32_t>{1}, {128}, {3 * 128}, {2, 3, 5, 7, 11, 13, 17, 19, 23}})
    EXPECT_THROW(filter(2, 1, seqs, subs, orders), std::invalid_argument) << orders[0];
  const filter::subsequence_terms stray[] = {{1, 0}};
  EXPECT_THROW(filter(2, 1, seqs, stray, std::vector<uint32_t>{3}), std::invalid_argument);
}

// Fifty k = 3, 5, ..., 101 with c = -1 and b = 2: 26 primes (2 and the odd
// primes up to 101) instead of 51 distinct values.
TEST(power_residue_filter_set_up, takes_prime_factors_when_they_are_fewer) {
  std::vector<filter::sequence_terms> seqs;
  for (uint64_t k = 3; k <= 101; k += 2) seqs.push_back({k, -1});
  const filter::subsequence_terms subs[] = {{0, 0}};
  EXPECT_EQ(filter(2, 60, seqs, subs, std::vector<uint32_t>{3}).base_count(), 26u);
  const filter::sequence_terms one[] = {{1396, -1}};
  EXPECT_EQ(filter(5, 12, one, subs, std::vector<uint32_t>{3}).base_count(), 2u);  // 5 and 1396, not 2, 5, 349
}

}  // namespace
