// The checkpoint file "checkpoint.txt": one line "pmin=P", written whole for
// resuming at p (the outcome noted), and read_checkpoint, which resumes from
// it when it may.
#pragma once

#include <cstdint>

#include "files/record_reader.hpp"
#include "files/save_outcome.hpp"
#include "sequences/sequence_table.hpp"

bool write_checkpoint_file(uint64_t p, save_outcome& outcome);
// Weighs the checkpoint against the input files recorded in input (those
// the saves of sequences rewrite), and resumes from it through
// input.take_file_pmin when it may.
void read_checkpoint(input_state& input, const sequence_list& sequences, uint64_t lower, uint64_t upper);
