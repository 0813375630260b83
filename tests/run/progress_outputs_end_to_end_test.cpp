// The progress outputs of the real binary, with its clock sped up by the
// timing shim so that a run of a second makes a report every few
// milliseconds: the --eta lines, the -v closing line, the status file and
// the chart with its history read back against the run's own output, the
// history carried across a resume, no file at all without the options, and
// files that cannot be written warned of once without harm to the sieve.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.hpp"
#include "support/xml_tree.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;
using test_support::with;

// Two sequences, sieved to 3e7 in about a second: with the clock 200 times
// faster "-r 1" reports every 5 ms and "-s 1" saves every 0.3 s.
const std::vector<std::string> sieve_args = {"-Z", "-r", "1", "-s", "1", "-N", "20000", "1003*2^n-1", "1005*2^n-1"};

test_support::environment fast_clock() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  return {std::string("LD_PRELOAD=") + TOLVANE_TIMING_SHIM, "TOLVANE_SHIM_CLOCK_SPEEDUP=200",
          "ASAN_OPTIONS=" + asan_options + "verify_asan_link_order=0"};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::set<std::string> names_in(const temp_dir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename());
  return names;
}

// The value of a member of the status file's one object, as its text.
std::string member(const std::string& json, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + name + "\": (\"[^\"]*\"|[^,}]+)"))) return "(missing)";
  return m[1];
}

// A duration as the program prints it (the clock runs fast, so any unit).
const std::string duration = R"((\d+s|\d+m\d\ds|\d+h\d\dm|\d+d\d\dh|unknown))";

struct end_figures {
  std::string eliminated, remain;
};

end_figures sieving_line(const std::string& out, const std::string& pmax) {
  std::smatch m;
  const std::regex line("Sieving 3 <= p <= " + pmax + " eliminated (\\d+) terms?, (\\d+) remain\\.\n");
  if (!std::regex_search(out, m, line)) return {};
  return {m[1], m[2]};
}

struct history_line {
  uint64_t p;
  double seconds;
  uint32_t terms;
  double cpu_seconds;
};

std::vector<history_line> history_of(const std::string& text) {
  std::vector<history_line> points;
  const std::vector<std::string> lines = lines_of(text);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return points;
  EXPECT_EQ(lines[0], "tolvane history 2");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    history_line point{};
    in >> point.p >> point.seconds >> point.terms >> point.cpu_seconds;
    EXPECT_TRUE(in && in.peek() == EOF) << lines[i];
    if (!points.empty()) {
      EXPECT_GT(point.p, points.back().p) << lines[i];
    }
    points.push_back(point);
  }
  return points;
}

TEST(progress_outputs_end_to_end, every_output_agrees_with_the_run_and_the_history_survives_a_resume) {
  temp_dir dir;
  const std::vector<std::string> outputs = {"--eta", "--status-file", "st.json", "--chart", "c.svg", "-S", "100"};
  const run_result first = test_support::run(dir, with(with(with({"-v", "-t", "2"}, outputs), sieve_args), {"-P", "3e7"}),
                                             fast_clock());
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.err, "");

  // Every progress line ends in the share done and the time left; the
  // shares never fall.
  static const std::regex progress(R"(^p=\d+, \d+ p/sec(, [0-9.]+ sec/n)?, \d+ terms? eliminated, \d+ remain, )"
                                   R"((\d+\.\d)% done, ETA )" + duration + "$");
  double share = 0;
  int reports = 0;
  for (const std::string& line : lines_of(first.out)) {
    if (!line.starts_with("p=")) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, progress)) << line;
    EXPECT_GE(std::stod(m[2]), share) << line;
    EXPECT_LT(std::stod(m[2]), 100.0) << line;
    share = std::stod(m[2]);
    ++reports;
  }
  ASSERT_GE(reports, 3) << first.out;

  // -v: the closing line follows the end figures and counts their factors.
  const end_figures end = sieving_line(first.out, "30000000");
  ASSERT_FALSE(end.eliminated.empty()) << first.out;
  const std::regex closing("eliminated " + end.eliminated + " terms, " + end.remain +
                           " remain\\.\nElapsed " + duration + ", \\d+ p/sec on average, " + end.eliminated +
                           " factors found\\.\n");
  EXPECT_TRUE(std::regex_search(first.out, closing)) << first.out;

  const std::string status = dir.read("st.json");
  EXPECT_EQ(status.back(), '\n');
  EXPECT_EQ(std::count(status.begin(), status.end(), '\n'), 1);
  const std::map<std::string, std::string> expected = {
      {"state", "\"stopped\""}, {"reason", "\"--pmax was reached\""}, {"p", "30000000"}, {"pmin", "3"},
      {"pmax", "30000000"}, {"fraction_done", "1.0"}, {"terms_remaining", end.remain},
      {"factors_found", end.eliminated}, {"threads", "2"}, {"eta_seconds", "0.0"}, {"stop_rate_seconds", "100.0"},
      {"stop_cpu_seconds", "null"}, {"stop_cpu_reached_at_p", "null"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(member(status, name), value) << name << " in " << status;
  EXPECT_NE(member(status, "seconds_per_term"), "null");
  // The processor time is measured, not the wall-clock time times the
  // threads: the clock runs 200 times faster than the processors, so the
  // processor seconds per term come out far below the wall-clock ones.
  EXPECT_GT(std::stod(member(status, "cpu_seconds_per_term")), 0.0) << status;
  EXPECT_LT(std::stod(member(status, "cpu_seconds_per_term")), std::stod(member(status, "seconds_per_term"))) << status;
  EXPECT_GT(std::stod(member(status, "elapsed_seconds")), 0.0);
  // The seconds per term rise with p, so the trend reaches -S beyond the end.
  EXPECT_GT(std::stod(member(status, "stop_rate_reached_at_p")), 3e7) << status;

  const std::vector<history_line> history = history_of(dir.read("tolvane.out.history"));
  ASSERT_GE(history.size(), 3u);
  EXPECT_EQ(history.back().p, 30000000u);
  EXPECT_EQ(std::to_string(history.back().terms), end.remain);

  std::string error;
  const auto chart = test_support::parse_xml(dir.read("c.svg"), error);
  ASSERT_NE(chart, nullptr) << error;
  std::size_t timed = 0;
  for (const history_line& point : history) timed += (point.seconds != 0) + (point.cpu_seconds != 0);
  EXPECT_EQ(chart->by_id("rate-panel")->all("circle").size(), timed);
  EXPECT_EQ(chart->by_id("terms-panel")->all("circle").size(), history.size());
  EXPECT_TRUE(chart->by_id("headline")->text.starts_with("p=3e7, ")) << chart->by_id("headline")->text;
  EXPECT_NE(chart->by_id("stop-rate"), nullptr);

  EXPECT_EQ(names_in(dir),
            (std::set<std::string>{"tolvane.out", "tolvane.log", "st.json", "c.svg", "tolvane.out.history"}));

  // The resumed run keeps the points below its start and adds its own.
  const run_result second =
      test_support::run(dir, with(with({"-q", "--chart", "c.svg"}, {"-Z", "-r", "1", "-s", "1"}), {"-P", "6e7", "tolvane.out"}),
                        fast_clock());
  ASSERT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.out, "");
  const std::vector<history_line> resumed = history_of(dir.read("tolvane.out.history"));
  ASSERT_GT(resumed.size(), history.size() - 1);
  for (std::size_t i = 0; i + 1 < history.size(); ++i) EXPECT_EQ(resumed[i].p, history[i].p) << i;
  EXPECT_EQ(resumed.back().p, 60000000u);
  EXPECT_GT(resumed[history.size() - 1].p, 30000000u);
}

// A run the status file shows running, with the figures of its reports,
// then stopped by SIGTERM with the reason and the prime the log names.
TEST(progress_outputs_end_to_end, the_status_file_follows_a_run_to_its_stop_by_a_signal) {
  temp_dir dir;
  const int pid = test_support::start(
      dir, with({"--status-file", "st.json", "--chart", "c.svg", "-s", "0"}, with(sieve_args, {"-P", "1e12"})),
      fast_clock());
  ASSERT_TRUE(test_support::wait_for_stop_handlers(dir, pid));
  std::string status;
  for (int i = 0; i < 2000; ++i) {
    status = dir.read("st.json");
    if (member(status, "p") != "3" && member(status, "p") != "(missing)") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGTERM);
  const run_result r = test_support::wait(dir, pid);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(member(status, "state"), "\"running\"") << status;
  EXPECT_EQ(member(status, "reason"), "null");
  EXPECT_NE(member(status, "p_per_sec"), "0.0");
  EXPECT_GT(std::stod(member(status, "fraction_done")), 0.0);
  EXPECT_LT(std::stod(member(status, "fraction_done")), 1.0);
  EXPECT_NE(member(status, "eta_seconds"), "null");

  std::smatch m;
  const std::string log = dir.read("tolvane.log");
  ASSERT_TRUE(std::regex_search(log, m, std::regex("stopped: at p=(\\d+) because SIGTERM was received\\.")))
      << log;
  const std::string stopped = dir.read("st.json");
  EXPECT_EQ(member(stopped, "state"), "\"stopped\"");
  EXPECT_EQ(member(stopped, "reason"), "\"SIGTERM was received\"");
  EXPECT_EQ(member(stopped, "p"), m[1].str());
  EXPECT_EQ(member(stopped, "eta_seconds"), "null");
  EXPECT_EQ(history_of(dir.read("tolvane.out.history")).back().p, std::stoull(m[1]));
  EXPECT_EQ(dir.read("tolvane.out").substr(0, 5 + m[1].length() + 1), "pmin=" + m[1].str() + "\n");
}

// Without the options no file of theirs appears, and the default lines stay
// as they are; -q with a status file keeps it from reports nobody sees.
TEST(progress_outputs_end_to_end, the_files_exist_only_when_asked_for) {
  temp_dir plain;
  const run_result r = test_support::run(plain, with(sieve_args, {"-P", "1e7"}), fast_clock());
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(names_in(plain), (std::set<std::string>{"tolvane.out", "tolvane.log"}));
  EXPECT_EQ(r.out.find("% done"), std::string::npos);
  EXPECT_EQ(r.out.find("Elapsed "), std::string::npos);
  EXPECT_NE(r.out.find(" remain\n"), std::string::npos) << r.out;

  temp_dir quiet;
  const run_result q = test_support::run(quiet, with({"-q", "--status-file", "st.json"}, with(sieve_args, {"-P", "1e7"})),
                                         fast_clock());
  ASSERT_EQ(q.exit_status, 0) << q.err;
  EXPECT_EQ(q.out, "");
  EXPECT_EQ(member(quiet.read("st.json"), "state"), "\"stopped\"");
  EXPECT_NE(member(quiet.read("st.json"), "p_per_sec"), "0.0");
  EXPECT_FALSE(quiet.exists("tolvane.out.history"));
}

// A status file whose every write fails (a link to /dev/full): one warning
// for a run of many reports and saves, the chart and the sieve file of a
// run without it.
TEST(progress_outputs_end_to_end, files_that_cannot_be_written_are_warned_of_once) {
  temp_dir plain, failing;
  const std::vector<std::string> args = with(sieve_args, {"-P", "2e7"});
  ASSERT_EQ(test_support::run(plain, args).exit_status, 0);
  std::filesystem::create_symlink("/dev/full", failing.file("st.json"));
  const run_result r =
      test_support::run(failing, with({"--status-file", "st.json", "--chart", "c.svg", "--eta"}, args), fast_clock());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err,
            "WARNING: Could not write status file `st.json': No space left on device; sieving goes on (this warning is given once).\n");
  EXPECT_EQ(failing.read("tolvane.out"), plain.read("tolvane.out"));
  EXPECT_NE(failing.read("c.svg").find("<svg"), std::string::npos);
  EXPECT_GE(history_of(failing.read("tolvane.out.history")).size(), 2u);
}

}  // namespace
