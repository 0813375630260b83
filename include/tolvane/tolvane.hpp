// The public interface of the tolvane library: sieves of integer sequences
// k*b^n+c sharing one base b. A tolvane::sieve holds the whole state of one
// sieve: its sequences and terms, its settings and its plan, and shares
// nothing with another sieve. Any number of sieves may live at once, on one
// thread or on several, and run at the same time on different threads; one
// sieve is used by one thread at a time. Every failure throws
// tolvane::error, whose message is the text the command line prints after
// "ERROR: "; after an error thrown by run the sieve's terms are as the run
// left them. The library prints nothing, writes no file and installs no
// signal handler unless asked to.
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

// What a message of a sieve is: one of the normal or verbose messages
// (standard output) or a warning (standard error, after "WARNING: ").
enum class message_kind { info, warning };

class sieve {
 public:
  // An empty sieve with its own state: no sequence, no terms, quiet.
  sieve();
  ~sieve();
  // A sieve moved from holds no state: every call on it throws, except
  // assigning another sieve to it and destroying it.
  sieve(sieve&&) noexcept;
  sieve& operator=(sieve&&) noexcept;
  sieve(const sieve&) = delete;
  sieve& operator=(const sieve&) = delete;

  // Sequences, files and the n range are given before the sieve is first
  // run, counted or written; later calls throw.
  //
  // Adds the sequence written "k*b^n+c" (or "b^n+c"), checked as the
  // command line checks it: its base must be that of every other sequence.
  // Throws when the text is not in that notation or the base differs.
  void add_sequence(std::string_view text);

  // The terms of a new sieve: every n with nmin <= n <= nmax of every added
  // sequence. Throws when nmax < nmin.
  void set_n_range(uint32_t nmin, uint32_t nmax);

  // Reads a file in any input format of the program (a list of sequences,
  // native, NewPGen, PRP, ABC, ABCD); its sequences and terms join the
  // sieve. A sieve of terms read from files cannot take sequences without
  // terms as well. A file's pmin is not used by run, which takes its range
  // as given. Throws on any error the command line reports for the file.
  // A factors file (lines "p | k*b^n+c", as the program's -f writes them)
  // is verified line by line as it is read (p prime and dividing the term);
  // the terms it names leave the sieve when it is first run, counted or
  // written, which throws for a line of a sequence the sieve does not hold.
  void read_file(const std::string& path);

  // Each factor found by run that removes a term, in increasing p, on the
  // thread that called run; p at or above the factor minimum only (100000
  // by default, as on the command line). An exception thrown by the sink
  // ends run with that exception.
  void on_factor(std::function<void(const factor&)> sink);
  void set_factor_minimum(uint64_t minimum);

  // What the sieve prints (or passes to the sink of on_message), as the
  // command line prints it: 0 (the default) nothing at all, 1 the normal
  // messages on standard output and warnings on standard error, 2 the
  // verbose ones as well. Errors are thrown, never printed.
  void set_verbosity(int verbosity);

  // Each message the sieve would print at its verbosity goes to sink
  // instead, as one whole line without its newline and without "WARNING: ",
  // on the thread that called the sieve; nothing is printed. An empty
  // function prints again. The sink must not throw.
  void on_message(std::function<void(message_kind kind, std::string_view text)> sink);

  // Removes every term that a prime pmin <= p <= pmax divides (pmin below 3
  // means 3; pmax up to 2^64 - 1), on threads workers (0: one per processor),
  // with the results of one thread. The first run (or count, or write)
  // checks the sequences as the command line does, and throws the same
  // errors. May be called again with a later range; on a sieve whose last
  // term went, it has nothing to do.
  void run(uint64_t pmin, uint64_t pmax, unsigned threads = 1);

  // Terms left in the sieve (the sequences are checked first, as by run).
  uint64_t terms_remaining() const;

  // Writes the remaining terms in format, as the command line writes them
  // at the end of a run to the last pmax (before any run, to the pmin of
  // the files read, or 3). The native file is written to path; the other
  // formats, whose file names the program makes up (one file per sequence
  // for NewPGen, per kind of sequence for PRP), into the directory path (""
  // for the current one). An old file is replaced only once the new one is
  // complete, whatever it held: unlike the program, which keeps a file of
  // another sieve, the library writes where its caller says. Throws when a file could not be written, and for NewPGen and
  // PRP when a sequence has k > 1 and |c| > 1, which they cannot hold.
  void write_file(const std::string& path, file_format format) const;

 private:
  struct state;
  std::unique_ptr<state> state_;
  // The state, or an error for a sieve moved from.
  state& live() const;
};

// The library's version, "major.minor.patch".
std::string_view version();

}  // namespace tolvane
