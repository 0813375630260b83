// Events raised by signals, timers and the factor handling, acted on only
// between primes: the event flags, the signal handlers, the timers, the
// elimination ring and the stop rate. A second signal of a kind already
// pending is absorbed: the run stops once, after saving.
#pragma once

#include <csignal>
#include <cstdint>

#include "run/clock.hpp"
#include "run/event_flags.hpp"
#include "sieve/prime_source.hpp"

// Acts on every pending event at prime p; a stop (signal, stop rate, no
// sequence left) saves and then throws run_stopped.
void handle_pending_events(uint64_t p);
// remove_empty_subsequences, and the stop when no sequence is left.
void remove_empty_subsequences_or_stop(uint64_t p);
void timer_tick();
// The prime loop of a run: step on state, handle_pending_events before a
// prime while events are pending, timer_tick after every batch.
prime_loop event_loop(void (*step)(sieve_state&, uint64_t), sieve_state& state);
// The main thread's factor sink: report_factor, then the event of a
// subsequence left with no term and the elimination time of a reported
// factor.
void run_factor_sink(sieve_state& state, uint32_t sub, uint32_t m, uint64_t p);
void reset_timers(uint64_t p);
