// Events raised by the timers and the factor handling, and the stop signals,
// acted on only between primes: the startup, the removal of empty
// subsequences, the stops, the report and the timed save. A second signal of
// a kind already seen is absorbed: the run stops once, after saving.
#pragma once

#include <cstdint>

#include "run/sieve_run.hpp"
#include "sieve/prime_source.hpp"

// Acts on every pending event of run at prime p; a stop (signal, stop rate,
// no sequence left) saves and then throws run_stopped.
void handle_pending_events(sieve_run& run, uint64_t p);
// remove_empty_subsequences, and the stop when no sequence is left.
void remove_empty_subsequences_or_stop(sieve_run& run, uint64_t p);
// The prime loop of a run: step on state, handle_pending_events before a
// prime while the run's events or the stop signals are pending, the timers'
// tick after every batch.
prime_loop event_loop(sieve_run& run, void (*step)(sieve_state&, uint64_t), sieve_state& state);
// The main thread's factor sink (state.sink_context is the run): report_factor, then
// the event of a subsequence left with no term and the elimination time of a
// reported factor.
void run_factor_sink(sieve_state& state, uint32_t sub, uint32_t m, uint64_t p);
