/*
 * Lists the files a save would write under the given options and tells whether an existing path is
 * one of them. The test compares device and inode, not spelling, so a relative path or a link to
 * the same file is still recognised.
 */
#include "files/sieve_file_names.hpp"

#include <sys/stat.h>

#include "files/abc_file.hpp"
#include "files/newpgen_file.hpp"

std::vector<std::string> sieve_file_names(const sequence_list& sequences, const sieve_options& options) {
  std::vector<std::string> names;
  if (options.output != nullptr) names.emplace_back(options.output);
  if (options.newpgen)
    for (uint32_t i = 0; i < sequences.sequence_count(); ++i) names.push_back(newpgen_file_name(sequences, i, options.output_directory));
  if (options.prp) {
    bool present[4] = {false, false, false, false};
    for (const candidate_sequence& sequence : sequences.sequence_table) present[newpgen_type_index(sequence.c)] = true;
    // One name per kind, however many sequences share it: c = 5 and c = 7 are both kind 2 and give
    // one file.
    for (int kind = 0; kind < 4; ++kind)
      if (present[kind]) names.push_back(prp_file_name(sequences.base_b, kind, options.output_directory));
  }
  if (options.pfgw) names.push_back(abc_file_name(sequences.base_b, options.output_directory));
  if (options.abcd) names.push_back(abcd_file_name(sequences.base_b, options.output_directory));
  return names;
}

bool save_rewrites_file(const sequence_list& sequences, const sieve_options& options, const char* path) {
  struct stat input;
  if (stat(path, &input) != 0) return false;
  for (const std::string& name : sieve_file_names(sequences, options)) {
    struct stat written;
    // An output that does not exist yet fails stat and so cannot be the input.
    if (stat(name.c_str(), &written) == 0 && written.st_dev == input.st_dev && written.st_ino == input.st_ino)
      return true;
  }
  return false;
}
