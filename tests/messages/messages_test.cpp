// Console messages by verbosity, warnings and fatal errors, the log file, and
// allocation that ends the program.
#include "messages/messages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/thrown_error.hpp"
#include "settings/sieve_options.hpp"
#include "support/run_binary.hpp"
#include "support/case_names.hpp"
#include "support/child_processes.hpp"

namespace {

// Runs each test in a fresh directory with a console of its own at the
// default verbosity, and puts back the working directory afterwards.
class messages_test : public ::testing::Test {
 protected:
  // Log files are opened by relative name, so entering dir_ gives each test a tolvane.log of its
  // own. The old directory must be saved before the change.
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  // Runs before the members are destroyed, so the process has already left dir_ when its
  // destructor runs.
  void TearDown() override { std::filesystem::current_path(saved_cwd_); }
  test_support::temp_dir dir_;
  // Must be declared before out, which is constructed from it. Tests change options.verbosity
  // after that and expect out to follow.
  sieve_options options;
  const console out{options};

 private:
  std::filesystem::path saved_cwd_;
};

// Holds no expected standard error, because the warning must come out the same at each level.
struct verbosity_case {
  int verbosity;
  const char* expected_out;
};

class verbosity_filter : public messages_test, public ::testing::WithParamInterface<verbosity_case> {};

TEST_P(verbosity_filter, standard_output_is_filtered_and_standard_error_never) {
  options.verbosity = GetParam().verbosity;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Ends without a newline, so the next info call continues the line: "part 1, info done".
  out.info_partial("part %d,", 1);
  out.info(" info %s", "done");
  out.verbose("verbose %u", 7u);
  out.warning("careful %d", 3);
  const std::string err = testing::internal::GetCapturedStderr();
  // From here on this local hides the console member out, so calls on the console have to come
  // earlier.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, GetParam().expected_out);
  EXPECT_EQ(err, "WARNING: careful 3\n");
}

INSTANTIATE_TEST_SUITE_P(levels, verbosity_filter,
                         ::testing::Values(verbosity_case{0, ""}, verbosity_case{1, "part 1, info done\n"},
                                           verbosity_case{2, "part 1, info done\nverbose 7\n"}),
                         [](const auto& info) {
                           return test_support::case_name("verbosity " + std::to_string(info.param.verbosity),
                                                          info.index);
                         });

TEST_F(messages_test, a_long_warning_is_written_whole) {
  const std::string path(5000, 'x');
  testing::internal::CaptureStderr();
  out.warning("Problem closing file `%s'.", path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Problem closing file `" + path + "'.\n");
}

// A name may hold any byte: its control characters are written as C
// escapes, so that each message stays one line; the rest prints unchanged.
TEST_F(messages_test, control_characters_are_escaped_in_every_message) {
  const std::string forged = "in\nERROR: forged\t\x1b[31m\r\x7f\x01";
  const std::string escaped = "in\\nERROR: forged\\t\\x1b[31m\\r\\x7f\\x01";
  const std::string long_name = std::string(3000, 'x') + "\n";  // past the stack buffer
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  out.info("Read 1 sequence from input file `%s'.", forged.c_str());
  out.info_partial("p=%s", "\r5");
  out.info(",%s", " done");
  out.warning("Problem closing file `%s'.", long_name.c_str());
  out.error("Failed to open input file `%s'.", forged.c_str());
  out.error("Failed to open input file `%s'.", "caf\xc3\xa9\\n");  // UTF-8 and a backslash stay as they are
  out.log_event("removed `%s'", forged.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Read 1 sequence from input file `" + escaped + "'.\np=\\r5, done\nremoved `" + escaped + "'\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: Problem closing file `" + std::string(3000, 'x') + "\\n'.\n"
            "ERROR: Failed to open input file `" + escaped + "'.\n"
            "ERROR: Failed to open input file `caf\xc3\xa9\\n'.\n");
  const std::string log = dir_.read("tolvane.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" removed `" + escaped + "'\n"), std::string::npos) << log;

  std::vector<std::string> sunk;
  console sinking{options};
  sinking.set_sink([](void* context, message_stream, const char* text, bool) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
  }, &sunk);
  sinking.error("`%s'", forged.c_str());
  EXPECT_EQ(sunk, std::vector<std::string>{"`" + escaped + "'"});
}

// The stamp is strftime "%c" and a space: in the default locale it has the
// form "Mon Jan  2 15:04:05 2006 ".
bool has_stamp_then(const std::string& line, const std::string& message) {
  const std::string tail = " " + message;
  // Keeps the unsigned subtractions below from wrapping when the line is shorter than the message.
  // The exact stamp length is checked at the end.
  if (line.size() <= tail.size() + 20) return false;
  if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string stamp = line.substr(0, line.size() - tail.size());
  // In "Mon Jan  2 15:04:05 2006" the spaces after the day and month names are at 3 and 7, the
  // colons at 13 and 16, and the length is 24.
  return stamp.size() == 24 && stamp[3] == ' ' && stamp[7] == ' ' && stamp[13] == ':' && stamp[16] == ':';
}

TEST_F(messages_test, log_lines_are_stamped_appended_and_echoed_without_stamp) {
  testing::internal::CaptureStdout();
  out.log_event("%s started: %u <= n <= %u", "tolvane", 1u, 100u);
  out.log_event("second %d", 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tolvane started: 1 <= n <= 100\nsecond 2\n");

  const std::string log = dir_.read("tolvane.log");
  const std::size_t first_end = log.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_TRUE(has_stamp_then(log.substr(0, first_end), "tolvane started: 1 <= n <= 100")) << log;
  const std::string rest = log.substr(first_end + 1);
  // Calling back() on an empty string is undefined, so a missing second line has to end the test
  // here.
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), '\n');
  EXPECT_TRUE(has_stamp_then(rest.substr(0, rest.size() - 1), "second 2")) << log;
}

TEST_F(messages_test, quiet_log_event_still_writes_the_file) {
  dir_.write("tolvane.log", "earlier line\n");
  options.verbosity = 0;
  testing::internal::CaptureStdout();
  out.log_event("quiet %d", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string log = dir_.read("tolvane.log");
  // rfind with position 0 can match only at the start, so this checks that the earlier line is
  // still first and the log was appended to.
  EXPECT_EQ(log.rfind("earlier line\n", 0), 0u) << log;
  EXPECT_NE(log.find(" quiet 0\n"), std::string::npos) << log;
}

// Runs sharing a directory share its log: every line must reach the file
// whole, also one longer than any stream buffer.
TEST_F(messages_test, log_lines_of_processes_sharing_the_log_stay_whole) {
  options.verbosity = 0;
  constexpr int writers = 3;
  constexpr int lines_each = 150;
  const std::vector<std::size_t> lengths = {10, 6000, 300, 9000};
  EXPECT_TRUE(test_support::children_together(writers, [&](int w) {
    for (int i = 0; i < lines_each; ++i) {
      const std::string text(lengths[i % lengths.size()], static_cast<char>('a' + w));
      out.log_event("writer %d: %s", w, text.c_str());
    }
  }));
  std::istringstream log(dir_.read("tolvane.log"));
  std::string line;
  int count = 0;
  while (std::getline(log, line)) {
    const std::size_t at = line.find(" writer ");
    ASSERT_NE(at, std::string::npos) << line.substr(0, 80);
    const int w = line[at + 8] - '0';
    ASSERT_TRUE(w >= 0 && w < writers) << line.substr(0, 80);
    const std::string text = line.substr(at + 11);
    EXPECT_TRUE(has_stamp_then(line, "writer " + std::to_string(w) + ": " + text)) << line.substr(0, 80);
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), text.size()), lengths.end()) << line.substr(0, 80);
    EXPECT_EQ(text.find_first_not_of(static_cast<char>('a' + w)), std::string::npos) << line.substr(0, 80);
    ++count;
  }
  EXPECT_EQ(count, writers * lines_each);
}

// A log that cannot take the line warns as a failed close did before.
TEST_F(messages_test, failed_log_write_warns) {
  std::filesystem::create_symlink("/dev/full", dir_.file("tolvane.log"));
  options.verbosity = 0;
  testing::internal::CaptureStderr();
  out.log_event("no room %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Problem closing file `tolvane.log': No space left on device.\n");
}

// A directory of that name makes the open fail even for a privileged user.
TEST_F(messages_test, unopenable_log_warns_and_still_prints) {
  std::filesystem::create_directory(dir_.file("tolvane.log"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  out.log_event("removed candidate sequence %s from the sieve", "3*2^n+1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: could not open log file `tolvane.log': Is a directory.\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "removed candidate sequence 3*2^n+1 from the sieve\n");
}

TEST(fatal_error, throws_the_formatted_message_without_prefix) {
  EXPECT_EQ(test_support::thrown_error([] { fatal_error("Unrecognised sequence or file `%s'.", "x"); }),
            "Unrecognised sequence or file `x'.");
  // A message longer than any stack buffer arrives whole.
  const std::string path(5000, 'a');
  EXPECT_EQ(test_support::thrown_error([&] { fatal_error("Failed to open input file `%s'.", path.c_str()); }),
            "Failed to open input file `" + path + "'.");
}

// The command line's report of an error: one line on standard error, after
// whatever standard output still held.
TEST(print_error, flushes_standard_output_first) {
  test_support::temp_dir dir;
  const std::string path = dir.file("out.txt");
  // The statement runs in a child process, so redirecting stdout leaves the test program's own
  // alone. Full buffering holds the text back and _Exit does not flush, so it reaches the file
  // only if error() flushes first. Status 2 marks a failed redirection.
  EXPECT_EXIT(
      {
        if (!std::freopen(path.c_str(), "w", stdout)) std::_Exit(2);
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        const sieve_options options;
        const console out(options);
        out.info_partial("p=%d", 5);
        std::fputs(" pending", stdout);
        out.error("stop");
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(1), "^ERROR: stop\n$");
  EXPECT_EQ(dir.read("out.txt"), "p=5 pending");
}

}  // namespace
