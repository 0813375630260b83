// The native sieve file ("pmin=P", then per sequence its header and its
// remaining n), and write_sieve_file, which writes every output asked for.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/save_outcome.hpp"

// Writes every file the options ask for, for resuming at p, and then (with
// --checkpoint, and only when all of them are in place) deletes the
// checkpoint file.
save_outcome write_sieve_file(uint64_t p);
// Whether path is one of the files write_sieve_file writes, as the options
// and the sequence table now stand.
bool save_rewrites_file(const char* path);
// Reading branch, after the first content line "pmin=P" gave p.
bool read_native_file(std::FILE* stream, const char* path, uint64_t p);
