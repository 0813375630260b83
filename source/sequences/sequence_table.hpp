// The table of candidate sequences k*b^n+c of one run, ordered by k (unsigned)
// then c (signed), no two alike; a sequence is named by its index. Also
// sequences read from their notation, term and sequence names, and the
// removal of sequences whose terms are all gone.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/messages.hpp"
#include "sequences/sequence_notation.hpp"

enum seq_state : uint32_t {
  SEQ_ELIMINATED = 0,  // no term left; the next remove_empty_sequences drops it
  SEQ_NEW = 1,         // no term given: all n of nmin..nmax
  SEQ_LISTED = 2,      // terms held in n_list (read from a sieve file)
  SEQ_SPLIT = 3,       // terms held by the subsequences
};

struct candidate_sequence {
  uint64_t k = 0;
  int64_t c = 0;
  seq_state state = SEQ_NEW;
  std::vector<uint32_t> n_list;  // strictly increasing; grows by 1024 entries
};

inline constexpr uint32_t no_index = 0xFFFFFFFFu;  // "none" for an index or an n
inline constexpr unsigned longest_name_length = 62;

// add_sequences takes its pairs as keys.
struct sequence_key {
  uint64_t k;
  int64_t c;
};

// The sequence table of one sieve, its base, and the buffer its names are
// formatted in (so that names are not for several threads at once).
struct sequence_list {
  std::vector<candidate_sequence> sequence_table;  // capacity doubles from 32 records
  uint32_t sequence_hint = no_index;  // index of the latest insertion, or no_index
  uint32_t base_b = 0;                // 0 until the first sequence is seen
  const char* base_source = nullptr;  // where base_b was first seen (borrowed)
  mutable char name_buffer[longest_name_length + 1] = {};

  uint32_t sequence_count() const { return static_cast<uint32_t>(sequence_table.size()); }

  // Index of the (found or added) sequence, or no_index when text is not a
  // whole sequence (silently; reading says where it stopped).
  uint32_t parse_sequence(const char* text, const char* source);
  uint32_t parse_sequence(const char* text, const char* source, notation_reading& reading,
                          trailing_comment comment = trailing_comment::COMMENT_REFUSED);
  void check_base(uint32_t b, const char* source);
  uint32_t add_sequence(uint64_t k, int64_t c);
  // add_sequence for each pair in order, with the same table and hint
  // after, in one merge instead of one insertion (a move of all records
  // above it) per pair: a long list in no particular order costs n log n,
  // not n^2.
  void add_sequences(const std::vector<sequence_key>& keys);
  // Ends the program on an n not above the last one, or on n = 0xFFFFFFFF;
  // a reader passes the file and line of the term, which the message names.
  void add_term(uint32_t index, uint32_t n, const char* path = nullptr, int32_t line = 0);

  // Names share the table's buffer, valid until the next call of any of them.
  const char* term_name(uint64_t k, uint32_t b, uint32_t n, int64_t c) const;
  const char* sequence_text(uint64_t k, uint32_t b, int64_t c) const;
  const char* sequence_name(uint32_t index) const;

  // Drop SEQ_ELIMINATED records (logging each on out); false when no
  // sequence is left, which ends the run ("all candidate sequences were
  // eliminated").
  bool remove_empty_sequences(const console& out);
};
