// The started, progress and stopped reports: exact texts, plurals, the
// verbosity filter and the time-stamped lines in the log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <regex>
#include <string>
#include <vector>

#include "settings/sieve_options.hpp"
#include "run/run_fixture.hpp"
#include "run/status_reports.hpp"
#include "sequences/subsequence.hpp"
#include "support/run_binary.hpp"

namespace {

using run_test::run_control;

// Runs the test body inside a temporary directory (the log file and any
// sieve file land there) and returns to the old directory afterwards.
class in_temp_directory {
 public:
  // getcwd with a null buffer allocates the path itself, so old_ is owned here and freed in the
  // destructor. dir_ is declared before old_ and is therefore ready when the body changes into it.
  in_temp_directory() : old_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir_.path().c_str()), 0); }
  ~in_temp_directory() {
    // Members are destroyed after this body, so the process has already left the directory when
    // dir_ goes.
    EXPECT_EQ(chdir(old_), 0);
    free(old_);
  }
  const test_support::temp_dir& dir() const { return dir_; }

 private:
  test_support::temp_dir dir_;
  char* old_;
};

// A log line: the C-locale "%c" stamp, one space, the message.
::testing::AssertionResult logged(const std::string& log, const std::string& message) {
  // The message is escaped character by character ("$&" is the matched character), so its dots and
  // dashes count as plain text. With multiline, ^ and $ match at each line's ends: the line may
  // stand anywhere in the log, but nothing may follow the message on it.
  const std::regex stamped(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4} )" +
                               std::regex_replace(message, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                               "$",
                           std::regex::multiline);
  if (std::regex_search(log, stamped)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no stamped line \"" << message << "\" in:\n" << log;
}

TEST(format_seconds, decimals_shrink_as_the_time_grows) {
  struct case_t {
    uint32_t ms;
    const char* text;
  };
  const std::vector<case_t> cases = {
      {0, "0.000"},         {1, "0.001"},        {1234, "1.234"},     {9999, "9.999"},
      {10000, "10.00"},     {12345, "12.35"},    {99999, "100.00"},   {100000, "100.0"},
      {123456, "123.5"},    {999999, "1000.0"},  {1000000, "1000"},   {1234567, "1235"},
      {4294967295u, "4294967"},
  };
  for (const case_t& c : cases) EXPECT_STREQ(format_seconds(c.ms).text, c.text) << c.ms << " ms";
}

TEST(format_seconds, rounds_to_nearest_whatever_the_callers_rounding_mode) {
  const int old = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  const std::string text = format_seconds(12345).text;
  const int during = std::fegetround();
  std::fesetround(old);
  EXPECT_EQ(text, "12.35");
  EXPECT_EQ(during, FE_TOWARDZERO) << "the caller's mode is restored";
}

TEST_F(run_control, progress_line_pieces_and_plurals) {
  struct case_t {
    uint32_t eliminated;
    uint32_t ms_per_term;
    const char* line;
  };
  const std::vector<case_t> cases = {
      {0, 0, "p=1000003, 2500 p/sec, 0 terms eliminated, 9 remain\n"},
      {1, 0, "p=1000003, 2500 p/sec, 1 term eliminated, 9 remain\n"},
      {2, 1234, "p=1000003, 2500 p/sec, 1.234 sec/n, 2 terms eliminated, 9 remain\n"},
      {1, 1234567, "p=1000003, 2500 p/sec, 1235 sec/n, 1 term eliminated, 9 remain\n"},
  };
  options.verbosity = 1;
  terms_remaining = 9;
  for (const case_t& c : cases) {
    terms_eliminated = c.eliminated;
    ::testing::internal::CaptureStdout();
    report_progress(run, 1000003, 2500, c.ms_per_term);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
  }
  options.verbosity = 0;
  ::testing::internal::CaptureStdout();
  report_progress(run, 1000003, 2500, 1234);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "-q prints no progress";
}

TEST_F(run_control, started_and_stopped_lines_are_logged_with_a_time_stamp) {
  in_temp_directory here;
  options.nmin = 1000;
  options.nmax = 100000;
  options.pmin = 3;
  options.pmax = 1000000000;
  options.verbosity = 1;
  terms_eliminated = 1;
  terms_remaining = 4;

  ::testing::internal::CaptureStdout();
  report_started(run);
  report_stopped(run, "--pmax was reached", 1000000000);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "tolvane started: 1000 <= n <= 100000, 3 <= p <= 1000000000\n"
            "Sieving 3 <= p <= 1000000000 eliminated 1 term, 4 remain.\n"
            "tolvane stopped: at p=1000000000 because --pmax was reached.\n");
  const std::string log = here.dir().read("tolvane.log");
  EXPECT_TRUE(logged(log, "tolvane started: 1000 <= n <= 100000, 3 <= p <= 1000000000"));
  EXPECT_TRUE(logged(log, "tolvane stopped: at p=1000000000 because --pmax was reached."));

  // Quiet: the summary is not printed, the log still gets both lines.
  options.verbosity = 0;
  terms_eliminated = 0;
  ::testing::internal::CaptureStdout();
  report_started(run);
  report_stopped(run, "SIGINT was received", 5000011);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(logged(here.dir().read("tolvane.log"),
                     "tolvane stopped: at p=5000011 because SIGINT was received."));
}

}  // namespace
