// Validation of every loaded sequence and the first subsequence table: one
// subsequence per sequence (Q = 1) for a new sieve, a split into the best
// b^Q for a sieve read from files. Failures are fatal with their messages.
#pragma once

#include <cstdint>

#include "sequences/sequence_tables.hpp"

void check_sequences(sequence_tables& tables);
uint32_t make_initial_subsequences(sequence_tables& tables);
void take_n_range_from_terms(const sequence_tables& tables);
