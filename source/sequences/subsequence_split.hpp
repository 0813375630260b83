// Choice of the subsequence base b^Q among the divisors of --limit-base by a
// cost estimate (or --force-base), and the rebuild of subsequence_table for
// that Q, from the sequences' n lists or from the current Q = 1 table.
#pragma once

#include <cstdint>
#include <functional>

#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

// Returns the number of terms in the new table; a split says so on out.
uint32_t make_subsequences(sequence_tables& tables, const sieve_options& options, const console& out,
                           bool from_lists);
uint32_t choose_subsequence_base(const sequence_tables& tables, const sieve_options& options, uint32_t L,
                                 bool from_lists, uint32_t& count, bool forced);
// Number of divisors of L; calls visit(j, divisor, L) for each, in the
// enumeration order (first prime's digit fastest, divisor 1 last).
uint32_t for_each_divisor(uint32_t L,
                          const std::function<void(uint32_t j, uint32_t divisor, uint32_t L)>* visit);
