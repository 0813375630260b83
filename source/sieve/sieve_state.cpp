// The main thread's factor sink: every solution goes straight to the factor
// handling, which owns the subsequence bits and the counters.

#include "sieve/sieve_state.hpp"

#include "factors/factor_handling.hpp"

void report_factor_sink(sieve_state&, uint32_t sub, uint32_t m, uint64_t p) { report_factor(sub, m, p); }
