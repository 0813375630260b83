// The native sieve file ("pmin=P", then per sequence its header and its
// remaining n), both ways.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/record_reader.hpp"
#include "files/save_outcome.hpp"
#include "sequences/sequence_tables.hpp"

// Writes options.output for resuming at p, noting the outcome.
bool write_native_file(const sequence_tables& sequences, uint64_t p, save_outcome& outcome);
// Reading branch, after the first content line "pmin=P" gave p.
bool read_native_file(input_state& input, sequence_list& sequences, std::FILE* stream, const char* path, uint64_t p);
