// Factor handling on a small hand-made subsequence table: what a reported
// solution does to the term, the counters, the console, the empty-subsequence
// event and the factors file (whole lines, fatal write failures, the repair of
// an incomplete last line), and the exact check of --check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/thrown_error.hpp"
#include "settings/sieve_options.hpp"
#include "factors/factor_handling.hpp"
#include "run/events.hpp"
#include "support/oracle.hpp"
#include "support/run_binary.hpp"
#include "support/run_tables.hpp"
#include "support/child_processes.hpp"

namespace {

bit_array bits_with(uint32_t count, const std::vector<uint32_t>& set) {
  bit_array bits;
  bits.words.assign((count + 31) / 32, 0u);
  bits.words.push_back(0xFFFFFFFFu);
  for (uint32_t i : set) bits.set(i);
  return bits;
}

// One sequence k*b^n+c split with base b^q; the subsequence of residue d
// holds the terms with the given m.
struct table_shape {
  uint32_t b;
  uint64_t k;
  int64_t c;
  uint32_t q, d, nmin, nmax;
  std::vector<uint32_t> present_m;
};

class factor_handling : public ::testing::Test, public test_support::run_table_names {
 protected:
  void TearDown() override { close_factors_file(); }

  void build(const table_shape& shape) {
    base_b = shape.b;
    sequence_table.assign(1, candidate_sequence{});
    sequence_table[0].k = shape.k;
    sequence_table[0].c = shape.c;
    sequence_table[0].state = SEQ_SPLIT;
    options.nmin = shape.nmin;
    options.nmax = shape.nmax;
    subseq_q = shape.q;
    m_min = shape.nmin / shape.q;
    m_max = shape.nmax / shape.q;
    subsequence s;
    s.seq = 0;
    s.d = shape.d;
    std::vector<uint32_t> offsets;
    for (uint32_t m : shape.present_m) offsets.push_back(m - m_min);
    s.m_bits = bits_with(m_max - m_min + 1, offsets);
    s.m_count = static_cast<uint32_t>(shape.present_m.size());
    subsequence_table.assign(1, s);
    terms_remaining = s.m_count;
    terms_eliminated = 0;
  }

  bool take_event(event_kind kind) { return run.events.take_event(kind); }
  factor_outcome report_factor(uint32_t sub, uint32_t m, uint64_t p) {
    return run.factors.report_factor(sub, m, p);
  }
  void append_factor(uint64_t k, int64_t c, uint32_t n, uint64_t p) { run.factors.append_factor(k, c, n, p); }
  void sync_factors_file() { run.factors.sync_factors_file(); }
  void close_factors_file() { run.factors.close_factors_file(); }

  bool present(uint32_t m) const { return subsequence_table[0].m_bits.test(m - m_min); }

  // As the sieve's main thread reports a solution: through run control's
  // sink, which raises the events a removal calls for.
  std::string report(uint32_t m, uint64_t p) {
    testing::internal::CaptureStdout();
    sieve_state state;
    state.sink_context = &run;
    run_factor_sink(state, 0, m, p);
    return testing::internal::GetCapturedStdout();
  }
};

std::vector<uint32_t> all_m(uint32_t first, uint32_t last) {
  std::vector<uint32_t> m;
  for (uint32_t i = first; i <= last; ++i) m.push_back(i);
  return m;
}

struct report_case {
  const char* name;
  table_shape shape;
  uint32_t m;
  uint64_t p;
  uint64_t minimum;
  bool duplicates;
  bool check;
  const char* expected_out;
  bool removes;  // the term leaves the sieve and is counted
};

TEST_F(factor_handling, report_cases) {
  const table_shape base2_plus{2, 3, 1, 1, 0, 0, 10, all_m(0, 10)};
  const table_shape mersenne{2, 1, -1, 1, 0, 0, 10, all_m(0, 10)};
  const table_shape gap_at_4{2, 3, 1, 1, 0, 0, 10, {0, 1, 2, 3, 5}};
  // Q = 4, nmax 10: m_max = 2, and m = 2 with d = 3 is n = 11 > nmax.
  const table_shape split4{2, 5, 1, 4, 3, 0, 10, {0, 1}};
  const table_shape from10{2, 3, 1, 1, 0, 10, 20, all_m(10, 20)};
  const report_case cases[] = {
      {"term 7 is the prime 7", base2_plus, 1, 7, 0, false, true, "3*2^1+1 is prime.\n", false},
      {"term 31 is the prime 31", mersenne, 5, 31, 0, false, true, "2^5-1 is prime.\n", false},
      {"2^2+3 is the prime 7", {2, 1, 3, 1, 0, 0, 10, all_m(0, 10)}, 2, 7, 0, false, true, "2^2+3 is prime.\n",
       false},
      {"3*2^4+1 = 7*7 is no prime term", base2_plus, 4, 7, 0, false, true, "7 | 3*2^4+1\n", true},
      // p = c: without the c > 0 guard, x = p - c is 0 and the power-of-b
      // loop never ends.
      {"p equal to c skips the prime test", {2, 3, 3, 1, 0, 0, 10, all_m(0, 10)}, 2, 3, 0, false, true,
       "3 | 3*2^2+3\n", true},
      {"below the minimum: removed quietly", base2_plus, 3, 99999, 100000, false, false, "", true},
      {"at the minimum: printed", base2_plus, 3, 100000, 100000, false, false, "100000 | 3*2^3+1\n", true},
      {"gone term, no --duplicates", gap_at_4, 4, 7, 0, false, true, "", false},
      {"gone term, --duplicates", gap_at_4, 4, 7, 0, true, true, "7 | 3*2^4+1 (duplicate)\n", false},
      {"gone term, --duplicates, below minimum", gap_at_4, 4, 7, 100, true, true, "", false},
      {"m beyond m_max is a duplicate beyond nmax", split4, 3, 7, 0, true, false, "", false},
      {"m within m_max but n beyond nmax", split4, 2, 7, 0, true, false, "", false},
      {"m below m_min is a duplicate", from10, 5, 7, 0, true, false, "7 | 3*2^5+1 (duplicate)\n", false},
      {"negative c divisible by p, p divides k", {2, 7, -21, 1, 0, 0, 10, all_m(0, 10)}, 3, 7, 0, false, true,
       "7 | 7*2^3-21\n", true},
  };
  for (const report_case& t : cases) {
    SCOPED_TRACE(t.name);
    build(t.shape);
    options.minimum = t.minimum;
    options.duplicates = t.duplicates;
    options.check = t.check;
    const bool was_present = t.m >= m_min && t.m <= m_max && present(t.m);
    const uint32_t count_before = subsequence_table[0].m_count;
    EXPECT_EQ(report(t.m, t.p), t.expected_out);
    const uint32_t removed = t.removes ? 1 : 0;
    EXPECT_EQ(terms_eliminated, removed);
    EXPECT_EQ(terms_remaining, count_before - removed);
    EXPECT_EQ(subsequence_table[0].m_count, count_before - removed);
    if (was_present) {
      EXPECT_EQ(present(t.m), !t.removes);
    }
    EXPECT_FALSE(take_event(EVENT_EMPTY_SUBSEQUENCE));
  }
}

TEST_F(factor_handling, last_term_raises_empty_subsequence_once) {
  build({2, 3, 1, 1, 0, 0, 3, {1, 2}});
  options.minimum = 1000;
  take_event(EVENT_EMPTY_SUBSEQUENCE);
  report(1, 11);
  EXPECT_FALSE(take_event(EVENT_EMPTY_SUBSEQUENCE));
  report(2, 1009);
  EXPECT_TRUE(take_event(EVENT_EMPTY_SUBSEQUENCE));
  EXPECT_NE(run.events.events_pending, 0);
  options.duplicates = true;
  report(2, 1013);
  EXPECT_FALSE(take_event(EVENT_EMPTY_SUBSEQUENCE));
  EXPECT_EQ(subsequence_table[0].m_count, 0u);
  EXPECT_EQ(terms_remaining, 0u);
  EXPECT_EQ(terms_eliminated, 2u);
}

// A real solution far beyond m_max: its 64-bit n wraps in 32 bits onto an
// exponent whose term p does not divide, so a check on the wrapped n would
// end the run although the sieve was right.
TEST_F(factor_handling, check_of_duplicate_uses_unwrapped_n) {
  const uint64_t p = 1000003;
  const uint32_t m = (1u << 30) + 1;  // with Q = 4, d = 1: n = 2^32 + 5
  const uint64_t n = 4ull * m + 1;
  // c = -(5*2^n mod p) makes p divide 5*2^n+c exactly.
  uint64_t power = 1, square = 2;
  for (uint64_t e = n; e != 0; e >>= 1) {
    if (e & 1) power = power * square % p;
    square = square * square % p;
  }
  const int64_t c = -static_cast<int64_t>(5 * power % p);
  ASSERT_TRUE(oracle::divides(5, 2, n, c, p));
  ASSERT_FALSE(oracle::divides(5, 2, static_cast<uint32_t>(n), c, p));
  build({2, 5, c, 4, 1, 0, 100, {0, 1, 2}});
  options.duplicates = true;
  options.check = true;
  options.minimum = 0;
  EXPECT_EQ(report(m, p), "");
  EXPECT_EQ(terms_eliminated, 0u);
}

TEST_F(factor_handling, failed_checks_are_fatal) {
  build({2, 1, 1, 1, 0, 0, 10, {3, 4}});
  options.check = true;
  options.minimum = 0;
  EXPECT_EQ(test_support::thrown_error([this] { report_factor(0, 3, 5); }), "5 DOES NOT DIVIDE 2^3+1.");
  options.duplicates = true;
  EXPECT_EQ(test_support::thrown_error([this] { report_factor(0, 2, 7); }), "7 DOES NOT DIVIDE 2^2+1 (duplicate).");
}

TEST(check_factor, exact_for_every_prime_size) {
  struct check_case {
    uint32_t b;
    uint64_t k;
    int64_t c;
    uint32_t n;
    uint64_t p;
    bool divides;
  };
  const check_case cases[] = {
      {2, 7, -21, 3, 7, true},   // c = -21: its residue p acts as 0
      {2, 1, -21, 3, 7, false},  // 8 - 21 = -13
      {2, 1, -1, 31, 2147483647, true},
      {2, 1, -1, 59, 3203431780337, true},  // 2^59-1 = 179951 * 3203431780337
      {2, 1, -1, 58, 3203431780337, false},
      {2, 3, 1, 0, 2, true},  // 3*1+1 = 4
      {10, 1, 1, 11, 23, true},  // 10^11+1 = 11*11*23*4093*8779
      {10, 1, 1, 11, 4093, true},
      {10, 1, 1, 11, 4091, false},
      {3, 2, INT64_MIN, 5, 3, false},  // 3 divides 486 but not 2^63
      {3, 1, INT64_MAX, 0, 7, false},  // 2^63 = 1 (mod 7)
      {2, 1, 2251799813685118, 0, 2251799813685119, true},  // x + c' reaches p
      {1000003, 18446744073709551557ull, -621227645189570, 2, 2251799813685119, true},
      {1000003, 18446744073709551557ull, 5, 2, 2251799813685119, false},
  };
  for (const check_case& t : cases) {
    SCOPED_TRACE(oracle::term_text(t.k, t.b, t.n, t.c) + " p=" + std::to_string(t.p));
    EXPECT_EQ(check_factor(t.b, t.k, t.c, t.n, t.p), t.divides);
    EXPECT_EQ(oracle::divides(t.k, t.b, t.n, t.c, t.p), t.divides);
  }
}

class factors_file : public factor_handling {
 protected:
  void SetUp() override {
    factor_handling::SetUp();
    path_ = dir_.file("tvfactors.txt");
    options.factors = true;
    options.factors_file = path_.c_str();
    options.minimum = 0;
    // Quiet, since capturing the console would flush every open stream.
    options.verbosity = 0;
  }
  std::string contents() const { return dir_.read("tvfactors.txt"); }
  bool open_in_this_process() const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) == path_) return true;
    }
    return false;
  }

  test_support::temp_dir dir_;
  std::string path_;
};

// Each line is in the file as soon as it is reported (written whole, never
// left in a buffer for a later write to split); the file stays open up to
// 10^9 and is closed after each larger factor.
TEST_F(factors_file, stays_open_up_to_1e9_and_closes_above) {
  build({2, 3, 1, 1, 0, 0, 10, all_m(0, 10)});
  dir_.write("tvfactors.txt", "earlier line\n");
  report_factor(0, 2, 1000000000);
  EXPECT_EQ(contents(), "earlier line\n1000000000 | 3*2^2+1\n");
  EXPECT_TRUE(open_in_this_process());
  sync_factors_file();
  EXPECT_EQ(contents(), "earlier line\n1000000000 | 3*2^2+1\n");
  report_factor(0, 3, 1000000001);
  EXPECT_EQ(contents(), "earlier line\n1000000000 | 3*2^2+1\n1000000001 | 3*2^3+1\n");
  EXPECT_FALSE(open_in_this_process());
  report_factor(0, 4, 1000000007);
  EXPECT_EQ(contents(), "earlier line\n1000000000 | 3*2^2+1\n1000000001 | 3*2^3+1\n1000000007 | 3*2^4+1\n");
  EXPECT_FALSE(open_in_this_process());
}

TEST_F(factors_file, holds_no_duplicates_nor_small_factors) {
  build({2, 3, 1, 1, 0, 0, 10, all_m(0, 10)});
  options.duplicates = true;
  options.minimum = 1000;
  report_factor(0, 4, 7);                 // below the minimum
  report_factor(0, 4, 2000000011);        // duplicate now
  report_factor(0, 5, 2000000000000ull);  // new
  close_factors_file();
  EXPECT_EQ(contents(), "2000000000000 | 3*2^5+1\n");
}

TEST_F(factors_file, open_failure_is_fatal) {
  build({2, 3, 1, 1, 0, 0, 10, all_m(0, 10)});
  const std::string missing = dir_.file("no/such/dir/tvfactors.txt");
  options.factors_file = missing.c_str();
  EXPECT_EQ(test_support::thrown_error([this] { report_factor(0, 2, 1000); }),
            "Failed to open output file `" + missing + "': No such file or directory.");
}

// A factor that cannot be written must end the run before any save could
// record a prime beyond it, whether the file stays open or is closed after
// the line.
TEST_F(factors_file, write_failure_is_fatal) {
  for (const uint64_t p : {1000ull, 1000000001ull}) {
    SCOPED_TRACE(p);
    close_factors_file();
    build({2, 3, 1, 1, 0, 0, 10, all_m(0, 10)});
    options.factors_file = "/dev/full";
    EXPECT_ERROR_LINE(report_factor(0, 2, p), "^ERROR: Could not write to factors file `/dev/full': No space left on device\\.\n$");
  }
}

// A closed factors file that cannot be reopened for its sync cannot be shown
// to hold its lines, so the save that would follow must not happen.
TEST_F(factors_file, sync_failure_is_fatal) {
  build({2, 3, 1, 1, 0, 0, 10, all_m(0, 10)});
  report_factor(0, 2, 1000000001);  // written and closed, not yet synced
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  EXPECT_ERROR_LINE(sync_factors_file(), "^ERROR: Could not write to factors file `.*tvfactors.txt': No such file or directory\\.\n$");
}

// A run killed in the middle of a line leaves an incomplete last line; the
// next run cuts it off, with a warning, instead of gluing its first line on.
TEST_F(factors_file, incomplete_last_line_is_dropped_with_a_warning) {
  struct partial_case {
    const char* name;
    std::string before;
    std::string kept;
    std::string warning_tail;  // after "dropped its last ", or "" for none
  };
  const std::string long_tail(5000, 'x');
  const partial_case cases[] = {
      {"cut after the exponent", "1000003 | 3*2^100+1\n8834383 | 45*2^100003", "1000003 | 3*2^100+1\n",
       "21 bytes: `8834383 | 45*2^100003'."},
      {"no newline at all", "88", "", "2 bytes: `88'."},
      {"one byte", "1000003 | 3*2^100+1\n8", "1000003 | 3*2^100+1\n", "1 byte: `8'."},
      {"an unprintable tail longer than a read block", "a\n" + std::string("\x01\t") + long_tail, "a\n",
       "5002 bytes: `??" + std::string(78, 'x') + "...'."},
      {"whole lines", "1000003 | 3*2^100+1\n", "1000003 | 3*2^100+1\n", ""},
      {"empty", "", "", ""},
  };
  for (const partial_case& t : cases) {
    SCOPED_TRACE(t.name);
    build({2, 3, 1, 1, 0, 0, 10, all_m(0, 10)});
    dir_.write("tvfactors.txt", t.before);
    testing::internal::CaptureStderr();
    report_factor(0, 2, 1000);
    const std::string err = testing::internal::GetCapturedStderr();
    close_factors_file();
    EXPECT_EQ(contents(), t.kept + "1000 | 3*2^2+1\n");
    EXPECT_EQ(err, t.warning_tail.empty() ? ""
                                          : "WARNING: Factors file `" + path_ +
                                                "' ended in an incomplete line; dropped its last " + t.warning_tail +
                                                "\n");
  }
}

// Processes appending to one factors file at the same time never split each
// other's lines: each line is one write on a descriptor opened for appending.
TEST_F(factors_file, concurrent_appenders_keep_every_line_whole) {
  base_b = 2;
  constexpr int writers = 3;
  constexpr uint32_t lines_each = 3000;
  // The file is opened (and its end checked) once, before the writers start,
  // as a run does under its lock: the writers share the open file.
  append_factor(999, 1, 0, 999999);
  EXPECT_TRUE(test_support::children_together(writers, [&](int w) {
    for (uint32_t i = 0; i < lines_each; ++i) append_factor(1000 + w, 1, i, 1000000 * (w + 1) + i);
    close_factors_file();
  }));
  close_factors_file();
  std::set<std::string> expected = {"999999 | 999*2^0+1"}, seen;
  for (int w = 0; w < writers; ++w)
    for (uint32_t i = 0; i < lines_each; ++i)
      expected.insert(std::to_string(1000000 * (w + 1) + i) + " | " + std::to_string(1000 + w) + "*2^" +
                      std::to_string(i) + "+1");
  std::istringstream lines(contents());
  std::string line;
  uint32_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(expected.count(line)) << "damaged line `" << line << "'";
    seen.insert(line);
  }
  EXPECT_EQ(count, writers * lines_each + 1);
  EXPECT_EQ(seen, expected);
}

}  // namespace
