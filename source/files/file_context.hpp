// What reading and writing the files of one sieve works with: the sequence
// tables the readers fill and the writers list, the input state of the
// readers, the settings (whose pmin the files and the checkpoint may set) and
// the console of the summaries and warnings. A view of parts of a run; it
// owns nothing.
#pragma once

#include "files/record_reader.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

struct file_context {
  sequence_tables& sequences;
  input_state& input;
  sieve_options& options;
  const console& out;
};
