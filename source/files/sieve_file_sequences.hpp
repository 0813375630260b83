// The sequences a sieve file on disk holds, read line by line without
// keeping its terms, so that a file of any size is told apart by its
// sequences at the cost of one read and a set of sequences. A file is
// taken as one of the format asked for only when every line follows that
// format's reader; anything else is a file of another kind.
#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string>

// The formats a run writes; PRP files are in the NewPGen format.
enum class sieve_file_format { FORMAT_NATIVE, FORMAT_NEWPGEN, FORMAT_ABC, FORMAT_ABCD };

struct held_sequence {
  uint64_t k;
  uint32_t b;
  int64_t c;
  auto operator<=>(const held_sequence&) const = default;
};

enum class held_status {
  HELD_READ,        // sequences holds every sequence of the file (none for an empty file)
  HELD_UNREADABLE,  // the file could not be opened or read; reason says why
  HELD_OTHER_KIND,  // the file is not a sieve file of the format asked for
};

struct held_sequences {
  held_status status = held_status::HELD_READ;
  std::string reason;  // the system's reason, for HELD_UNREADABLE
  std::set<held_sequence> sequences;
};

// Reads path as a sieve file of format. A file of no bytes at all holds no
// sequence; a file with text but no record (only comments) is no sieve file.
held_sequences read_held_sequences(const char* path, sieve_file_format format);
