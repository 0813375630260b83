// A file the run read is its own to rewrite, whatever it holds: by identity
// (device and inode), so that "./tolvane.out", a link to the file or a second
// hard link all count. Any other regular file is read for its sequences
// (sieve_file_sequences.cpp); it may be replaced when they are a subset of
// the run's, as when a new sieve is started again, or a sieve whose
// sequences partly went is resumed from a copy. A file that cannot be read,
// or is not a sieve file of the format the run writes there, is never
// replaced unseen. What is not a regular file (a device or a pipe) is
// written in place and holds nothing to lose; a missing file holds nothing
// either.
//
// The NewPGen file of a sequence is named after that sequence, so a clash
// there is the same sequence; the PRP, ABC and ABCD files are named after
// the base alone, and another sieve of the same base in the same directory
// writes the same names. All are read the same way. The native file's name
// is the run's choice (-o); the others' names are made up by the program,
// so the way out for them is another directory.
#include "files/foreign_sieve_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "files/abc_file.hpp"
#include "files/newpgen_file.hpp"
#include "files/sieve_file_sequences.hpp"
#include "messages/messages.hpp"

namespace {

struct replaced_file {
  std::string name;
  sieve_file_format format;
  const char* kind;  // with its article, for the messages
};

std::vector<replaced_file> replaced_files(const sequence_list& sequences, const sieve_options& options) {
  std::vector<replaced_file> files;
  if (options.output != nullptr) files.push_back({options.output, sieve_file_format::FORMAT_NATIVE, "a tolvane sieve file"});
  if (options.newpgen)
    for (std::string& name : newpgen_file_names(sequences, options.output_directory))
      files.push_back({std::move(name), sieve_file_format::FORMAT_NEWPGEN, "a NewPGen file"});
  if (options.prp)
    for (std::string& name : prp_file_names(sequences, options.output_directory))
      files.push_back({std::move(name), sieve_file_format::FORMAT_NEWPGEN, "a PRP file"});
  if (options.pfgw)
    files.push_back({abc_file_name(sequences.base_b, options.output_directory), sieve_file_format::FORMAT_ABC,
                     "an ABC file"});
  if (options.abcd)
    files.push_back({abcd_file_name(sequences.base_b, options.output_directory), sieve_file_format::FORMAT_ABCD,
                     "an ABCD file"});
  return files;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_input(const struct stat& target, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    struct stat info;
    if (::stat(input.c_str(), &info) == 0 && same_file(info, target)) return true;
  }
  return false;
}

// The table is ordered by k, then c.
bool run_holds(const sequence_list& sequences, const held_sequence& held) {
  if (held.b != sequences.base_b) return false;
  const auto below = [](const candidate_sequence& record, const held_sequence& key) {
    return record.k < key.k || (record.k == key.k && record.c < key.c);
  };
  const auto at = std::lower_bound(sequences.sequence_table.begin(), sequences.sequence_table.end(), held, below);
  return at != sequences.sequence_table.end() && at->k == held.k && at->c == held.c;
}

// The first sequence of the file the run does not hold, with how many more.
std::string foreign_sequences(const sequence_list& sequences, const held_sequences& held) {
  std::string first;
  uint64_t more = 0;
  for (const held_sequence& sequence : held.sequences) {
    if (run_holds(sequences, sequence)) continue;
    if (first.empty())
      first = sequences.sequence_text(sequence.k, sequence.b, sequence.c);
    else
      ++more;
  }
  if (first.empty() || more == 0) return first;
  return first + " and " + std::to_string(more) + " more";
}

}  // namespace

void refuse_foreign_sieve_files(const sequence_list& sequences, const sieve_options& options,
                                const std::vector<std::string>& inputs) {
  for (const replaced_file& file : replaced_files(sequences, options)) {
    struct stat target;
    if (::stat(file.name.c_str(), &target) != 0 || !S_ISREG(target.st_mode) || is_input(target, inputs)) continue;
    const char* const way_out = file.format == sieve_file_format::FORMAT_NATIVE
                                    ? "name another sieve file with -o"
                                    : "move it away or run in another directory";
    const held_sequences held = read_held_sequences(file.name.c_str(), file.format);
    switch (held.status) {
      case held_status::HELD_UNREADABLE:
        fatal_error("`%s' cannot be read to tell which sieve it holds (%s); %s.", file.name.c_str(),
                    held.reason.c_str(), way_out);
      case held_status::HELD_OTHER_KIND:
        fatal_error("`%s' is not %s, so it is not replaced; %s.", file.name.c_str(), file.kind, way_out);
      case held_status::HELD_READ: break;
    }
    const std::string foreign = foreign_sequences(sequences, held);
    if (!foreign.empty())
      fatal_error("`%s' holds sequences this run does not sieve (%s); %s.", file.name.c_str(), foreign.c_str(),
                  way_out);
  }
}
