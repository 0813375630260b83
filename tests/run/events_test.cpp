// Acting on events: the progress report through handle_pending_events with
// the injected clock, the start hook at startup (where the command line
// installs its signal handlers), and the order and outcome of stops by
// signal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "cli/stop_handlers.hpp"
#include "run/run_fixture.hpp"
#include "run/stop_reason.hpp"
#include "support/run_binary.hpp"

namespace {

using run_test::run_control;

void restore_default_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
}

void (*current_handler(int sig))(int) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler;
}

TEST_F(run_control, report_events_print_the_progress_since_the_last_report) {
  options.verbosity = 1;
  options.stop_rate_ms = 0;
  terms_eliminated = 5;
  terms_remaining = 7;
  run_test::fake_now_ms = 0;
  run.timers.reset_timers(1000, options);
  for (uint64_t ms : {1000, 2000}) {
    run_test::fake_now_ms = ms;
    run.timers.record_elimination_time();
  }

  ::testing::internal::CaptureStdout();
  run.events.raise_event(EVENT_REPORT);
  handle_pending_events(run, 61000);
  run.events.raise_event(EVENT_REPORT);  // same millisecond: skipped
  handle_pending_events(run, 62000);
  run_test::fake_now_ms = 4000;
  run.events.raise_event(EVENT_REPORT);
  handle_pending_events(run, 121000);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "p=61000, 30000 p/sec, 1.000 sec/n, 5 terms eliminated, 7 remain\n"
            "p=121000, 30000 p/sec, 2.000 sec/n, 5 terms eliminated, 7 remain\n");
  EXPECT_FALSE(run.events.events_pending);
}

// The command line's handlers, installed by the start hook, only raise the
// process's flags; a second signal of a kind is absorbed into the first.
TEST_F(run_control, startup_installs_handlers_that_only_raise_events) {
  options.report_seconds = 60;
  options.verbosity = 1;
  run_test::fake_now_ms = 5000;
  int started = 0;
  run.on_sieving_start = [](void* context) {
    ++*static_cast<int*>(context);
    install_stop_handlers();
  };
  run.hook_context = &started;
  run.events.raise_event(EVENT_STARTUP);
  handle_pending_events(run, 3);
  EXPECT_EQ(run.timers.next_report, 65u) << "timers start at the startup event";
  EXPECT_EQ(started, 1);

  const stop_signals& flags = process_stop_signals();
  std::raise(SIGINT);
  std::raise(SIGINT);  // absorbed into the first
  std::raise(SIGTERM);
  restore_default_signals();
  EXPECT_TRUE(flags.raised);
  EXPECT_EQ(flags.sigint, 1);
  EXPECT_EQ(flags.sigterm, 1);
}

// SIGHUP and SIGPIPE stop the run too, unless the process was started with
// them ignored (nohup, a parent that ignores SIGPIPE): then they stay so.
TEST(stop_handlers, hang_up_and_broken_pipe_are_caught_unless_ignored_already) {
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  install_stop_handlers();
  EXPECT_EQ(current_handler(SIGHUP), SIG_IGN);
  EXPECT_EQ(current_handler(SIGPIPE), SIG_IGN);

  restore_default_signals();
  install_stop_handlers();
  const stop_signals& flags = process_stop_signals();
  std::raise(SIGHUP);
  std::raise(SIGPIPE);
  restore_default_signals();
  EXPECT_TRUE(flags.raised);
  EXPECT_EQ(flags.sighup, 1);
  EXPECT_EQ(flags.sigpipe, 1);
}

TEST_F(run_control, sigterm_is_acted_on_before_sigint_and_stops_the_run_once) {
  test_support::temp_dir dir;
  options.pmin = 3;
  options.pmax = 1000000000;
  options.verbosity = 0;
  const std::string home = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  stop_signals flags;
  flags.raise(SIGINT);
  flags.raise(SIGTERM);
  run.signals = &flags;
  stop_reason reason = stop_reason::STOP_PMAX_REACHED;
  try {
    handle_pending_events(run, 1000003);
  } catch (const run_stopped& stop) {
    reason = stop.end.reason;
  }
  ASSERT_EQ(chdir(home.c_str()), 0);
  EXPECT_EQ(reason, stop_reason::STOP_SIGTERM);
  const std::string log = dir.read("tolvane.log");
  EXPECT_NE(log.find("tolvane stopped: at p=1000003 because SIGTERM was received.\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("SIGINT"), std::string::npos) << "the run stops once";
}

}  // namespace
