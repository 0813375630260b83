// NewPGen files (one per sequence) and PRP files (one per kind, sorted by n),
// both ways.
#pragma once

#include <cstdint>
#include <cstdio>

int newpgen_type_index(int64_t c);
void write_newpgen_files(uint64_t p);
void write_prp_files(uint64_t p);
