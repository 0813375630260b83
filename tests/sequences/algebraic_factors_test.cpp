// Algebraic factors against a brute-force judgement: for every term small
// enough for exact 128-bit arithmetic, the term is given a factor exactly
// when its value k*b^n is itself a square, a cube or four times a fourth
// power of the shape the identities need and the factor would not be 1; and
// every factor given divides the term exactly and lies strictly between 1
// and the term. Also the text the factors are written in.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sequences/algebraic_factors.hpp"
#include "support/oracle.hpp"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

using oracle::is_power;

// Whether the value k*b^n (V) with c has an identity's factorisation into
// two factors above 1, judged from V and c alone.
bool expected_factorable(u128 value, int64_t c) {
  const u128 abs_c = c < 0 ? static_cast<u128>(-static_cast<i128>(c)) : static_cast<u128>(c);
  u128 x = 0, d = 0;
  if (c < 0 && is_power(abs_c, 2, d) && is_power(value, 2, x) && x >= d + 2) return true;
  if (is_power(abs_c, 3, d) && is_power(value, 3, x)) {
    if (c < 0 && x >= d + 2) return true;
    if (c > 0 && !(x == 1 && d == 1)) return true;
  }
  if (c > 0 && is_power(abs_c, 4, d) && value % 4 == 0 && is_power(value / 4, 4, x) && !(x == 1 && d == 1))
    return true;
  return false;
}

// The factor's value: its parts added and subtracted.
i128 value_of(const algebraic_factor& factor, uint32_t b) {
  i128 sum = 0;
  for (std::size_t i = 0; i < factor.parts.size(); ++i) {
    i128 part = static_cast<i128>(factor.parts[i].a);
    for (uint64_t j = 0; j < factor.parts[i].j; ++j) part *= b;
    sum += (i != 0 && factor.negative[i]) ? -part : part;
  }
  return sum;
}

struct sequence_case {
  uint64_t k;
  uint32_t b;
  int64_t c;
};

// Checks every n with k*b^n below 2^120; returns how many terms got a factor.
int check_sequence(const sequence_case& s) {
  const algebraic_forms forms(s.k, s.b, s.c);
  int factored = 0;
  u128 value = s.k;
  for (uint64_t n = 0; value < (static_cast<u128>(1) << 120); ++n, value *= s.b) {
    const i128 term = static_cast<i128>(value) + s.c;
    algebraic_factor factor;
    const bool found = forms.factor_of(n, factor);
    EXPECT_EQ(found, expected_factorable(value, s.c)) << s.k << "*" << s.b << "^" << n << "+(" << s.c << ")";
    if (!found) continue;
    ++factored;
    const i128 f = value_of(factor, s.b);
    EXPECT_GT(f, 1) << factor.text(s.b);
    EXPECT_LT(f, term) << factor.text(s.b);
    if (f > 1) {
      EXPECT_EQ(term % f, 0) << factor.text(s.b) << " of n=" << n;
    }
  }
  return factored;
}

// Sequences with each identity, where it fails, and at its small edges.
TEST(algebraic_factors, match_a_brute_force_judgement) {
  const sequence_case cases[] = {
      {9, 2, -1},     // squares for even n: 9*2^0-1 = 8 = 2*4 too
      {1, 2, -1},     // squares (n even) and cubes (n = 0 mod 3); 2^2-1 = 3 keeps
      {1, 2, 1},      // cubes for odd n = 0 mod 3, Aurifeuillian for n = 2 mod 4; 2 and 5 keep
      {4, 2, 1},      // Aurifeuillian at n = 0 mod 4 (4*2^0+1 = 5 keeps)
      {64, 2, 1},     // 4*(2*2^j)^4 and (4*2^j)^3
      {2, 2, -1},     // 2^(n+1)-1: squares for odd n
      {25, 2, -9},    // c = -3^2
      {27, 5, 8},     // c = 2^3: cubes for n = 0 mod 3
      {4, 5, 81},     // c = 3^4: Aurifeuillian for n = 0 mod 4
      {1, 9, -1},     // b a square: every n
      {3, 3, -1},     // k*b = 9: odd n
      {1, 8, 1},      // b a cube: every n by cubes
      {1, 5, -4},     // c = -2^2
      {2, 2, 1},      // 2^(n+1)+1
      {3, 2, 1},      // no identity at all
      {5, 2, -1},     // none either
      {1, 2, 9},      // a sum of squares has none
      {1000, 10, 1},  // cubes for every n
  };
  for (const sequence_case& s : cases) check_sequence(s);
  EXPECT_EQ(check_sequence({9, 2, -1}), 59);  // n = 0, 2, ..., 116 (9*2^n < 2^120 for n <= 116)
}

// Random sequences whose k and |c| are powers more often than chance; the
// seed is printed so that a failure can be repeated.
TEST(algebraic_factors, match_a_brute_force_judgement_on_random_sequences) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const uint64_t k_choices[] = {1, 2, 3, 4, 8, 9, 16, 25, 27, 32, 36, 49, 64, 81, 100, 125, 243, 324, 1024};
  const int64_t c_choices[] = {1, -1, 8, -8, -4, -9, 16, 27, -27, 81, -25, 625, 3, -3, 7};
  const uint32_t b_choices[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 25, 27, 1000};
  for (int i = 0; i < 300; ++i) {
    const sequence_case s{k_choices[random() % std::size(k_choices)], b_choices[random() % std::size(b_choices)],
                          c_choices[random() % std::size(c_choices)]};
    check_sequence(s);
  }
}

struct text_case {
  uint64_t k;
  uint32_t b;
  int64_t c;
  uint64_t n;
  const char* text;  // nullptr: no factor
};

TEST(algebraic_factors, are_written_as_polynomials_in_b) {
  const text_case cases[] = {
      {9, 2, -1, 420, "(3*2^210-1)"},
      {1, 2, 1, 86, "(2*2^42-2*2^21+1)"},  // 4*(2^21)^4 + 1
      {1, 2, 1, 9, "(2^3+1)"},
      {9, 2, -1, 0, "(2)"},               // 8 = 2*4
      {1, 2, 1, 6, "(2^2+1)"},            // 65: cubes come before the Aurifeuillian form
      {1, 2, 1, 10, "(2*2^4-2*2^2+1)"},   // 1025 = 25*41
      {8, 2, 1, 0, "(3)"},                // 9 = 3*3
      {1, 2, -1, 4, "(2^2-1)"},           // 15 = 3*5
      {27, 5, 8, 3, "(3*5^1+2)"},         // 27*125+8 = (15+2)(225-30+4)
      {4, 2, 1, 0, nullptr},              // 5 = (2+2+1)(2-2+1): a factor 1
      {1, 2, 1, 2, nullptr},              // 5
      {1, 2, 1, 0, nullptr},              // 2 = 1+1
      {1, 2, -1, 2, nullptr},             // 3 = (2-1)(2+1)
      {1, 2, -1, 1, nullptr},             // 1
      {3, 2, 1, 100, nullptr},
  };
  for (const text_case& t : cases) {
    algebraic_factor factor;
    const bool found = algebraic_forms(t.k, t.b, t.c).factor_of(t.n, factor);
    ASSERT_EQ(found, t.text != nullptr) << t.k << "*" << t.b << "^" << t.n << "+(" << t.c << ")";
    if (found) {
      EXPECT_EQ(factor.text(t.b), t.text);
    }
  }
}

}  // namespace
