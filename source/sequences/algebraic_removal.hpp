// The removal of every term with an algebraic factor (sequences/
// algebraic_factors) from the subsequence table of a checked sieve, before
// it is sieved: the terms leave it as a factor would take them, and the
// subsequences and sequences left empty go.
#pragma once

#include <string>
#include <vector>

#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"

struct algebraic_removal {
  std::vector<std::string> lines;  // "(factor) | term", by sequence, then n
  bool all_eliminated = false;     // no sequence is left
};

// Clears the bit of every such term, lowers the counts of terms remaining
// (not those eliminated: nothing was sieved), then drops what is empty
// (logged on out).
algebraic_removal remove_algebraic_terms(sequence_tables& tables, const console& out);
