// What reading and writing the files of one sieve works with: the sequence
// tables the readers fill and the writers list, the input state of the
// readers, the settings (whose pmin the files and the checkpoint may set),
// the console of the summaries and warnings, and the lines of the factors
// files read. A view of parts of a run; it owns nothing.
#pragma once

#include "files/pending_factors.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

struct file_context {
  sequence_tables& sequences;
  input_state& input;
  sieve_options& options;
  const console& out;
  pending_factors& factor_lines;  // the factors files read, applied later
};
