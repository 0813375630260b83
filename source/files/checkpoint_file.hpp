// The checkpoint file "checkpoint.txt": one line "pmin=P", written whole for
// resuming at p (the outcome noted), and read_checkpoint, which resumes from
// it when it may.
#pragma once

#include <cstdint>

#include "files/save_outcome.hpp"

bool write_checkpoint_file(uint64_t p, save_outcome& outcome);
void read_checkpoint(uint64_t lower, uint64_t upper);
