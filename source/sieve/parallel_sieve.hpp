// The 64-bit phase on worker threads: workers compute the solutions of chunks
// of primes into buffers, and the main thread applies them strictly in prime
// order through report_factor, acting on events between primes, so that all
// that is observable is what one thread produces for the same range.
#pragma once

#include <cstdint>

#include "messages/messages.hpp"
#include "sequences/bit_array.hpp"
#include "sequences/sequence_tables.hpp"
#include "sieve/sieve_plan.hpp"
#include "sieve/prime_source.hpp"
#include "sieve/sieve_state.hpp"

// The worker count for --threads: 0 means one per processor this process may
// run on; the result is at least 1.
uint32_t resolve_thread_count(uint32_t requested);

// Sieves the odd primes low..high that plan's filter accepts with loop.step
// on workers threads (workers >= 2), as plan.primes.run(low, high, loop, ...)
// would on the main thread: the loop's event hook runs on the main thread at
// the same primes. loop.state is the main thread's state, set up for plan
// and tables with the report_factor sink; the workers' states are sized from
// them (tables' origins are renumbered here). Every
// worker is joined before this returns, and also when a stop or an error
// unwinds through it; an error of a worker is rethrown on the main thread
// when its chunk would have been applied. Workers that cannot be started are
// done without, with one warning on out: at worst the main thread sieves
// alone. options and out serve the workers' set-up.
void parallel_sieve_run(sieve_plan& plan, sequence_tables& tables, const sieve_options& options, const console& out,
                        uint64_t low, uint64_t high, const prime_loop& loop, uint32_t workers);
