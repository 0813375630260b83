// What a checkpoint belongs to: the sieve as it stood when its sieving
// began, before any factor of the run (or of a factors file among the
// operands) took a term. Fixed for a whole campaign of saves and resumes,
// and different for sieves of other terms or read at another depth.
#pragma once

#include <cstdint>
#include <string>

#include "sequences/sequence_table.hpp"
#include "settings/sieve_options.hpp"

struct sieve_identity {
  bool known = false;   // false until identified (or for a checkpoint of the older format)
  uint64_t digest = 0;  // of the base, every sequence and every term
  uint32_t sequences = 0;
  uint64_t terms = 0;
  uint32_t nmin = 0;
  uint32_t nmax = 0;
  uint64_t depth = 0;  // the smallest pmin of the sieve files read; 0 for a new sieve

  bool operator==(const sieve_identity& other) const = default;
};

// The identity of the sequences loaded, before they are checked: a new
// sieve's terms are those of options' n range, a file's those it listed;
// depth is the pmin of the files the terms were read from (0 for none).
// Not known for sequences the checks will refuse.
sieve_identity identify_sieve(const sequence_list& sequences, const sieve_options& options, uint64_t depth);

// The field the checkpoint holds: "sieve=DIGEST sequences=S terms=T
// nmin=A nmax=B depth=D" (DIGEST 16 hexadecimal digits); the reading is
// strict and false for any other text.
std::string identity_field(const sieve_identity& identity);
bool read_identity_field(const char* text, sieve_identity& identity);
// For messages: "2 sequences, 199998 terms, 1 <= n <= 100000, new, sieve=...".
std::string describe_identity(const sieve_identity& identity);
