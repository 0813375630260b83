// The checkpoint file "checkpoint.txt": one line "pmin=P". write_checkpoint is
// what every save and early stop calls; it decides between the checkpoint
// and the sieve files and tells which files of the save are not in place.
// read_checkpoint resumes from the checkpoint when it may.
#pragma once

#include <cstdint>

#include "files/save_outcome.hpp"

save_outcome write_checkpoint(uint64_t p);
void read_checkpoint(uint64_t lower, uint64_t upper);
