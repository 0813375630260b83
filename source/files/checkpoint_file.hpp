// The checkpoint file "checkpoint.txt": one line "pmin=P", written whole for
// resuming at p (the outcome noted), and read_checkpoint, which resumes from
// it when it may.
#pragma once

#include <cstdint>

#include "files/file_context.hpp"
#include "files/save_outcome.hpp"

bool write_checkpoint_file(const file_context& files, uint64_t p, save_outcome& outcome);
// Weighs the checkpoint against the input files recorded in files.input
// (those the saves rewrite), and resumes from it through take_file_pmin when
// it may.
void read_checkpoint(file_context& files, uint64_t lower, uint64_t upper);
