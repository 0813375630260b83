// The sequences of one sieve: the sequence table and the subsequence table
// with their fields under one name, for the work that touches both (the
// checks, the split, the removals, the walk of the terms by n). Each part
// keeps its own functions; the whole converts to either part.
#pragma once

#include "sequences/sequence_table.hpp"
#include "sequences/subsequence.hpp"

struct sequence_tables : sequence_list, subsequence_list {};
