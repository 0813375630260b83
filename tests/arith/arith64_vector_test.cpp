// The batched 64-bit products on both paths against exact 128-bit results,
// and the vector path against the scalar one bit for bit, under rounding
// toward zero as the 64-bit step runs them: random residues and the edges
// (0, 1, p - 1, p just below 2^51), lengths that are not multiples of 4.
// The filtered products against the exact products of the entries kept.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <vector>

#include "arith/arith64.hpp"
#include "arith/arith64_vector.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;

constexpr uint64_t random_seed = 424242;

// The primes of the tests: the largest the product takes (2^51 - 129), one
// just below 2^50, the benchmark's prime above 10^12 and a small one.
const uint64_t test_primes[] = {2251799813685119ull, 1125899906842597ull, 1000000000039ull, 1000003ull};

const arith64_path both_paths[] = {arith64_path::PATH_SCALAR, arith64_path::PATH_VECTOR};

const char* name_of(arith64_path path) { return path == arith64_path::PATH_VECTOR ? "vector" : "scalar"; }

// Residues for one prime: the edges first, then values at the top of the
// range (the largest quotient estimates) and random ones.
std::vector<uint64_t> residues(uint64_t p, size_t count, std::mt19937_64& random) {
  std::vector<uint64_t> out = {0, 1, p - 1, p - 2, 2, p / 2, p / 2 + 1};
  while (out.size() < count) {
    const uint64_t r = random();
    out.push_back(out.size() % 3 == 0 ? p - 1 - r % 1000 : r % p);
  }
  out.resize(count);
  return out;
}

// Every test runs under rounding toward zero.
class arith64_vector_test : public testing::Test {
 protected:
  void SetUp() override {
    saved_csr_ = _mm_getcsr();
    enter_truncating_mode();
    std::printf("random seed %llu, vector path %s\n", static_cast<unsigned long long>(random_seed),
                processor_features().avx2_fma ? "available" : "not available (both runs are scalar)");
  }
  void TearDown() override {
    leave_truncating_mode();
    _mm_setcsr(saved_csr_);
  }
  std::mt19937_64 random_{random_seed};
  unsigned saved_csr_ = 0;
};

TEST_F(arith64_vector_test, giant_step_matches_scalar_and_exact_products) {
  for (uint64_t p : test_primes) {
    const double recip = reciprocal64(p);
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 50u, 1003u}) {
      const std::vector<uint64_t> start = residues(p, n, random_);
      std::vector<uint64_t> multipliers = {0, 1, p - 1, p - 1 - random_() % 1000};
      for (int i = 0; i < (n == 1003 ? 64 : 2); ++i) multipliers.push_back(random_() % p);
      for (uint64_t mu : multipliers) {
        std::vector<uint64_t> scalar = start, vector = start;
        giant_step64(arith64_path::PATH_SCALAR, scalar.data(), n, mu, p, recip);
        giant_step64(arith64_path::PATH_VECTOR, vector.data(), n, mu, p, recip);
        for (uint32_t j = 0; j < n; ++j) {
          SCOPED_TRACE(testing::Message() << "p " << p << " n " << n << " mu " << mu << " j " << j);
          ASSERT_EQ(scalar[j], oracle::mulmod(start[j], mu, p));
          ASSERT_EQ(vector[j], scalar[j]);
        }
      }
    }
  }
}

// A guard word after the last element shows that the tail of a length that
// is not a multiple of 4 is written only as far as it should be.
TEST_F(arith64_vector_test, baby_chain_matches_exact_powers_and_writes_only_its_length) {
  constexpr uint64_t guard = 0xDEADBEEFDEADBEEFull;
  for (uint64_t p : test_primes) {
    const double recip = reciprocal64(p);
    for (uint32_t n : {0u, 1u, 2u, 4u, 5u, 15u, 16u, 17u, 31u, 33u, 65u, 4762u}) {
      for (auto [h, G] : {std::pair{random_() % p, random_() % p}, std::pair{uint64_t{1}, p - 1},
                          std::pair{p - 1, uint64_t{1}}, std::pair{uint64_t{0}, random_() % p},
                          std::pair{random_() % p, uint64_t{0}}}) {
        std::vector<uint64_t> results[2];
        for (arith64_path path : both_paths) {
          std::vector<uint64_t>& out = results[path == arith64_path::PATH_VECTOR];
          out.assign(n + 1, guard);
          baby_chain64(path, out.data(), n, h, G, p, recip);
          ASSERT_EQ(out[n], guard) << name_of(path) << " wrote past n = " << n;
        }
        uint64_t x = h;
        for (uint32_t i = 0; i < n; ++i, x = oracle::mulmod(x, G, p)) {
          SCOPED_TRACE(testing::Message() << "p " << p << " n " << n << " h " << h << " G " << G << " i " << i);
          ASSERT_EQ(results[0][i], x);
          ASSERT_EQ(results[1][i], x);
        }
      }
    }
  }
}

TEST_F(arith64_vector_test, many_powers_match_powmod_and_exact_powers) {
  for (uint64_t p : test_primes) {
    const double recip = reciprocal64(p);
    for (uint32_t n : {1u, 3u, 4u, 7u, 8u, 9u, 16u, 17u, 26u, 33u, 40u, 70u}) {
      const std::vector<uint64_t> bases = residues(p, n, random_);
      std::vector<uint64_t> exponents(n);
      const uint64_t edges[] = {0, 1, 2, p - 1, p - 2, (p - 1) / 2, ~uint64_t{0}};
      for (uint32_t i = 0; i < n; ++i)
        exponents[i] = i < std::size(edges) ? edges[i] : (i % 2 ? random_() : random_() % p);
      for (arith64_path path : both_paths) {
        std::vector<uint64_t> each(n), common(n);
        powmod64_many(path, each.data(), bases.data(), exponents.data(), n, p, recip);
        powmod64_many(path, common.data(), bases.data(), p - 1, n, p, recip);
        for (uint32_t i = 0; i < n; ++i) {
          SCOPED_TRACE(testing::Message() << name_of(path) << " p " << p << " base " << bases[i] << " exponent "
                                          << exponents[i]);
          ASSERT_EQ(each[i], powmod64(bases[i], exponents[i], p, recip));
          ASSERT_EQ(each[i], oracle::powmod(bases[i], exponents[i], p));
          ASSERT_EQ(common[i], oracle::powmod(bases[i], p - 1, p));
        }
        // Common exponents of every length (the windowed form takes the
        // long ones, bit by bit the short ones), with digits 0 and 7 at
        // either end.
        for (uint64_t e : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{7}, uint64_t{8}, uint64_t{21}, uint64_t{2047},
                           uint64_t{2048}, uint64_t{4095}, uint64_t{4096}, (p - 1) / 3,
                           (p - 1) / 120, ~uint64_t{0}, random_() >> 20}) {
          powmod64_many(path, common.data(), bases.data(), e, n, p, recip);
          for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(common[i], oracle::powmod(bases[i], e, p))
                << name_of(path) << " p " << p << " base " << bases[i] << " exponent " << e << " n " << n;
        }
      }
    }
  }
}

// In place (out = bases), as the power-residue characters use it.
TEST_F(arith64_vector_test, many_powers_in_place) {
  const uint64_t p = test_primes[0];
  const double recip = reciprocal64(p);
  std::vector<uint64_t> values = residues(p, 11, random_);
  const std::vector<uint64_t> before = values;
  powmod64_many(arith64_path::PATH_VECTOR, values.data(), values.data(), (p - 1) / 5, 11, p, recip);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(values[i], oracle::powmod(before[i], (p - 1) / 5, p));
}

// Entries of random codes over a flag table where none, every one or a
// random half pass; the x of an entry that never passes is no residue
// (never to be taken). Both paths against the list and the exact products
// of the entries that pass.
TEST_F(arith64_vector_test, filtered_products_keep_the_passing_entries_in_order) {
  constexpr uint32_t code_count = 9, y_count = 12;
  const uint64_t not_a_residue = ~uint64_t{0};
  for (uint64_t p : test_primes) {
    const double recip = reciprocal64(p);
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 64u, 1030u}) {
      for (int pattern = 0; pattern < 3; ++pattern) {
        std::vector<uint8_t> flags(code_count);
        for (uint32_t f = 0; f < code_count; ++f) flags[f] = pattern == 0 ? 0 : pattern == 1 ? 1 : random_() & 1;
        const std::vector<uint64_t> ys = residues(p, y_count, random_);
        std::vector<uint64_t> xs = residues(p, n + 1, random_);
        std::vector<uint32_t> codes(n), x_index(n), y_index(n);
        std::vector<uint64_t> pairs(n);
        for (uint32_t j = 0; j < n; ++j) {
          codes[j] = static_cast<uint32_t>(random_() % code_count);
          x_index[j] = static_cast<uint32_t>(random_() % (n + 1));
          y_index[j] = static_cast<uint32_t>(random_() % y_count);
        }
        // Entries that do not pass take an x of their own, not a residue.
        for (uint32_t j = 0; j < n; ++j) {
          if (flags[codes[j]]) continue;
          x_index[j] = static_cast<uint32_t>(xs.size());
          xs.push_back(not_a_residue);
        }
        for (uint32_t j = 0; j < n; ++j) pairs[j] = x_index[j] | uint64_t{y_index[j]} << 32;
        std::vector<uint32_t> expected_list;
        std::vector<uint64_t> expected;
        for (uint32_t j = 0; j < n; ++j) {
          if (!flags[codes[j]]) continue;
          expected_list.push_back(j);
          expected.push_back(oracle::mulmod(xs[x_index[j]], ys[y_index[j]], p));
        }
        for (arith64_path path : both_paths) {
          SCOPED_TRACE(testing::Message() << name_of(path) << " p " << p << " n " << n << " pattern " << pattern);
          std::vector<uint64_t> out(n);
          std::vector<uint32_t> list(n);
          const uint32_t a = filtered_list64(path, list.data(), n, codes.data(), flags.data());
          ASSERT_EQ(a, expected.size());
          listed_products64(path, out.data(), list.data(), a, pairs.data(), xs.data(), ys.data(), p, recip);
          out.resize(a);
          list.resize(a);
          EXPECT_EQ(list, expected_list);
          EXPECT_EQ(out, expected);
        }
      }
    }
  }
}

// The one rule: the vector path exactly where the features have AVX2 and
// FMA; forcing the scalar kernels leaves no feature, and otherwise a run
// has the processor's.
TEST(kernel_features, path_follows_the_features_and_forcing_leaves_none) {
  EXPECT_EQ(arith64_path_for(cpu_features{}), arith64_path::PATH_SCALAR);
  EXPECT_EQ(arith64_path_for(cpu_features{true, false}), arith64_path::PATH_VECTOR);
  EXPECT_EQ(arith64_path_for(cpu_features{false, true}), arith64_path::PATH_SCALAR);
  const cpu_features none = kernel_features(true);
  EXPECT_FALSE(none.avx2_fma || none.popcnt_bmi);
  const cpu_features own = kernel_features(false), processor = processor_features();
  EXPECT_EQ(own.avx2_fma, processor.avx2_fma);
  EXPECT_EQ(own.popcnt_bmi, processor.popcnt_bmi);
}

}  // namespace
