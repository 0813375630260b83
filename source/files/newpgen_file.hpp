// NewPGen files (one per sequence) and PRP files (one per kind, sorted by n),
// both ways. Every sequence written has k = 1 or |c| = 1 (the sequence checks
// refuse others when these files are asked for).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// 0: c = +1, 1: c = -1, 2: c > 1, 3: c < -1 (and c = 0).
int newpgen_type_index(int64_t c);
void write_newpgen_files(uint64_t p);
void write_prp_files(uint64_t p);
// The names the two writers would give their files for the present table.
std::vector<std::string> newpgen_file_names();
std::vector<std::string> prp_file_names();
// Reading branch, after the first content line gave p, the type letter, the
// base and the mode.
bool read_newpgen_file(std::FILE* stream, const char* path, uint64_t p, char letter, uint32_t b, int32_t mode);
