// Factors files as input: the lines "p | k*b^n+c" a run appends to its
// factors file, read back, each verified exactly (p prime, p dividing the
// term, the term not p itself) when read, and later applied to the sieve by
// removing the terms they name. A factors file is recognised by its first
// content line (see input_reader); reading only collects, so a factors file
// may come before the sieve file it belongs to. The lines read and not yet
// applied are one sieve's pending_factors (files/pending_factors.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "files/pending_factors.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"

struct file_context;

// True when text (one content line, its newline included or not) is
// "p | term" with the term as term_name writes it ("b^n+c" for k = 1, and
// "1*b^n+c" accepted too) and nothing but white space after it. Every number
// must fit its field; p is not checked.
bool parse_factor_line(const char* text, factor_line& line);

// How an incomplete last line (no newline at the end of the file) is taken:
// as damage, fatal with the file and line, or as the line a run appending to
// the file has not finished (or a run that opens it again cuts off), skipped
// with a warning.
enum class partial_last_line { PARTIAL_FATAL, PARTIAL_SKIPPED };

// Reads the factors file from stream, whose first content line was parsed as
// a factor line and pushed back, into files.factor_lines (through
// files.input, its summary and warnings on files.out); closes the stream.
// Every line is verified; the first that is malformed or false ends the
// program with an error naming the line and path.
void read_factors_stream(const file_context& files, std::FILE* stream, const char* path, partial_last_line partial);
// The same for a file by name, which must exist.
void read_factors_file(const file_context& files, const std::string& path, partial_last_line partial);

// How a line naming a term the sieve does not hold is taken. Without known:
// refused when refuse_absent_terms, else skipped (an earlier factor removed
// it) as long as the sieve has the sequence; a sequence it lacks is refused.
// With known: skipped when known(k, c, n) says the term belonged to the
// sieve, refused otherwise, the error naming the sequence when
// known_sequence(k, c) says it never was one of the sieve's.
struct absent_term_rule {
  bool refuse_absent_terms = false;
  std::function<bool(uint64_t k, int64_t c, uint32_t n)> known;
  std::function<bool(uint64_t k, int64_t c)> known_sequence;
};

// The tally of applying the lines read.
struct factors_applied {
  uint32_t lines = 0;
  uint32_t removed = 0;  // terms removed
  uint32_t absent = 0;   // lines whose term had gone already
};

// Removes the terms named by every line of pending from the subsequence
// table of tables (built by check_sequences), then the subsequences and
// sequences left empty (logged on out), and forgets the lines. A line of
// another base, or a term or sequence refused by rule, ends the program with
// an error naming the file and line. Sets all_eliminated when no sequence is
// left.
factors_applied apply_factor_lines(sequence_tables& tables, pending_factors& pending, const console& out,
                                   const absent_term_rule& rule, bool& all_eliminated);
