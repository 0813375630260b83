// The checkpoint file "checkpoint.txt": the line "pmin=P" (where sieving
// resumes), the identity of the sieve it belongs to, and, once the range is
// done, "complete"; written whole (the outcome noted). read_checkpoint
// resumes from it when it may, and refuses one of another sieve.
#pragma once

#include <cstdint>

#include "files/file_context.hpp"
#include "files/save_outcome.hpp"

// What a checkpoint records: progress to resume from, or a range completed
// to P (written by the final save of a run whose record it is).
enum class checkpoint_kind { CHECKPOINT_PROGRESS, CHECKPOINT_COMPLETE };

bool write_checkpoint_file(const file_context& files, uint64_t p, checkpoint_kind kind, save_outcome& outcome);

// What read_checkpoint made of the checkpoint: none there or not taken,
// taken (pmin raised to it), or the sieve is complete to upper already and
// the run has nothing to do.
enum class checkpoint_use { CHECKPOINT_NOT_TAKEN, CHECKPOINT_RESUMED, CHECKPOINT_COMPLETE };

// Identifies the sieve loaded (files.input.identity, which the saves then
// write), weighs the checkpoint against it and against the input files
// recorded in files.input (those the saves rewrite), and resumes from it
// through take_file_pmin when it may. A checkpoint of another sieve, or one
// above upper, is fatal.
checkpoint_use read_checkpoint(file_context& files, uint64_t lower, uint64_t upper);
