// The history file read back after it is written, the damaged and stale
// points a resumed run must not take, the thinning of a long history, and
// the file each kind of run keeps it beside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/progress_history.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

namespace {

// The times are kept to the last bit, a rate far below a millisecond too.
TEST(progress_history, text_reads_back_as_written) {
  const std::vector<history_point> points = {{3, 0, 5000, 0},
                                             {1000003, 0.0004, 4000, 0.0016},
                                             {18446744073709551557ull, 0.1 + 0.2, 0, 4294967.295}};
  const std::string text = history_text(points);
  EXPECT_EQ(text, "tolvane history 2\n3 0 5000 0\n1000003 4e-04 4000 0.0016\n"
                  "18446744073709551557 0.30000000000000004 0 4294967.295\n");
  EXPECT_EQ(parse_history(text), points);
}

// A history of the first version, in whole milliseconds, still counts.
TEST(progress_history, a_first_version_file_reads_as_seconds_without_processor_time) {
  EXPECT_EQ(parse_history("tolvane history 1\n3 0 5000\n1000003 12 4000\n"),
            (std::vector<history_point>{{3, 0, 5000, 0}, {1000003, 0.012, 4000, 0}}));
}

TEST(progress_history, reading_stops_at_the_first_line_that_is_no_point_in_order) {
  struct damaged {
    const char* text;
    std::size_t points;
  };
  for (const damaged& d : {damaged{"tolvane history 2\n10 1 5 0.5\n20 2.5e-4 4 3\n", 2},
                           {"tolvane history 2\n10 1 5 0.5\n20 -2 4 3\n", 1},  // a negative time
                           {"tolvane history 2\n10 1 5 0.5\n20 nan 4 3\n", 1},
                           {"tolvane history 2\n10 1 5 0.5\n20 2 4 inf\n", 1},
                           {"tolvane history 2\n10 1 5 0.5\n20 2 4 1e999\n", 1},  // beyond a double
                           {"tolvane history 2\n10 1 5 0.5\n20 2 4\n", 1},  // no processor time
                           {"tolvane history 1\n10 1 5\n20 2 4\n", 2},
                           {"tolvane history 1\n10 1 5\n20 2 4", 1},          // torn last line
                           {"tolvane history 1\n10 1 5\n20 2 4 9\n30 3 3\n", 1},  // a field too many
                           {"tolvane history 1\n10 1 5\n-20 2 4\n", 1},
                           {"tolvane history 1\n10 1 5\n20 2 99999999999\n", 1},  // beyond 32 bits
                           {"tolvane history 1\n10 1 5\n10 2 4\n30 3 3\n", 1},  // not increasing
                           {"tolvane history 1\n10  1 5\n", 0},
                           {"tolvane history 3\n10 1 5 1\n", 0},
                           {"10 1 5\n", 0},
                           {"", 0}}) {
    EXPECT_EQ(parse_history(d.text).size(), d.points) << d.text;
  }
}

TEST(progress_history, a_resumed_run_keeps_the_points_below_its_start) {
  std::vector<history_point> points = {{10, 1, 9}, {20, 2, 8}, {30, 3, 7}};
  keep_history_below(points, 21);
  EXPECT_EQ(points, (std::vector<history_point>{{10, 1, 9}, {20, 2, 8}}));
  // The bound is exclusive: 21 kept the point at 20, and 20 itself now drops it.
  keep_history_below(points, 20);
  EXPECT_EQ(points, (std::vector<history_point>{{10, 1, 9}}));
  keep_history_below(points, 3);
  EXPECT_TRUE(points.empty());
}

TEST(progress_history, a_long_history_thins_its_older_half_and_keeps_its_ends) {
  std::vector<history_point> points;
  // Filling up to the limit must not thin anything yet; only the next point does.
  for (uint64_t p = 1; p <= history_point_limit; ++p) add_history_point(points, {p, 1, 1});
  ASSERT_EQ(points.size(), history_point_limit);
  add_history_point(points, {history_point_limit + 1, 7, 7});
  EXPECT_LE(points.size(), history_point_limit);
  EXPECT_GT(points.size(), history_point_limit / 2);
  EXPECT_EQ(points.front().p, 1u);
  EXPECT_EQ(points.back(), (history_point{history_point_limit + 1, 7, 7}));
  // Strict order has to survive the thinning, since parse_history stops at the first p that does
  // not increase and would lose every point after it.
  for (std::size_t i = 1; i < points.size(); ++i) ASSERT_LT(points[i - 1].p, points[i].p);
  // The newest half is whole: consecutive p.
  for (std::size_t i = points.size() - history_point_limit / 2; i < points.size(); ++i)
    ASSERT_EQ(points[i].p, points[i - 1].p + 1) << i;
  // A point at the last p replaces it.
  add_history_point(points, {history_point_limit + 1, 9, 6});
  EXPECT_EQ(points.back(), (history_point{history_point_limit + 1, 9, 6}));
}

TEST(progress_history, kept_beside_the_file_that_records_the_run) {
  sequence_tables sequences;
  sequences.base_b = 2;
  struct name_case {
    const char* output;
    bool checkpoint, pfgw;
    const char* history;
  };
  // Each case turns off the choice that won before it: the output file comes first even with the
  // other two set, then the checkpoint file, then the pfgw file.
  for (const name_case& c : {name_case{"a.out", true, true, "a.out.history"},
                             {nullptr, true, true, "cp.txt.history"},
                             {nullptr, false, true, "tv_2.pfgw.history"}}) {
    sieve_options options;
    options.output = c.output;
    options.checkpoint = c.checkpoint;
    // Set in all three cases, so the last one shows that the checkpoint flag decides, not the
    // presence of a name.
    options.checkpoint_file = "cp.txt";
    options.pfgw = c.pfgw;
    EXPECT_EQ(history_file_name(sequences, options), c.history);
  }
}

}  // namespace
