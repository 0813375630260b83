// The 64-bit phase on worker threads: each worker sieves the primes of a
// chunk of the range with a segment sieve of its own and computes their
// solutions into buffers, and the main thread hands out the chunks and
// applies the solutions strictly in prime order through report_factor,
// acting on events between primes, so that all that is observable is what
// one thread produces for the same range.
#pragma once

#include <cstdint>

#include "messages/messages.hpp"
#include "sequences/bit_array.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/sieve_state.hpp"

// The worker count for --threads: 0 means one per processor this process may
// run on; the result is at least 1.
uint32_t resolve_thread_count(uint32_t requested);

// Sieves the odd primes low..high that plan's filter accepts with loop.step
// on workers threads (workers >= 1), as plan.primes.run(low, high, loop, ...)
// would on the main thread: the loop's event hook runs on the main thread at
// the same primes, and its batch hook after each chunk applied.
// loop.state is the main thread's state, set up for plan and tables with the
// report_factor sink; the workers' states are sized from them (tables'
// origins are renumbered here; options and out serve the workers' set-up).
// Every worker is joined before this returns, and also when a stop or an
// error unwinds through it; an error of a worker is rethrown on the main
// thread when its chunk would have been applied. Workers that cannot be
// started are done without, with one warning on out: at worst the main
// thread sieves alone.
//
// Where the primes are sieved: in the workers, each its own chunks of the
// range; or on the main thread, which then hands the workers lists of
// primes. Automatic: the first chunks are sieved in the workers and
// measured, and the main thread takes the sieve from there on when it can
// sieve well ahead of all the workers' steps (a costly step, few workers).
// The results are the same in every case.
enum class prime_source_place { SOURCE_AUTOMATIC, SOURCE_WORKERS, SOURCE_MAIN_THREAD };
void parallel_sieve_run(sieve_plan& plan, sequence_tables& tables, const sieve_options& options, const console& out,
                        uint64_t low, uint64_t high, const prime_loop& loop, uint32_t workers,
                        prime_source_place place = prime_source_place::SOURCE_AUTOMATIC);
