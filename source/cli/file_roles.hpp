// The files of one run must be distinct: a checkpoint written over the sieve
// file, or log lines appended to it, would destroy the survivors. Called once
// the sequences are checked (the names of the format files follow from them)
// and before the files are locked.
#pragma once

#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

// Ends the run with "`NAME' cannot be both the <role> and the <role>." when
// the checkpoint file (with -C), the factors file (with -f), the log file,
// the status file (with --status-file), or the chart or its history file
// (with --chart) is the same file as another of these or as a sieve file
// the run writes.
// Names are compared as paths made absolute, with the symbolic links of what
// exists resolved.
void check_file_roles_differ(const sequence_tables& sequences, const sieve_options& options);
