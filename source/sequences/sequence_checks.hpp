// Validation of every loaded sequence and the first subsequence table: one
// subsequence per sequence (Q = 1) for a new sieve, a split into the best
// b^Q for a sieve read from files. Failures are fatal with their messages.
#pragma once

#include <cstdint>

void check_sequences();
uint32_t make_initial_subsequences();
void take_n_range_from_terms();
