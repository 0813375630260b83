// Filter classes, the automatic prime filter, the per-prime class flags and
// the residue tables, each judged against the number theory they encode.
#include "sieve/filter_classes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "support/oracle.hpp"

namespace {

using engine_test::engine_fixture;
using engine_test::sequence_spec;

// x^((p-1)/2) mod p: 1 for a quadratic residue, p - 1 for a non-residue.
uint64_t euler_criterion(uint64_t x, uint64_t p) {
  using u128 = unsigned __int128;
  // Square-and-multiply over the bits of the exponent, with products widened to 128 bits so that a
  // 64-bit p can't overflow them. For x = 2 and p = 7 the exponent is 3: result goes 2, then 2 * 4
  // mod 7 = 1, and 2 is indeed 3^2 mod 7. A multiple of p gives 0, so callers must keep those
  // apart.
  uint64_t result = 1, base = x % p;
  for (uint64_t e = (p - 1) / 2; e != 0; e >>= 1) {
    if (e & 1) result = static_cast<uint64_t>(static_cast<u128>(result) * base % p);
    base = static_cast<uint64_t>(static_cast<u128>(base) * base % p);
  }
  return result;
}

// The remainder takes the sign of x in C++, so a negative one is moved up by p: -5 with p = 11
// gives 6. p must fit in an int64_t.
uint64_t residue_of(int64_t x, uint64_t p) {
  const int64_t r = x % static_cast<int64_t>(p);
  return static_cast<uint64_t>(r < 0 ? r + static_cast<int64_t>(p) : r);
}

bit_array residue_set(uint32_t modulus, const std::vector<uint32_t>& residues) {
  bit_array bits = bit_array_new(modulus);
  for (uint32_t r : residues) bits.set(r);
  return bits;
}

std::vector<uint32_t> set_residues(uint32_t modulus, const bit_array& bits) {
  std::vector<uint32_t> out;
  // A mask filter has a nonzero modulus but an empty array, so the loop below would test bits that
  // don't exist.
  if (bits.empty()) return out;
  for (uint32_t r = 0; r < modulus; ++r)
    if (bits.test(r)) out.push_back(r);
  return out;
}

struct classify_case {
  const char* name;
  uint32_t b;
  std::vector<sequence_spec> seqs;
  uint32_t q;
  uint32_t nmin, nmax;
  std::vector<uint32_t> keep_d;  // empty: every residue d
  bool no_filter;
  bool mod_8_1_7;  // -M 8,1,7 in force
  // In table order after keep_d is applied: sequence by sequence, d rising within each. {6, 6, 7,
  // 7} is d = 0, 1 of the first sequence, then of the second.
  std::vector<uint32_t> codes;
  // With no residues, a nonzero value is a mask of bits that must be clear in p: for odd p, 2
  // means p = 1 mod 4 and 6 means p = 1 mod 8.
  uint32_t modulus;
  std::vector<uint32_t> residues;  // empty: a mask filter (or none)
  // The mean, over the subsequences, of the share of filtered primes their class lets through.
  // Codes {2, 1, 6, 6} give (1/4 + 1/2 + 1/2 + 1/2) / 4 = 0.4375; codes {2, 0} behind a p = 1 mod
  // 4 filter give (1/2 + 1) / 2 = 0.75.
  double g;
  const char* printed;
  // Compared with the whole of stderr, so a repeated warning has to be listed as often as it is
  // printed.
  const char* warnings;
};

void PrintTo(const classify_case& c, std::ostream* os) { *os << c.name; }

const char* const mod8 = "Filtering for primes of the form p=1,7 (mod 8).\n";

const classify_case classify_cases[] = {
    {"no filter", 4, {{1, 1}}, 2, 0, 99, {}, true, false, {0, 0}, 0, {}, 1.0, "", ""},
    {"-M stays", 2, {{3, -1}}, 6, 0, 99, {}, false, true, {0, 0, 0, 0, 0, 0}, 8, {1, 7}, 1.0, mod8, ""},
    {"X^4+1 and X^2+1", 4, {{1, 1}}, 2, 0, 99, {}, false, false, {2, 0}, 2, {}, 0.75,
     "Filtering for primes of the form p=1 (mod 4).\n", ""},
    {"one class, d = 2", 9, {{2, -1}}, 2, 0, 99, {}, false, false, {0, 0}, 8, {1, 7}, 1.0, mod8, ""},
    {"one class, d = -3", 4, {{1, 3}}, 2, 0, 99, {}, false, false, {0, 0}, 6, {1}, 1.0,
     "Filtering for primes of the form p=1 (mod 6).\n", ""},
    {"odd n, d = 6", 2, {{3, -1}}, 2, 0, 99, {1}, false, false, {0}, 24, {1, 5, 19, 23}, 1.0,
     "Filtering for primes of the form p=1,5,19,23 (mod 24).\n", ""},
    {"odd n, c > 0, d = -2", 2, {{1, 1}}, 2, 0, 99, {1}, false, false, {0}, 8, {1, 3}, 1.0,
     "Filtering for primes of the form p=1,3 (mod 8).\n", ""},
    {"difference of squares, one warning for its two subsequences", 9, {{4, -1}}, 2, 0, 99, {}, false, false,
     {0, 0}, 0, {}, 1.0, "", "WARNING: 4*9^n-1 has algebraic factors.\n"},
    {"two differences of squares, one warning each", 9, {{4, -1}, {16, -1}}, 2, 0, 99, {}, false, false,
     {0, 0, 0, 0}, 0, {}, 1.0, "",
     "WARNING: 4*9^n-1 has algebraic factors.\nWARNING: 16*9^n-1 has algebraic factors.\n"},
    {"odd Q, both parities", 2, {{1, 1}}, 3, 0, 99, {}, false, false, {0, 0, 0}, 0, {}, 1.0, "", ""},
    {"single term", 2, {{1, 1}}, 2, 10, 10, {}, false, false, {0}, 0, {}, 1.0, "", ""},
    {"two classes", 9, {{2, -1}, {3, -1}}, 2, 0, 99, {}, false, false, {6, 6, 7, 7}, 0, {}, 0.5, "", ""},
    {"power classes beside a character class", 4, {{1, 1}, {2, -1}}, 2, 0, 99, {}, false, false, {2, 1, 6, 6}, 0,
     {}, 0.4375, "", ""},
};

class classify_test : public testing::TestWithParam<classify_case> {};

TEST_P(classify_test, codes_filter_and_density) {
  const classify_case& t = GetParam();
  engine_fixture engine(t.b, t.seqs, t.q, t.nmin, t.nmax);
  // The table is cut down before the classes are assigned, because the filter depends on which
  // subsequences remain: without even n, 3*2^n-1 has a single class and gets a prime filter.
  if (!t.keep_d.empty())
    std::erase_if(engine.subsequence_table, [&](const subsequence& s) {
      return std::find(t.keep_d.begin(), t.keep_d.end(), s.d) == t.keep_d.end();
    });
  engine.options.no_filter = t.no_filter;
  // A modulus given by the user is in place before the call, which must leave it as it is and give
  // the subsequences code 0.
  if (t.mod_8_1_7) {
    engine.options.mod_given = true;
    engine.plan.filter.filter_modulus = 8;
    engine.plan.filter.filter_residues = residue_set(8, {1, 7});
  }
  // References, so the checks below see what assign_filter_classes writes.
  const uint32_t& filter_modulus = engine.plan.filter.filter_modulus;
  const bit_array& filter_residues = engine.plan.filter.filter_residues;

  testing::internal::CaptureStderr();
  const double g = engine.plan.classes.assign_filter_classes(engine.tables, engine.plan.filter, engine.options, engine.out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), t.warnings);

  std::vector<uint32_t> codes;
  for (const subsequence& s : engine.subsequence_table) codes.push_back(s.filter_code);
  EXPECT_EQ(codes, t.codes);
  EXPECT_EQ(filter_modulus, t.modulus);
  EXPECT_EQ(filter_residues.empty(), t.residues.empty());
  EXPECT_EQ(set_residues(filter_modulus, filter_residues), t.residues);
  EXPECT_DOUBLE_EQ(g, t.g);

  // Raised only now, since the fixture starts at 0 and the filter line is not printed below 2.
  engine.options.verbosity = 2;
  testing::internal::CaptureStdout();
  print_prime_filter(engine.out, filter_modulus, filter_residues);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), t.printed);
}

INSTANTIATE_TEST_SUITE_P(examples, classify_test, testing::ValuesIn(classify_cases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores, and must be
                           // unique, so two rows must not differ in punctuation alone. "X^4+1 and
                           // X^2+1" becomes X_4_1_and_X_2_1.
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Every class flag must be the Legendre condition (k*b^n / p) = (-c / p) for
// the parity of its n, and the power-of-two flags p = 1 mod 2^(f+1). The
// cores cover shapes 0..3 and one core above 2^32.
TEST(class_flags, follow_the_legendre_condition) {
  const std::vector<sequence_spec> seqs = {{2, 5}, {7, -5}, {5, 1}, {4294967311ull, -2}};
  engine_fixture engine(3, seqs, 2, 0, 99);
  testing::internal::CaptureStderr();
  filter_class_table& classes = engine.plan.classes;
  classes.assign_filter_classes(engine.tables, engine.plan.filter, engine.options, engine.out);
  testing::internal::GetCapturedStderr();
  // Four sequences with two parities each, none sharing a class.
  ASSERT_EQ(classes.character_class_count(), 8u);
  // The state needs its tables before prepare_class_state, and the codes must already be assigned;
  // compute_class_flags then refreshes the flags for each prime.
  sieve_state state;
  state.tables = &engine.tables;
  classes.prepare_class_state(state);

  // Starting at 11 keeps out 3, which divides b.
  for (uint64_t p : oracle::odd_primes(11, 4000)) {
    classes.compute_class_flags(state, p);
    EXPECT_EQ(state.class_flags[0], 1);
    for (uint32_t f = 1; f <= max_power_class; ++f)
      EXPECT_EQ(state.class_flags[f], p % (2u << f) == 1) << "p=" << p << " f=" << f;
    for (const subsequence& s : engine.subsequence_table) {
      const sequence_spec& seq = seqs[s.seq];
      // Here a Legendre symbol would be 0, and comparing the two criteria would say nothing about
      // solutions.
      if (seq.k % p == 0 || static_cast<uint64_t>(std::abs(seq.c)) % p == 0) continue;
      // 3^n is a square times 3^d, as n = d mod 2, so only the factor 3 of odd n matters.
      const uint64_t kb = static_cast<uint64_t>((static_cast<unsigned __int128>(seq.k % p) * (s.d ? 3 : 1)) % p);
      // Equal when both sides are residues or both are non-residues. For 2*3^n+5 with n even and p
      // = 11, both 2 and -5 = 6 give 10, so the flag is set; n = 6 is a solution.
      const bool expected = euler_criterion(kb, p) == euler_criterion(residue_of(-seq.c, p), p);
      ASSERT_GE(s.filter_code, first_character_code);
      EXPECT_EQ(state.class_flags[s.filter_code] == 1, expected) << "p=" << p << " sub of seq " << s.seq;
    }
  }
}

// The per-state copies the filtered preparation walks: the subsequences'
// fields as they are, and per sequence two codes that a prime passes when
// it passes any subsequence of the sequence. 1*2^n+1 over Q = 8 has three
// power classes (d = 0; 2 and 6; 4) and a character class (odd d), more
// codes than two; 3*2^n-1 has two character classes, 5*2^n+1 one
// subsequence.
TEST(class_state, sequence_codes_cover_every_subsequence) {
  engine_fixture engine(2, {{1, 1}, {3, -1}, {5, 1}}, 8, 0, 99);
  std::erase_if(engine.subsequence_table, [](const subsequence& s) { return s.seq == 2 && s.d != 3; });
  filter_class_table& classes = engine.plan.classes;
  classes.assign_filter_classes(engine.tables, engine.plan.filter, engine.options, engine.out);
  sieve_state state;
  state.tables = &engine.tables;
  classes.prepare_class_state(state);

  ASSERT_EQ(state.subsequence_classes.size(), engine.subsequence_table.size());
  for (size_t j = 0; j < engine.subsequence_table.size(); ++j) {
    const subsequence& s = engine.subsequence_table[j];
    EXPECT_EQ(state.subsequence_classes[j].seq, s.seq);
    EXPECT_EQ(state.subsequence_classes[j].d, s.d);
    EXPECT_EQ(state.subsequence_classes[j].filter_code, s.filter_code);
  }
  ASSERT_EQ(state.sequence_classes.size(), 3u);
  // More classes than two codes can name fall back to code 0, whose flag is set for every prime.
  EXPECT_EQ(state.sequence_classes[0].first_code, 0u);
  EXPECT_EQ(state.sequence_classes[0].second_code, 0u);
  EXPECT_NE(state.sequence_classes[1].first_code, state.sequence_classes[1].second_code);
  // A lone class fills both places, so testing either code gives the same answer.
  EXPECT_EQ(state.sequence_classes[2].first_code, state.sequence_classes[2].second_code);
  EXPECT_EQ(state.sequence_list.size(), 3u);

  for (uint64_t p : oracle::odd_primes(11, 3000)) {
    classes.compute_class_flags(state, p);
    for (const subsequence& s : engine.subsequence_table) {
      const sieve_state::sequence_class codes = state.sequence_classes[s.seq];
      // Checked in one direction only: a sequence may pass a prime that none of its subsequences
      // passes, which costs time, but the reverse would lose factors.
      if (state.class_flags[s.filter_code]) {
        EXPECT_TRUE(state.class_flags[codes.first_code] || state.class_flags[codes.second_code])
            << "p=" << p << " seq " << s.seq << " d=" << s.d;
      }
    }
  }
}

TEST(residue_table, rows_are_the_primes_where_d_is_a_square) {
  for (int64_t d : {-7, -6, -5, -3, -2, -1, 2, 3, 5, 6, 7}) {
    const residue_filter row = residue_table(d);
    ASSERT_NE(row.modulus, 0u) << d;
    ASSERT_NE(row.residues, nullptr);
    // From 11 on, no prime divides any of these d, so each d is either a residue or a non-residue.
    for (uint64_t p : oracle::odd_primes(11, 3000)) {
      const bool square = euler_criterion(residue_of(d, p), p) == 1;
      EXPECT_EQ(row.residues->test(static_cast<uint32_t>(p % row.modulus)), square) << "d=" << d << " p=" << p;
    }
  }
  // Values without a row come back with modulus 0 and null residues, so the modulus has to be
  // checked before the residues are used.
  for (int64_t d : {0, 1, -4, 4, 10, 11}) {
    EXPECT_EQ(residue_table(d).modulus, 0u) << d;
    EXPECT_EQ(residue_table(d).residues, nullptr) << d;
  }
}

TEST(print_prime_filter, forms_and_verbosity) {
  struct print_case {
    uint32_t modulus;
    std::vector<uint32_t> residues;
    int verbosity;
    const char* expected;
  };
  // The second row is the mask form; the last has a modulus of 2^20 and residues far apart, which
  // must be listed by value.
  const print_case cases[] = {
      {0, {}, 2, ""},
      {6, {}, 2, "Filtering for primes of the form p=1 (mod 8).\n"},
      {8, {1, 7}, 1, ""},
      {1u << 20, {5, 1000000}, 2, "Filtering for primes of the form p=5,1000000 (mod 1048576).\n"},
  };
  for (const print_case& t : cases) {
    sieve_options options;
    const console out(options);
    // Set after the console is built, so the expected text also depends on the console reading the
    // options at the time it prints.
    options.verbosity = t.verbosity;
    // An empty array, not one of modulus bits with none set, is what selects the mask form.
    const bit_array residues = t.residues.empty() ? bit_array{} : residue_set(t.modulus, t.residues);
    testing::internal::CaptureStdout();
    print_prime_filter(out, t.modulus, residues);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), t.expected) << t.modulus;
  }
}

}  // namespace
