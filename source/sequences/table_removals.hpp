// Removals that touch both tables: subsequences whose terms are all gone,
// and then their sequences (through remove_empty_sequences, which logs each
// on out).
#pragma once

#include "sequences/sequence_tables.hpp"

// Drop subsequences with no term left, and their sequence when it has no
// other subsequence; false as above, at once when the last sequence goes.
bool remove_empty_subsequences(sequence_tables& tables, const console& out);

// After a re-split: every sequence that got no subsequence (its last term went
// before the empty-subsequence event was handled) is marked SEQ_ELIMINATED,
// the subsequences' seq indexes are renumbered for the compacted table, and
// remove_empty_sequences drops and logs them; false as above.
bool remove_sequences_without_subsequences(sequence_tables& tables, const console& out);
