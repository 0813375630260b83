// The native sieve file ("pmin=P", then per sequence its header and its
// remaining n), and write_sieve_file, which writes every output asked for.
#pragma once

#include <cstdint>
#include <cstdio>

void write_sieve_file(uint64_t p);
// Reading branch, after the first content line "pmin=P" gave p.
bool read_native_file(std::FILE* stream, const char* path, uint64_t p);
