// The 64-bit phase on worker threads: each worker sieves the primes of a
// chunk of the range with a segment sieve of its own and computes their
// solutions into buffers, and the main thread hands out the chunks and
// applies the solutions strictly in prime order through report_factor,
// acting on events between primes, so that all that is observable is what
// one thread produces for the same range.
#pragma once

#include <cstdint>

#include "sequences/bit_array.hpp"
#include "sieve/bsgs_setup.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"

// The worker count for --threads: 0 means one per processor this process may
// run on; the result is at least 1.
uint32_t resolve_thread_count(uint32_t requested);

// Sieves the accepted odd primes low..high with loop.step on workers threads
// (workers >= 1), as prime_source_run(low, high, loop, ...) would on the main
// thread: the loop's event hook runs on the main thread at the same primes,
// and its batch hook after each chunk applied.
// loop.state is the main thread's state, set up for the current plan with
// the report_factor sink; the workers' states are sized from the plan. Every
// worker is joined before this returns, and also when a stop or an error
// unwinds through it; an error of a worker is rethrown on the main thread
// when its chunk would have been applied. Workers that cannot be started are
// done without, with one warning: at worst the main thread sieves alone.
//
// Where the primes are sieved: in the workers, each its own chunks of the
// range; or on the main thread, which then hands the workers lists of
// primes. Automatic: the first chunks are sieved in the workers and
// measured, and the main thread takes the sieve from there on when it can
// sieve well ahead of all the workers' steps (a costly step, few workers).
// The results are the same in every case.
enum class prime_source_place { automatic, workers, main_thread };
void parallel_sieve_run(uint64_t low, uint64_t high, const prime_loop& loop, uint32_t filter_modulus,
                        const bit_array& filter_residues, uint32_t workers,
                        prime_source_place place = prime_source_place::automatic);
