// What a solution (subsequence, m, p) of a sieve step means: a duplicate, the
// prime term itself, or a new factor that removes the term, is counted,
// checked on request, printed and appended to the factors file.
#pragma once

#include <cstdint>

void report_factor(uint32_t sub, uint32_t m, uint64_t p);
// True when p divides k*b^n+c (b = base_b); exact 128-bit arithmetic.
bool check_factor(uint64_t k, int64_t c, uint32_t n, uint64_t p);
void append_factor(uint64_t k, int64_t c, uint32_t n, uint64_t p);
// Flushes and syncs the open factors file (if any) so that no factor below a
// prime recorded by a later save can be lost.
void sync_factors_file();
void close_factors_file();
