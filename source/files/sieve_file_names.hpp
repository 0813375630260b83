// The names of the sieve files a save writes, as the options and the
// sequence table now stand, in the order the save writes them: the native
// file, the NewPGen files, the PRP files, the ABC file and the ABCD file.
#pragma once

#include <string>
#include <vector>

#include "sequences/sequence_table.hpp"
#include "settings/sieve_options.hpp"

std::vector<std::string> sieve_file_names(const sequence_list& sequences, const sieve_options& options);
// Whether path is one of those files, by identity rather than by name, so
// that "./tolvane.out" is "tolvane.out" and a link is the file it points to,
// which is the file a save replaces.
bool save_rewrites_file(const sequence_list& sequences, const sieve_options& options, const char* path);
