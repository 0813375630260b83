// Recognition and reading of input files (lists of sequences, native,
// NewPGen/PRP, ABC, ABCD): the first content line decides which reader
// reads the file.
#pragma once

#include "files/record_reader.hpp"
#include "sequences/sequence_table.hpp"

// Reads through input, which keeps the pmin the file gives, into sequences.
// True when read; false when the format was not recognised. Everything else
// is fatal, a directory included. The file is opened once and read once from
// its start, so a pipe, a FIFO or a device reads like a regular file.
bool read_sieve_file(input_state& input, sequence_list& sequences, const char* path);
// After read_sieve_file returned false: why, when a field of the first
// content line shows it (a pmin that does not fit 64 bits); else nullptr.
const char* unrecognised_file_detail(const input_state& input);
