// Recognition and reading of input files (lists of sequences, native,
// NewPGen/PRP, ABC, ABCD): the first content line decides which reader
// reads the file.
#pragma once

#include "files/file_context.hpp"

// Reads through files.input, into files.sequences, with the pmin the file
// gives merged into files.options. True when read; false when the format was not recognised. Everything else
// is fatal, a directory included. The file is opened once and read once from
// its start, so a pipe, a FIFO or a device reads like a regular file; a FIFO
// that no program opens for writing within tuning::fifo_writer_wait_ms is
// fatal rather than waited on.
bool read_sieve_file(file_context& files, const char* path);
// After read_sieve_file returned false: why, when a field of the first
// content line shows it (a pmin that does not fit 64 bits); else nullptr.
const char* unrecognised_file_detail(const input_state& input);
