// The checkpoint file "checkpoint.txt": one line "pmin=P". write_checkpoint is
// what every save and early stop calls; it also decides whether the sieve
// files are written.
#pragma once

#include <cstdint>

void write_checkpoint(uint64_t p);
void read_checkpoint(uint64_t lower, uint64_t upper);
