// Validation of every loaded sequence and the first subsequence table: one
// subsequence per sequence (Q = 1) for a new sieve, a split into the best
// b^Q for a sieve read from files. Failures are fatal with their messages.
#pragma once

#include <cstdint>
#include <functional>

#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

// What may refuse a new sieve once every check passed, before its terms are
// built (nothing then: every check passed).
using new_sieve_check = std::function<void(const sequence_tables& tables, const sieve_options& options)>;

// Checks the tables against options, whose n range a sieve read from files
// takes from its terms; a split says so on out. before_building, when set,
// is called for a new sieve after the checks and before anything is built.
void check_sequences(sequence_tables& tables, sieve_options& options, const console& out,
                     const new_sieve_check& before_building = nullptr);
uint32_t make_initial_subsequences(sequence_tables& tables, const sieve_options& options);
void take_n_range_from_terms(const sequence_tables& tables, sieve_options& options);
