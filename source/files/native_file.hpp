// The native sieve file ("pmin=P", then per sequence its header and its
// remaining n), both ways.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/file_context.hpp"
#include "files/save_outcome.hpp"

// Writes options.output for resuming at p, noting the outcome.
bool write_native_file(const file_context& files, uint64_t p, save_outcome& outcome);
// Reading branch, after the first content line "pmin=P" gave p.
bool read_native_file(file_context& files, std::FILE* stream, const char* path, uint64_t p);
