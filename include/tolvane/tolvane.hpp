// The public interface of the tolvane library: sieves of integer sequences
// k*b^n+c sharing one base b. A tolvane::sieve holds all the state of one
// sieve; several may exist and run at once, each in its own thread. Every
// failure throws tolvane::error, whose message is the text the command line
// prints after "ERROR: ". The library prints nothing, writes no file and
// installs no signal handler unless asked to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tolvane/error.hpp"

namespace tolvane {

// One factor found: p divides k*b^n+c, and the term left the sieve.
struct factor {
  uint64_t p;
  uint64_t k;
  uint32_t b;
  uint32_t n;
  int64_t c;
};

// The sieve file formats: the native format, NewPGen (one file per
// sequence), PRP (one file per kind of sequence, sorted by n), pfgw ABC
// (sorted by n) and ABCD (per sequence).
enum class file_format { native, newpgen, prp, abc, abcd };

class sieve {
 public:
  // An empty sieve with its own state: no sequence, no terms, quiet.
  sieve();
  ~sieve();
  sieve(sieve&&) noexcept;
  sieve& operator=(sieve&&) noexcept;
  sieve(const sieve&) = delete;
  sieve& operator=(const sieve&) = delete;

  // Adds the sequence written "k*b^n+c" (or "b^n+c"), checked as the
  // command line checks it: its base must be that of every other sequence.
  // Throws when the text is not in that notation or the base differs.
  void add_sequence(std::string_view text);

  // The terms of a new sieve: every n with nmin <= n <= nmax of every added
  // sequence that has no terms of its own. nmax at most 4294967294.
  void set_n_range(uint32_t nmin, uint32_t nmax);

  // Reads a file in any input format of the program (a list of sequences,
  // native, NewPGen, PRP, ABC, ABCD); its sequences and terms join the
  // sieve. A file's pmin is not used by run, which takes its range as given.
  void read_file(const std::string& path);

  // Each factor found by run, in increasing p, on the thread that called run.
  // Factors below the reporting minimum (100000 by default) are not passed.
  void on_factor(std::function<void(const factor&)> sink);
  void set_factor_minimum(uint64_t minimum);

  // Progress and other messages the command line would print, one line at a
  // time without the newline; verbosity 0 (the default) passes none, 1 the
  // normal ones, 2 the verbose ones as well. Warnings are passed at every
  // verbosity, prefixed "WARNING: ".
  void on_message(std::function<void(std::string_view line)> sink);
  void set_verbosity(int verbosity);

  // Sieves with every prime pmin <= p <= pmax (pmin below 3 means 3; pmax
  // below 2^51) on threads workers (0: one per processor). May be called
  // again with a later range. Throws on a failed check of the sequences or
  // of the range; the sieve keeps the terms removed up to the failure.
  void run(uint64_t pmin, uint64_t pmax, unsigned threads = 1);

  // Terms left in the sieve.
  uint64_t terms_remaining() const;

  // Writes the remaining terms in format to path (for the formats with one
  // file per sequence or per kind, path names the directory, "" the current
  // one), replacing an old file only once the new one is complete. Throws
  // when a file could not be written.
  void write_file(const std::string& path, file_format format) const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The library's version, "major.minor.patch".
std::string_view version();

}  // namespace tolvane
