// The refusal to replace a sieve file of another sieve. Before a run writes
// anything, every existing sieve file its saves would replace (the native
// file and the NewPGen, PRP, ABC and ABCD files) that is not one of the
// run's inputs must be a file of that format holding none but the run's
// sequences, or be empty; any other file ends the run with an error naming
// it and how to keep it.
#pragma once

#include <string>
#include <vector>

#include "sequences/sequence_table.hpp"
#include "settings/sieve_options.hpp"

// inputs: the files the run read its sequences and terms from.
void refuse_foreign_sieve_files(const sequence_list& sequences, const sieve_options& options,
                                const std::vector<std::string>& inputs);
