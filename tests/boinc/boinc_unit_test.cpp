// tolvane-boinc in the BOINC API's standalone mode (no client; a logical
// name resolves to itself, or through a <soft_link> file to the file it
// names): a unit run returns the factors file and done record tolvane --unit
// files for it; killed with SIGKILL after a checkpoint the client asked for
// (an init_data.xml with a checkpoint period of one second, which the API
// reads even standalone), it resumes from that checkpoint and returns the
// same; and each failure finishes with status 1 and no outputs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using test_support::run_result;
using test_support::temp_dir;

// A sanitized program is about fifteen times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* long_pmax = "30000000";
#else
constexpr const char* long_pmax = "200000000";
#endif

run_result boinc(const temp_dir& slot, const std::vector<std::string>& args) {
  return test_support::run_program(TOLVANE_BOINC_BINARY, slot, args);
}

// sieve.txt (four sequences, 1 <= n <= 8000, sieved to 1000) split into
// units up to pmax, each unit run by tolvane --unit as the reference.
class boinc_unit : public ::testing::Test {
 protected:
  void split(const std::string& pmax, const std::string& units) {
    ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "-n", "1", "-N", "8000", "-P", "1000", "-o", "sieve.txt", "3*2^n-1",
                                      "5*2^n+1", "7*2^n-1", "9*2^n+1"})
                  .exit_status,
              0);
    ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "--split", units, "-P", pmax, "sieve.txt"}).exit_status, 0);
  }
  void reference(const std::string& unit) {
    ASSERT_EQ(test_support::run(dir, {"-q", "-Z", "--unit", unit, "sieve.txt"}).exit_status, 0);
  }
  std::string unit_file(const std::string& unit, const char* suffix) const {
    return dir.read("sieve.txt.units/" + unit + "." + suffix);
  }
  // The plan's two files as the inputs manifest and sieve of the slot.
  void give_inputs() const {
    slot.write("manifest", dir.read("sieve.txt.units/manifest"));
    slot.write("sieve", dir.read("sieve.txt.units/sieve"));
  }

  temp_dir dir, slot;
};

TEST_F(boinc_unit, a_unit_returns_what_tolvane_unit_files_through_soft_links) {
  split("5000000", "2");
  reference("1");
  // Every logical name a link into the project's folder, as the client makes them.
  temp_dir project;
  project.write("plan_manifest", dir.read("sieve.txt.units/manifest"));
  project.write("plan_sieve", dir.read("sieve.txt.units/sieve"));
  const auto link = [&](const char* logical, const char* physical) {
    slot.write(logical, "<soft_link>" + project.file(physical) + "</soft_link>\n");
  };
  link("manifest", "plan_manifest");
  link("sieve", "plan_sieve");
  link("factors", "result_factors");
  link("done", "result_done");

  const run_result run = boinc(slot, {"--nthreads", "2", "1"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.err.find("called boinc_finish(0)"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(project.read("result_factors"), unit_file("1", "factors"));
  EXPECT_EQ(project.read("result_done"), unit_file("1", "done"));
  EXPECT_EQ(slot.read("factors"), "<soft_link>" + project.file("result_factors") + "</soft_link>\n");
  const run_result valid = test_support::run_program(
      TOLVANE_VALIDATE_BINARY, dir, {"sieve.txt", "1", project.file("result_factors"), project.file("result_done")});
  EXPECT_EQ(valid.exit_status, 0) << valid.out;

  // Run again once done, it returns the same at once.
  std::filesystem::remove(project.file("result_done"));
  EXPECT_EQ(boinc(slot, {"1"}).exit_status, 0);
  EXPECT_EQ(project.read("result_done"), unit_file("1", "done"));
}

// Whether a started process has ended (a zombie not yet waited for).
bool has_ended(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("State:", 0) == 0) return line.find('Z') != std::string::npos;
  return true;
}

// The "tolvane started: ..." lines of a log.
std::vector<std::string> started_lines(const std::string& log) {
  std::vector<std::string> started;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("tolvane started: ") != std::string::npos) started.push_back(line);
  return started;
}

TEST_F(boinc_unit, killed_after_a_checkpoint_it_resumes_from_it_and_returns_the_uninterrupted_result) {
  split(long_pmax, "1");
  reference("0");
  give_inputs();
  slot.write("init_data.xml", "<app_init_data>\n<checkpoint_period>1</checkpoint_period>\n</app_init_data>\n");
  const int pid = test_support::start_program(TOLVANE_BOINC_BINARY, slot, "first", {"0"});
  const std::string checkpoint = "tolvane.units/0.checkpoint";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!slot.exists(checkpoint) && std::chrono::steady_clock::now() < deadline &&
         !has_ended(pid))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::string saved = slot.read(checkpoint);
  kill(pid, SIGKILL);
  const run_result killed = test_support::wait_tagged(slot, "first", pid);
  ASSERT_EQ(killed.signal, SIGKILL) << "the unit ended before its first checkpoint: " << killed.err;
  ASSERT_EQ(saved.rfind("pmin=", 0), 0u) << saved;
  EXPECT_FALSE(slot.exists("factors"));
  EXPECT_FALSE(slot.exists("done"));
  const std::string p = saved.substr(5, saved.find('\n') - 5);
  ASSERT_NE(p, "1000");

  const run_result resumed = boinc(slot, {"0"});
  EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
  const std::vector<std::string> started = started_lines(slot.read("tolvane.units/0.log"));
  ASSERT_EQ(started.size(), 2u) << slot.read("tolvane.units/0.log");
  EXPECT_NE(started[0].find(", 1000 <= p <= "), std::string::npos) << started[0];
  EXPECT_NE(started[1].find(", " + p + " <= p <= "), std::string::npos) << started[1];
  EXPECT_EQ(slot.read("factors"), unit_file("0", "factors"));
  EXPECT_EQ(slot.read("done"), unit_file("0", "done"));
}

TEST_F(boinc_unit, a_failure_finishes_with_status_1_and_no_outputs) {
  split("5000000", "2");
  const struct {
    const char* name;
    bool inputs;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"no inputs", false, {"0"},
       "ERROR: Input file `manifest' (`manifest') cannot be read: No such file or directory."},
      {"no such unit", true, {"2"}, "ERROR: --unit 2: `tolvane.units' has units 0 to 1."},
      {"no unit", true, {}, "ERROR: Usage: tolvane-boinc [--nthreads N] UNIT"},
      {"no threads", true, {"--nthreads", "0", "1"}, "ERROR: --nthreads 0: the number of threads must be 1 to 1024."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir task;
    if (c.inputs) {
      task.write("manifest", dir.read("sieve.txt.units/manifest"));
      task.write("sieve", dir.read("sieve.txt.units/sieve"));
    }
    const run_result run = boinc(task, c.args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find(c.error + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("called boinc_finish(1)"), std::string::npos) << run.err;
    EXPECT_FALSE(task.exists("factors"));
    EXPECT_FALSE(task.exists("done"));
  }
}

}  // namespace
