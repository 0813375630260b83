// How large a new sieve will be, before anything of it is built: its bit
// arrays, and the sieve files of the formats the run writes at pmax. A sieve
// whose files or memory pass tuning::large_sieve_bytes is refused unless
// the user allowed it, and announced in one line when allowed.
#pragma once

#include <cstdint>

#include "messages/messages.hpp"
#include "sequences/sequence_table.hpp"
#include "settings/sieve_options.hpp"

struct new_sieve_size {
  uint64_t terms = 0;
  uint64_t memory_bytes = 0;  // the bit arrays, both tables of the re-split
  uint64_t file_bytes = 0;    // every file written, for the survivors expected at p
  uint64_t p = 0;             // the pmax the run will sieve to
};

// For a new sieve (every sequence without terms, nmin <= nmax, as the
// sequence checks leave it).
new_sieve_size estimate_new_sieve_size(const sequence_list& sequences, const sieve_options& options);

// Ends the run, or with allowed says how large the sieve will be, when
// either estimate passes tuning::large_sieve_bytes.
void check_new_sieve_size(const sequence_list& sequences, const sieve_options& options, bool allowed,
                          const console& out);
