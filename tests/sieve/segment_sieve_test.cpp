// The segment sieve and its table of sieving primes: every prime of a range
// in increasing order, compared with a plain sieve of the range (exact lists
// on ranges that start and end at segment, chunk and byte edges and on random
// ranges; counts and sums on a long window), with known prime counts, and
// with a Miller-Rabin test at the top of the 64-bit range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/forced_kernels.hpp"
#include "sequences/bit_array.hpp"
#include "sieve/prime_filter.hpp"
#include "sieve/segment_sieve.hpp"
#include "sieve/sieving_primes.hpp"
#include "tuning.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;

using oracle::is_prime;

// The primes up to n by the sieve of Eratosthenes over every integer.
std::vector<uint64_t> plain_primes_to(uint64_t n) {
  std::vector<char> composite(n + 1, 0);
  std::vector<uint64_t> primes;
  for (uint64_t i = 2; i <= n; ++i) {
    if (composite[i]) continue;
    primes.push_back(i);
    for (uint64_t j = i * i; j <= n; j += i) composite[j] = 1;
  }
  return primes;
}

// Calls f(q) for every prime of [low, high] (high - low below a few 10^8),
// in increasing order: a plain sieve of the window by the primes up to its
// square root.
template <typename F>
void plain_window(uint64_t low, uint64_t high, const F& f) {
  if (low > high) return;
  const uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(high))) + 1;
  std::vector<char> composite(high - low + 1, 0);
  for (uint64_t p : plain_primes_to(root)) {
    if (u128(p) * p > high) break;
    const uint64_t first = std::max<uint64_t>(p * p, (low + p - 1) / p * p);
    for (uint64_t m = first; m <= high; m += p) composite[m - low] = 1;
  }
  for (uint64_t q = std::max<uint64_t>(low, 2); q <= high; ++q)
    if (!composite[q - low]) f(q);
}

std::vector<uint64_t> plain_list(uint64_t low, uint64_t high) {
  std::vector<uint64_t> primes;
  plain_window(low, high, [&](uint64_t q) { primes.push_back(q); });
  return primes;
}

std::vector<uint64_t> sieve_list(segment_sieve& sieve, uint64_t low, uint64_t high) {
  std::vector<uint64_t> primes;
  sieve.start(low, high);
  for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch())
    primes.insert(primes.end(), batch.begin(), batch.end());
  return primes;
}

struct tally {
  uint64_t count = 0;
  uint64_t sum = 0;  // modulo 2^64
  bool ordered = true;
  uint64_t last = 0;
  void add(uint64_t q) {
    ordered = ordered && (count == 0 || q > last);
    last = q;
    ++count;
    sum += q;
  }
};

tally sieve_tally(segment_sieve& sieve, uint64_t low, uint64_t high) {
  tally t;
  sieve.start(low, high);
  for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch()) {
    EXPECT_LE(batch.size(), segment_sieve::batch_capacity);
    for (uint64_t q : batch) t.add(q);
  }
  return t;
}

// One table for everything up to 10^13 + 10^7, built once.
const sieving_primes& table_13() {
  static const sieving_primes table(sieving_primes::limit_for(10000010000000ull));
  return table;
}

constexpr uint64_t segment_span = 30ull * tuning::wheel_segment_bytes;
constexpr uint64_t chunk_span = 30ull * tuning::wheel_chunk_bytes;

TEST(sieving_primes, hold_exactly_the_primes_from_seven_to_the_limit) {
  for (uint32_t limit : {0u, 6u, 7u, 240u, 241u, 65536u, 65537u, 65539u, 1000000u}) {
    SCOPED_TRACE(limit);
    const sieving_primes table(limit);
    EXPECT_EQ(table.limit(), limit);
    std::vector<uint64_t> got;
    sieving_primes::reader reader(table, 0);
    for (uint32_t p = reader.next(); p != 0; p = reader.next()) got.push_back(p);
    std::vector<uint64_t> want;
    for (uint64_t p : plain_primes_to(limit))
      if (p >= 7) want.push_back(p);
    EXPECT_EQ(got, want);
  }
}

TEST(sieving_primes, reader_starts_at_the_first_prime_from_its_start) {
  const sieving_primes table(100000);
  for (uint32_t from : {0u, 7u, 8u, 239u, 240u, 241u, 251u, 252u, 99990u, 99991u, 100000u, 100001u, 200000u}) {
    SCOPED_TRACE(from);
    sieving_primes::reader reader(table, from);
    uint32_t want = 0;
    for (uint64_t p : plain_primes_to(100000))
      if (p >= 7 && p >= from) {
        want = static_cast<uint32_t>(p);
        break;
      }
    EXPECT_EQ(reader.next(), want);
  }
}

TEST(sieving_primes, limit_is_the_integer_square_root) {
  EXPECT_EQ(sieving_primes::limit_for(0), 0u);
  EXPECT_EQ(sieving_primes::limit_for(3), 1u);
  EXPECT_EQ(sieving_primes::limit_for(4), 2u);
  EXPECT_EQ(sieving_primes::limit_for(999999999999ull), 999999u);
  EXPECT_EQ(sieving_primes::limit_for(1000000000000ull), 1000000u);
  EXPECT_EQ(sieving_primes::limit_for(18446744065119617025ull), 4294967295u);  // (2^32 - 1)^2
  EXPECT_EQ(sieving_primes::limit_for(18446744065119617024ull), 4294967294u);
  EXPECT_EQ(sieving_primes::limit_for(UINT64_MAX), 4294967295u);
}

TEST(segment_sieve, counts_the_primes_below_one_billion) {
  const sieving_primes table(sieving_primes::limit_for(1000000000));
  segment_sieve sieve(table, test_support::test_kernels());
  const tally t = sieve_tally(sieve, 0, 1000000000);
  EXPECT_EQ(t.count, 50847534u);
  EXPECT_TRUE(t.ordered);
  EXPECT_EQ(t.last, 999999937u);
}

// Ranges whose ends fall on and next to the edges of bytes (multiples of
// 30), of the chunks of the small primes and of segments. A sieve's chunks
// and segments begin at the byte of low, so their edges lie at whole spans
// from low / 30 * 30.
TEST(segment_sieve, matches_a_plain_sieve_at_segment_chunk_and_byte_edges) {
  const uint64_t S = segment_span, C = chunk_span;
  const uint64_t far = 1000000000020ull;  // a byte edge far above the table
  const struct {
    uint64_t low, high;
  } cases[] = {
      {0, 0}, {0, 1}, {0, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {0, 5}, {4, 7}, {6, 6}, {7, 7}, {0, 30}, {1, 29},
      {29, 31}, {30, 30}, {31, 31}, {0, 200}, {150, 170}, {161, 167}, {163, 163}, {167, 167}, {168, 168},
      {0, 2 * S + 1},                                  // squares of sieving primes in later segments
      {0, C - 1}, {0, C}, {C - 1, 2 * C + 1},
      {far - 1, far}, {far, far + 29}, {far + 1, far + 31}, {far + 17, far + 17}, {far + 1, far + 1},
      {far, far + S - 1}, {far + 7, far + S + 29},     // one segment; one byte into the next
      {far + 29, far + 2 * S - 1}, {far - 1, far + 2 * S + 30},
      {far, far + C - 1}, {far + 13, far + C + 13},
      {999999999989ull, 1000000000039ull},  // primes at both ends
  };
  segment_sieve sieve(table_13(), test_support::test_kernels());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.low << ".." << c.high);
    EXPECT_EQ(sieve_list(sieve, c.low, c.high), plain_list(c.low, c.high));
  }
}

TEST(segment_sieve, matches_a_plain_sieve_on_random_ranges) {
  std::mt19937_64 random(20240611);
  segment_sieve sieve(table_13(), test_support::test_kernels());
  for (int i = 0; i < 40; ++i) {
    const uint64_t magnitude = uint64_t{1} << (random() % 44);  // up to 8.8 * 10^12
    const uint64_t low = random() % magnitude;
    const uint64_t length = random() % (i % 8 == 0 ? 5 * segment_span / 4 : 100000);
    SCOPED_TRACE(testing::Message() << "range " << low << ".." << low + length);
    EXPECT_EQ(sieve_list(sieve, low, low + length), plain_list(low, low + length));
  }
}

TEST(segment_sieve, window_above_a_trillion_matches_a_plain_sieve) {
  const uint64_t low = 1000000000000ull, high = low + 100000000;
  segment_sieve sieve(table_13(), test_support::test_kernels());
  const tally got = sieve_tally(sieve, low, high);
  tally want;
  plain_window(low, high, [&](uint64_t q) { want.add(q); });
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.sum, want.sum);
  EXPECT_EQ(got.last, want.last);
  EXPECT_TRUE(got.ordered);
}

// Buckets reaching many windows and segments ahead: sieving primes up to
// 10^8 over a little more than two segments.
TEST(segment_sieve, window_at_ten_to_the_sixteen_matches_a_plain_sieve) {
  const uint64_t low = 10000000000000000ull - 12345, high = low + 2 * segment_span + 777;
  const sieving_primes table(sieving_primes::limit_for(high));
  segment_sieve sieve(table, test_support::test_kernels());
  EXPECT_EQ(sieve_list(sieve, low, high), plain_list(low, high));
}

// Several sieves over one table, read in turns, give what each gives alone.
TEST(segment_sieve, sieves_sharing_a_table_are_independent) {
  const uint64_t span = 3 * segment_span / 2;
  const uint64_t lows[] = {0, 1000000000000ull, 5000000000000ull - segment_span / 2};
  std::vector<std::unique_ptr<segment_sieve>> sieves;
  std::vector<std::vector<uint64_t>> got(3);
  for (uint64_t low : lows) {
    sieves.push_back(std::make_unique<segment_sieve>(table_13(), test_support::test_kernels()));
    sieves.back()->start(low, low + span);
  }
  for (bool more = true; more;) {
    more = false;
    for (size_t i = 0; i < sieves.size(); ++i) {
      auto batch = sieves[i]->next_batch();
      got[i].insert(got[i].end(), batch.begin(), batch.end());
      more = more || !batch.empty();
    }
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], plain_list(lows[i], lows[i] + span));
}

// start begins afresh even in the middle of a range.
TEST(segment_sieve, start_again_mid_range) {
  segment_sieve sieve(table_13(), test_support::test_kernels());
  sieve.start(2000000000000ull, 2000000000000ull + 4 * segment_span);
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(sieve.next_batch().empty());
  EXPECT_EQ(sieve_list(sieve, 3000000000000ull, 3000000001000ull), plain_list(3000000000000ull, 3000000001000ull));
}

// The sieving primes above the table's limit come from the sieve's own
// sieve of them, as the segments reach their squares: a table of the
// primes to 1000 serves every range whose sieving primes it can sieve
// (high below 1001^4), from 0 (sieving primes taken on over many segments)
// and far up (all at the start), and again after a start in mid-range.
TEST(segment_sieve, sieves_the_sieving_primes_beyond_its_table) {
  const sieving_primes table(1000);
  segment_sieve sieve(table, test_support::test_kernels());
  const tally below = sieve_tally(sieve, 0, 100000000);
  EXPECT_EQ(below.count, 5761455u);  // pi(10^8)
  EXPECT_TRUE(below.ordered);
  const uint64_t low = 1000000000000ull - segment_span / 2;
  EXPECT_EQ(sieve_list(sieve, low, low + segment_span), plain_list(low, low + segment_span));
  sieve.start(1002000000000ull, 1004000000000ull);
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(sieve.next_batch().empty());
  EXPECT_EQ(sieve_list(sieve, low, low + 100000), plain_list(low, low + 100000));
  const uint64_t top = 1004006004001ull;  // 1001^4
  EXPECT_NO_THROW(sieve.start(top - 1000, top - 1));
  EXPECT_THROW(sieve.start(top - 1000, top), std::invalid_argument);
}

// With a prime filter the sieve hands on exactly the primes the filter
// accepts: masks and moduli (one above the longest period it masks words
// with, which it leaves to the caller), ranges from 0 (the primes 2, 3, 5),
// over segment edges, far up and at the top of the 64-bit range; the filter
// is kept across starts and replaced by the next one given.
TEST(segment_sieve, prime_filter_hands_on_exactly_the_accepted_primes) {
  const uint64_t S = segment_span;
  auto residues_of = [](uint32_t modulus, auto accepts) {
    bit_array bits = bit_array_new(modulus);
    for (uint32_t r = 0; r < modulus; ++r)
      if (accepts(r)) bit_array_set_range(bits, r, r);
    return bits;
  };
  const struct {
    const char* name;
    uint32_t modulus;
    bit_array residues;
    bool masked;  // false: the period is too long, every prime is handed on
  } filters[] = {
      {"p & 62 = 0 (p = 1 mod 64)", 62, {}, true},
      {"p & 6 = 0", 6, {}, true},
      {"p = 1, 5, 7 mod 12, and 2", 12, residues_of(12, [](uint32_t r) { return r == 1 || r == 5 || r == 7 || r == 2; }),
       true},
      {"p = 1 mod 1000", 1000, residues_of(1000, [](uint32_t r) { return r == 1; }), true},
      {"every third residue mod 4096", 4096, residues_of(4096, [](uint32_t r) { return r % 3 == 0; }), true},
      {"p = 1 mod 4097", 4097, residues_of(4097, [](uint32_t r) { return r == 1; }), false},
      {"p & 0xFFFFFFFF = 0", 0xFFFFFFFFu, {}, false},
  };
  const struct {
    uint64_t low, high;
  } ranges[] = {{0, 3000}, {1000000000000ull - 7, 1000000000000ull + S + 100}, {2 * S - 77, 4 * S + 5}};
  std::vector<std::vector<uint64_t>> plain;
  for (const auto& r : ranges) plain.push_back(plain_list(r.low, r.high));
  segment_sieve sieve(table_13(), test_support::test_kernels());
  for (const auto& f : filters) {
    sieve.set_prime_filter(f.modulus, f.residues);
    for (size_t i = 0; i < std::size(ranges); ++i) {
      SCOPED_TRACE(testing::Message() << f.name << ", range " << ranges[i].low << ".." << ranges[i].high);
      std::vector<uint64_t> want = plain[i];
      if (f.masked) std::erase_if(want, [&](uint64_t q) { return !prime_filter_accepts(q, f.modulus, f.residues); });
      EXPECT_EQ(sieve_list(sieve, ranges[i].low, ranges[i].high), want);
    }
  }
  sieve.set_prime_filter(0, bit_array{});
  EXPECT_EQ(sieve_list(sieve, 0, 3000), plain_list(0, 3000));

  const sieving_primes top(sieving_primes::limit_for(UINT64_MAX));
  segment_sieve high_sieve(top, test_support::test_kernels());
  high_sieve.set_prime_filter(62, bit_array{});
  std::vector<uint64_t> want;
  for (uint64_t q = (UINT64_MAX - 100000) | 1;; q += 2) {
    if (q % 64 == 1 && is_prime(q)) want.push_back(q);
    if (q == UINT64_MAX) break;
  }
  EXPECT_EQ(sieve_list(high_sieve, UINT64_MAX - 100000, UINT64_MAX), want);
}

// Each form of the read-out (the portable one, and the processor's where
// it has popcnt and BMI1), whichever the suite runs otherwise: the same
// primes as a plain sieve, unfiltered and through a mask and a residue
// filter, over dense words (small numbers) and sparse ones.
TEST(segment_sieve, each_form_of_the_read_out_hands_on_the_primes_of_a_plain_sieve) {
  const struct {
    const char* name;
    cpu_features features;
  } forms[] = {{"portable", cpu_features{}}, {"processor's", processor_features()}};
  bit_array twelve = bit_array_new(12);
  for (uint32_t r : {1u, 5u, 7u}) bit_array_set_range(twelve, r, r);
  const struct {
    const char* name;
    uint32_t modulus;
    const bit_array& residues;
  } filters[] = {{"no filter", 0, bit_array{}}, {"p & 6 = 0", 6, bit_array{}}, {"p = 1, 5, 7 mod 12", 12, twelve}};
  const struct {
    uint64_t low, high;
  } ranges[] = {{0, 100000}, {1000000000000ull - 7, 1000000000000ull + segment_span + 100}};
  for (const auto& form : forms) {
    segment_sieve sieve(table_13(), form.features);
    for (const auto& f : filters) {
      sieve.set_prime_filter(f.modulus, f.residues);
      for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << form.name << ", " << f.name << ", range " << r.low << ".." << r.high);
        std::vector<uint64_t> want = plain_list(r.low, r.high);
        std::erase_if(want, [&](uint64_t q) { return !prime_filter_accepts(q, f.modulus, f.residues); });
        EXPECT_EQ(sieve_list(sieve, r.low, r.high), want);
      }
    }
  }
}

// The top of the 64-bit range: every sieving prime below 2^32, and no
// bound, segment or bucket computation may wrap.
TEST(segment_sieve, top_of_the_range_matches_miller_rabin) {
  // The sieving primes from the table, and from 65536 on from the sieve's
  // own sieve of them.
  for (const uint32_t limit : {sieving_primes::limit_for(UINT64_MAX), 65535u}) {
    const sieving_primes table(limit);
    segment_sieve sieve(table, test_support::test_kernels());
    // 2^64 - 59 is the largest 64-bit prime.
    for (uint64_t span : {1000000ull, 58ull}) {
      const uint64_t low = UINT64_MAX - span;
      SCOPED_TRACE(testing::Message() << "table to " << limit << ", range " << low << "..2^64-1");
      std::vector<uint64_t> want;
      for (uint64_t q = low | 1;; q += 2) {
        if (is_prime(q)) want.push_back(q);
        if (q == UINT64_MAX) break;
      }
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(want.back(), 18446744073709551557ull);
      EXPECT_EQ(sieve_list(sieve, low, UINT64_MAX), want);
    }
  }
}

// A short range far up is tested rather than sieved by every sieving prime
// where the caller allows it, and hands on the same primes: windows at
// 10^16 (one across a segment edge) against the plain sieve, at the top of
// the 64-bit range against Miller-Rabin, over a run's table of the primes
// to 2^26, and with a prime filter. A long range, one with no sieving
// prime above the bound, or a start that does not allow it, is sieved.
TEST(segment_sieve, short_range_far_up_is_tested_to_the_same_primes) {
  const sieving_primes table(tuning::sieving_primes_stored);
  segment_sieve sieve(table, test_support::test_kernels());
  const uint64_t far = 10000000000000000ull;
  const struct {
    uint64_t low, high;
  } plain_ranges[] = {{far - 12345, far + 80000}, {far + segment_span - 40000, far + segment_span + 40000}};
  for (const auto& r : plain_ranges) {
    SCOPED_TRACE(testing::Message() << r.low << ".." << r.high);
    sieve.start(r.low, r.high, true);
    EXPECT_TRUE(sieve.testing());
    std::vector<uint64_t> got;
    for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch())
      got.insert(got.end(), batch.begin(), batch.end());
    EXPECT_EQ(got, plain_list(r.low, r.high));
  }

  const uint64_t low = UINT64_MAX - 300000;
  std::vector<uint64_t> want, want_filtered;
  for (uint64_t q = low | 1;; q += 2) {
    if (is_prime(q)) want.push_back(q);
    if (is_prime(q) && q % 8 == 1) want_filtered.push_back(q);
    if (q == UINT64_MAX) break;
  }
  sieve.start(low, UINT64_MAX, true);
  EXPECT_TRUE(sieve.testing());
  std::vector<uint64_t> got;
  for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch())
    got.insert(got.end(), batch.begin(), batch.end());
  EXPECT_EQ(got, want);
  bit_array one_mod_8 = bit_array_new(8);
  one_mod_8.set(1);
  sieve.set_prime_filter(8, one_mod_8);
  sieve.start(low, UINT64_MAX, true);
  got.clear();
  for (auto batch = sieve.next_batch(); !batch.empty(); batch = sieve.next_batch())
    got.insert(got.end(), batch.begin(), batch.end());
  EXPECT_EQ(got, want_filtered);
  sieve.set_prime_filter(0, bit_array{});

  sieve.start(low, UINT64_MAX);
  EXPECT_FALSE(sieve.testing());
  sieve.start(far, far + 100000000000ull, true);
  EXPECT_FALSE(sieve.testing());
  sieve.start(1000, 2000000, true);  // no sieving prime above the bound
  EXPECT_FALSE(sieve.testing());
}

// Long: run with --gtest_also_run_disabled_tests.
TEST(segment_sieve_slow, DISABLED_counts_the_window_of_ten_billion_above_a_trillion) {
  segment_sieve sieve(table_13(), test_support::test_kernels());
  const tally t = sieve_tally(sieve, 1000000000000ull, 1010000000000ull);
  EXPECT_EQ(t.count, 361840208u);
  EXPECT_TRUE(t.ordered);
}

}  // namespace
