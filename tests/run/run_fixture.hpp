// A fixture for the run-control tests: an injected clock the test sets by
// hand, fresh timer state, no pending events, and the options and run
// counters restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "settings/sieve_options.hpp"
#include "run/events.hpp"
#include "run/timers.hpp"
#include "sequences/subsequence.hpp"

namespace run_test {

inline uint64_t fake_now_ms = 0;
inline uint64_t fake_clock() { return fake_now_ms; }

class run_control : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_options_ = options;
    saved_eliminated_ = terms_eliminated;
    saved_remaining_ = terms_remaining;
    fake_now_ms = 0;
    set_clock_source(fake_clock);
    clear_timer_state();
    drain_events();
  }
  void TearDown() override {
    drain_events();
    clear_timer_state();
    set_clock_source(nullptr);
    options = saved_options_;
    terms_eliminated = saved_eliminated_;
    terms_remaining = saved_remaining_;
  }

  static void at_seconds(double s) { fake_now_ms = static_cast<uint64_t>(s * 1000.0); }
  static void drain_events() {
    for (int kind = 0; kind < EVENT_KIND_COUNT; ++kind) take_event(static_cast<event_kind>(kind));
    events_pending = 0;
  }

 private:
  sieve_options saved_options_;
  uint32_t saved_eliminated_ = 0;
  uint32_t saved_remaining_ = 0;
};

}  // namespace run_test
