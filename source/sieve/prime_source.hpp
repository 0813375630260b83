// The odd primes of a range in increasing order: a table of sieving primes
// built once per run and a segment sieve over it (segment_sieve.hpp). Each
// accepted prime goes to the step; handle_pending_events runs before a prime
// whenever an event is pending, and timer_tick after each batch (at most
// segment_sieve::batch_capacity primes).
#pragma once

#include <cstdint>

#include "sequences/bit_array.hpp"
#include "sieve/sieve_state.hpp"

// floor(x * 1.088375 / ln x + 168): at least the number of odd primes below x.
uint32_t prime_count_bound(uint32_t x);
// Builds the table of the primes up to sqrt(max(pmax, 10)); any 64-bit pmax.
void prime_source_init(uint64_t pmax);
// Calls step(state, q) for every odd prime low <= q <= high accepted by the
// filter pair. high should not exceed the pmax given to init; a run beyond
// it rebuilds the table for high so no composite can slip through.
void prime_source_run(uint64_t low, uint64_t high, void (*step)(sieve_state&, uint64_t),
                      sieve_state& state, uint32_t filter_modulus, const bit_array& filter_residues);
void prime_source_release();

// What the source calls before a prime while events are pending:
// handle_pending_events by default. A parallel run, which applies results
// after the primes were produced, acts on events itself and installs a
// handler that leaves them pending.
extern void (*prime_source_event_handler)(uint64_t p);
