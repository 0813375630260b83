// A fixture for the run-control tests: a run whose clock the test sets by
// hand, with no pending events, and the options and run counters restored
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "settings/sieve_options.hpp"
#include "run/events.hpp"
#include "run/sieve_run.hpp"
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
    run.timers.clock = fake_clock;
    drain_events();
  }
  void TearDown() override {
    options = saved_options_;
    terms_eliminated = saved_eliminated_;
    terms_remaining = saved_remaining_;
  }

  static void at_seconds(double s) { fake_now_ms = static_cast<uint64_t>(s * 1000.0); }
  void drain_events() {
    for (int kind = 0; kind < EVENT_KIND_COUNT; ++kind) run.events.take_event(static_cast<event_kind>(kind));
    run.events.events_pending = 0;
  }

  sieve_run run;

 private:
  sieve_options saved_options_;
  uint32_t saved_eliminated_ = 0;
  uint32_t saved_remaining_ = 0;
};

}  // namespace run_test
