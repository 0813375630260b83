// A fixture for the run-control tests: a run whose clock the test sets by
// hand, with no pending events (its sequence tables under the names of their
// fields), and the options restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "settings/sieve_options.hpp"
#include "run/events.hpp"
#include "run/sieve_run.hpp"
#include "run/timers.hpp"
#include "support/run_tables.hpp"

namespace run_test {

inline uint64_t fake_now_ms = 0;
inline uint64_t fake_clock() { return fake_now_ms; }

class run_control : public ::testing::Test, public test_support::run_table_names {
 protected:
  void SetUp() override {
    saved_options_ = options;
    fake_now_ms = 0;
    run.timers.clock = fake_clock;
    drain_events();
  }
  void TearDown() override { options = saved_options_; }

  static void at_seconds(double s) { fake_now_ms = static_cast<uint64_t>(s * 1000.0); }
  void drain_events() {
    for (int kind = 0; kind < EVENT_KIND_COUNT; ++kind) run.events.take_event(static_cast<event_kind>(kind));
    run.events.events_pending = 0;
  }

 private:
  sieve_options saved_options_;
};

}  // namespace run_test
