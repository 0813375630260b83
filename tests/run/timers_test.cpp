// Timers, the elimination ring, the progress figures and the stop-rate
// strikes, driven by an injected clock.
#include <cstdint>
#include <limits>
#include <vector>

#include "run/run_fixture.hpp"

namespace {

using run_test::run_control;

uint64_t fake_cpu_us = 0;
uint64_t fake_cpu_clock() { return fake_cpu_us; }

// Steps a hand-set clock through the run's timers and checks what falls due, which figures come
// out and when a slow run is told to stop. The fixture class forwards to run.timers and passes it
// the test's options, so the clock and options must be set before reset_timers lays out the
// schedules from them. A tick raises events in run.events, and tick() takes them out again as a
// tick_result. Elimination times and strikes stay in run.timers between calls, so tests with
// several cases clear them in between.
struct tick_result {
  bool save;
  bool report;
};


class timers_test : public run_control {
 protected:
  tick_result tick() {
    run.timers.timer_tick(options, run.events);
    return {run.events.take_event(EVENT_SAVE), run.events.take_event(EVENT_REPORT)};
  }
  void reset_timers(uint64_t p) { run.timers.reset_timers(p, options); }
  // Back to the timers of a new run, the test's clocks kept.
  void clear_timer_state() {
    const clock_source kept = run.timers.clock;
    const cpu_clock_source kept_cpu = run.timers.cpu_clock;
    run.timers = run_timers{};
    run.timers.clock = kept;
    run.timers.cpu_clock = kept_cpu;
  }
  void record_elimination_time() { run.timers.record_elimination_time(); }
  uint32_t time_per_term(uint32_t now) const { return run.timers.time_per_term(now); }
  void remember_report(uint64_t p, uint32_t now) { run.timers.remember_report(p, now); }
  bool measure_progress(uint64_t p, uint32_t now, progress_figures& f) const {
    return run.timers.measure_progress(p, now, f);
  }
  bool stop_rate_strike(uint32_t ms_per_term, uint32_t eliminated) {
    return run.timers.stop_rate_strike(ms_per_term, eliminated, options);
  }
  uint32_t next_report_time() const { return run.timers.next_report; }
  uint32_t next_save_time() const { return run.timers.next_save; }
};

TEST_F(timers_test, clock_source_can_be_injected_and_restored) {
  run_test::fake_now_ms = 4294967296ull + 5000;  // past 2^32 ms
  EXPECT_EQ(run.timers.elapsed_ms_total(), 4294967296ull + 5000);
  EXPECT_EQ(run.timers.elapsed_ms(), 5000u);
  EXPECT_EQ(run.timers.elapsed_seconds(), 4294972u);
  run.timers.clock = monotonic_ms_since_start;
  const uint64_t a = run.timers.elapsed_ms_total();
  const uint64_t b = run.timers.elapsed_ms_total();
  EXPECT_LE(a, b);
  EXPECT_LT(b, 24ull * 3600 * 1000) << "counts from the start of the process";
}

TEST_F(timers_test, report_and_save_fall_due_on_their_own_schedules) {
  options.report_seconds = 60;
  options.save_seconds = 3600;
  options.verbosity = 1;
  at_seconds(10);
  reset_timers(3);
  EXPECT_EQ(next_report_time(), 70u);
  EXPECT_EQ(next_save_time(), 3610u);

  at_seconds(69.9);
  EXPECT_FALSE(tick().report);
  at_seconds(71.5);
  EXPECT_TRUE(tick().report);
  EXPECT_EQ(next_report_time(), 130u) << "advanced from the old due time, not from now";
  EXPECT_FALSE(tick().report) << "raised once per due time";

  // Both fall due at one tick; the report schedule is far behind and keeps
  // raising at every tick until it has caught up.
  at_seconds(3610);
  const tick_result both = tick();
  EXPECT_TRUE(both.save);
  EXPECT_TRUE(both.report);
  EXPECT_EQ(next_save_time(), 7210u);
  EXPECT_EQ(next_report_time(), 190u);
  const tick_result again = tick();
  EXPECT_FALSE(again.save);
  EXPECT_TRUE(again.report);
  EXPECT_TRUE(run.events.events_pending);
}

TEST_F(timers_test, schedules_that_are_off) {
  struct case_t {
    const char* what;
    uint32_t save_seconds;
    int verbosity;
    uint32_t stop_rate_ms;
    bool saves;
    bool reports;
  };
  const std::vector<case_t> cases = {
      {"-s 0 never saves", 0, 1, 0, false, true},
      {"-q without -S never reports", 60, 0, 0, true, false},
      {"-q with -S still reports", 60, 0, 5000, true, true},
      {"a save time beyond 2^32-1 s is never, not a wrap", 4294967280u, 1, 0, false, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    clear_timer_state();
    options.report_seconds = 1;
    options.save_seconds = c.save_seconds;
    options.verbosity = c.verbosity;
    options.stop_rate_ms = c.stop_rate_ms;
    at_seconds(100);
    reset_timers(3);
    bool saved = false, reported = false;
    for (double s : {101.0, 4000.0, 100000.0, 4000000.0}) {
      at_seconds(s);
      const tick_result r = tick();
      saved |= r.save;
      reported |= r.report;
    }
    EXPECT_EQ(saved, c.saves);
    EXPECT_EQ(reported, c.reports);
  }
}

TEST_F(timers_test, time_per_term_from_the_ring) {
  EXPECT_EQ(time_per_term(5000), 0u) << "no estimate before any elimination";

  for (uint64_t ms : {1000, 2000, 3000, 4000}) {
    run_test::fake_now_ms = ms;
    record_elimination_time();
  }
  EXPECT_EQ(time_per_term(10000), 2500u) << "average since the start";

  // 40 eliminations one second apart: the window is the last 32, starting
  // at the ninth (t = 9 s).
  clear_timer_state();
  for (uint64_t i = 1; i <= 40; ++i) {
    run_test::fake_now_ms = 1000 * i;
    record_elimination_time();
  }
  EXPECT_EQ(time_per_term(50000), (50000u - 9000u) / 32u);

  // A full ring of eliminations at millisecond 0 is still a full ring.
  clear_timer_state();
  run_test::fake_now_ms = 0;
  for (int i = 0; i < 32; ++i) record_elimination_time();
  EXPECT_EQ(time_per_term(3200), 100u);
}

TEST_F(timers_test, progress_figures) {
  progress_figures f;
  remember_report(1000, 0);
  ASSERT_TRUE(measure_progress(61000, 2000, f));
  EXPECT_EQ(f.rate, 30000u) << "growth of p per second";
  EXPECT_EQ(f.ms_per_term, 0u);

  remember_report(61000, 2000);
  EXPECT_FALSE(measure_progress(70000, 2000, f)) << "same millisecond: skipped, no division by 0";

  remember_report(3, 10);
  ASSERT_TRUE(measure_progress(3 + (1ull << 40), 11, f));
  EXPECT_EQ(f.rate, std::numeric_limits<uint32_t>::max()) << "saturates rather than wraps";
}

// The time per term in seconds, below a millisecond too, and in processor
// seconds: the wall-clock time times the processors kept busy since the
// last report. Four busy processors at 0.1 s per term, or two (a loaded
// machine, or fewer threads) at 0.2 s, both cost 0.4 processor seconds.
TEST_F(timers_test, processor_seconds_per_term_are_the_wall_clock_times_the_busy_processors) {
  struct case_t {
    const char* what;
    uint32_t ring_ms;      // the 32 eliminations span this
    uint32_t interval_ms;  // since the last report
    uint64_t cpu_us;       // processor time used in it
    uint32_t ms_per_term;
    double seconds, cpu_seconds;
  };
  for (const case_t& c : {case_t{"four processors", 3200, 1000, 4000000, 100, 0.1, 0.4},
                          case_t{"two processors on a loaded machine", 6400, 1000, 2000000, 200, 0.2, 0.4},
                          case_t{"under a millisecond", 10, 1000, 1000000, 0, 0.0003125, 0.0003125},
                          case_t{"nothing measured", 10, 1000, 0, 0, 0.0003125, 0}}) {
    SCOPED_TRACE(c.what);
    clear_timer_state();
    run.timers.cpu_clock = fake_cpu_clock;
    const uint32_t start = 100000;
    for (uint32_t i = 0; i < 32; ++i) {
      run_test::fake_now_ms = start - c.ring_ms + c.ring_ms * i / 32;
      record_elimination_time();
    }
    const uint32_t now = start;
    fake_cpu_us = 5000000;
    remember_report(1000, now - c.interval_ms);
    fake_cpu_us += c.cpu_us;
    progress_figures f;
    ASSERT_TRUE(measure_progress(2000, now, f));
    EXPECT_EQ(f.ms_per_term, c.ms_per_term);
    EXPECT_EQ(f.seconds_per_term, c.seconds);
    EXPECT_EQ(f.cpu_seconds_per_term, c.cpu_seconds);
  }
}

TEST_F(timers_test, stop_cpu_strikes_apart_from_the_stop_rate) {
  options.stop_rate_ms = 1000;
  options.stop_cpu_ms = 2500;
  const auto cpu_strike = [&](double seconds) { return run.timers.stop_cpu_strike(seconds, 3, options); };
  EXPECT_FALSE(cpu_strike(2.6));
  EXPECT_FALSE(stop_rate_strike(2000, 3));
  EXPECT_FALSE(cpu_strike(2.5)) << "at the rule is not above it";
  EXPECT_FALSE(cpu_strike(3));
  EXPECT_FALSE(stop_rate_strike(2000, 3));
  EXPECT_FALSE(cpu_strike(3));
  EXPECT_TRUE(cpu_strike(2.501)) << "the third in a row above it";
  EXPECT_TRUE(stop_rate_strike(2000, 3)) << "its own third";
  EXPECT_FALSE(run.timers.stop_cpu_strike(9, 2, options)) << "not with two terms eliminated";
  options.stop_cpu_ms = 0;
  EXPECT_FALSE(cpu_strike(9));
  EXPECT_FALSE(cpu_strike(9));
  EXPECT_FALSE(cpu_strike(9));
}

TEST_F(timers_test, stop_rate_strikes) {
  struct report_t {
    uint32_t ms_per_term;
    uint32_t eliminated;
    bool stops;
  };
  struct case_t {
    const char* what;
    uint32_t stop_rate_ms;
    std::vector<report_t> reports;
  };
  const std::vector<case_t> cases = {
      {"third report in a row above the rate stops", 1000,
       {{1001, 3, false}, {5000, 4, false}, {2000, 5, true}}},
      {"a report at or below the rate resets the count", 1000,
       {{2000, 3, false}, {2000, 3, false}, {1000, 3, false}, {2000, 3, false}, {2000, 3, false},
        {2000, 3, true}}},
      {"never with two or fewer terms eliminated", 1000,
       {{9000, 0, false}, {9000, 2, false}, {9000, 2, false}, {9000, 2, false}}},
      {"off", 0, {{9000, 9, false}, {9000, 9, false}, {9000, 9, false}, {9000, 9, false}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    clear_timer_state();
    options.stop_rate_ms = c.stop_rate_ms;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      const report_t& r = c.reports[i];
      EXPECT_EQ(stop_rate_strike(r.ms_per_term, r.eliminated), r.stops) << "report " << i;
    }
  }
}

TEST_F(timers_test, reset_timers_clears_the_strikes) {
  options.stop_rate_ms = 1000;
  EXPECT_FALSE(stop_rate_strike(2000, 3));
  EXPECT_FALSE(stop_rate_strike(2000, 3));
  reset_timers(3);
  EXPECT_FALSE(stop_rate_strike(2000, 3));
  EXPECT_FALSE(stop_rate_strike(2000, 3));
  EXPECT_TRUE(stop_rate_strike(2000, 3));
}

}  // namespace
