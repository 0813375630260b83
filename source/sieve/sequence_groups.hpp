// The sequences of a sieve grouped by k, for the filtered 64-bit
// preparation: the sequences of one k share 1/k mod p, and a sequence with
// c = -1 or c = 1 has the constant -c/k = 1/k or -1/k, so that its targets
// -c/(k*b^d) are 1/k times b^(-d) or -b^(-d) with no constant of its own.
//
// prepare_sequence_groups(state) fills, from state.tables and the state's
// sequence_classes (made first, by prepare_class_state):
// - k_groups, in increasing k: per group its k, the range of its members in
//   group_members (those with c = -1 or 1 first, the others, "general",
//   from first_general on), and for an odd k below small_inverse_limit its
//   table: small_inverses[table + r] = -1/r mod k for r < k prime to k (0
//   for the others) with reciprocal = floor((2^64 - 1) / k) and
//   inverse_2_64 = 1/k mod 2^64, so that 1/k mod p = (1 + t*p) / k for the
//   entry t of p mod k, a division without remainder (table is
//   no_small_inverse for the other groups, and when the tables would pass
//   small_inverse_entries in all);
// - group_codes, four per group: a prime passing none of the four class
//   flags passes no subsequence of the group's sequences (all four 0, which
//   every prime passes, for a group of more codes);
// - target_columns, per subsequence: its filter code, and its factors as
//   one number: an index into factors (its group, or group count + its
//   sequence for a general c) | an index into signed_powers (d, or Q + d
//   for c = 1) << 32;
// - factors (groups + sequences entries), signed_powers (2Q entries) and
//   group_list (groups entries) sized; sequence_list holds at least as many
//   entries as there are groups.
#pragma once

#include "sieve/sieve_state.hpp"

void prepare_sequence_groups(sieve_state& state);
