// What a solution (subsequence, m, p) of a sieve step means: a duplicate, the
// prime term itself, or a new factor that removes the term, is counted,
// checked on request, printed and appended to the factors file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "factors/filed_factors.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_tables.hpp"
#include "settings/sieve_options.hpp"

// What report_factor did with a solution. The caller acts on a removal: a
// subsequence left with no term, and the elimination timing of a reported
// factor, are run control's.
enum class factor_outcome {
  FACTOR_KEPT,      // a duplicate, or the prime term itself: nothing FACTOR_REMOVED
  FACTOR_REMOVED,   // the term removed; p below the factor minimum, so not FACTOR_REPORTED
  FACTOR_REPORTED,  // the term FACTOR_REMOVED, printed and appended to the factors file
};

// True when p divides k*b^n+c; exact 128-bit arithmetic.
bool check_factor(uint32_t b, uint64_t k, int64_t c, uint32_t n, uint64_t p);

// The factors of one sieve, whose tables, settings and console it holds on
// to, and its factors file: the descriptor while open, whether lines were
// written and their descriptor closed since the last sync (the data sit in
// the system's cache, not yet on the disk), and the buffer of the names of
// terms beyond 32-bit n. Destruction closes the descriptor without a word: a
// caller that wants the warning closes the file first.
class factor_handler {
 public:
  factor_handler(sequence_tables& sequences, const sieve_options& options, const console& out)
      : sequences(sequences), options(options), out(out) {}
  ~factor_handler();
  factor_handler(const factor_handler&) = delete;
  factor_handler& operator=(const factor_handler&) = delete;

  // The solution (subsequence sub, m, p) of a step.
  factor_outcome report_factor(uint32_t sub, uint32_t m, uint64_t p);
  // Appends the line "p | term" with one write(), after cutting off an
  // incomplete last line the file may end in (with a warning), unless the
  // file held that line already when the run first opened it (a resumed run
  // sieving primes again). A line that cannot be written is fatal.
  void append_factor(uint64_t k, int64_t c, uint32_t n, uint64_t p);
  // Syncs the factors file (if written since the last sync) so that no
  // factor below a prime recorded by a later save can be lost; a failure is
  // fatal.
  void sync_factors_file();
  // Closes the factors file; a failure only warns, as the last save is done.
  void close_factors_file();

 private:
  const char* wide_term_name(uint64_t k, uint64_t n, int64_t c);
  void open_factors_file();
  void write_whole_line(const char* line, std::size_t length);
  // Ends the run: "Could not write to factors file `%s': <reason of code>."
  [[noreturn]] void factors_write_failed(int code) const;

  sequence_tables& sequences;
  const sieve_options& options;
  const console& out;
  int factors_fd = -1;
  bool closed_unsynced = false;
  bool filed_read = false;  // filed holds the file's lines from the run's pmin on
  filed_factors filed;
  char wide_name[96] = {};
};
