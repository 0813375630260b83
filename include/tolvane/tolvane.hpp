// The public interface of the tolvane library: sieves of integer sequences
// k*b^n+c sharing one base b. A tolvane::sieve holds the whole state of one
// sieve: its sequences and terms, its settings and its plan, and shares
// nothing with another sieve. Any number of sieves may live at once, on one
// thread or on several, and run at the same time on different threads; one
// sieve is used by one thread at a time (request_stop alone may be called
// from any thread). Every failure throws tolvane::error, whose message is
// the text the command line prints after "ERROR: "; after an error thrown by
// run the sieve's terms are as the run left them. The library prints
// nothing, writes no file and installs no signal handler unless asked to.
// The header needs C++17 or later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/error.hpp"
#include "tolvane/version.hpp"

namespace tolvane {

// One factor found: p divides k*b^n+c, and the term left the sieve.
struct factor {
  uint64_t p;
  uint64_t k;
  uint32_t b;
  uint32_t n;
  int64_t c;
};

// One term k*b^n+c of a sieve.
struct term {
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

// Why a run ended: its pmax was reached, request_stop asked it to stop, the
// stop rate was exceeded, or no term was left.
enum class stop_cause { pmax_reached, stop_requested, stop_rate, all_eliminated };

// How a run ended, and where: every prime below resume_p has been sieved,
// and a later run of the sieve goes on from resume_p (at pmax_reached the
// run's pmax, which is sieved too; at all_eliminated the run's pmax).
struct run_outcome {
  stop_cause cause;
  uint64_t resume_p;
};

// One progress report of a run: every prime below p has been sieved.
struct progress {
  uint64_t p;
  double fraction_done;      // the share of the run's primes below p (by li(x)), 0 to 1
  uint64_t p_per_second;     // the growth of p per second since the last report
  double seconds_per_term;   // per term eliminated, over the last 32 (0: no estimate yet)
  uint64_t terms_remaining;
  uint64_t factors_found;    // terms this run eliminated
};

// How a work unit's run ended: as a run does (a unit already done ends at
// once as pmax_reached, with resume_p its last prime), and whether the unit
// is done now, its done record written or found matching.
struct unit_outcome {
  stop_cause cause;
  uint64_t resume_p;
  bool done;
  uint64_t first, last;  // the unit's range, its line of the plan
};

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

  // Terms given one by one, or as an n range of one sequence, as a sieve
  // file gives them: such a sequence is sieved at those n only (set_n_range
  // is for the sequences added without terms, with which these do not mix,
  // as the command line refuses new sequences in an existing sieve). The
  // terms of a sequence are a set: given in any order, again, or also by a
  // file read, each is held once. Terms given here have never been sieved:
  // a sieve holding them takes no depth from the files read or the
  // checkpoint (sieved_to() is 0) until a run or declare_sieved_to gives
  // one. Throws as add_sequence does for the text, when n is 4294967295
  // (or nmax < nmin, or nmax is), and when the sieve would hold 2^32 terms
  // or more (as it is first run, counted or written).
  void add_term(std::string_view sequence, uint32_t n);
  void add_terms(std::string_view sequence, uint32_t nmin, uint32_t nmax);

  // Reads a file in any input format of the program (a list of sequences,
  // native, NewPGen, PRP, ABC, ABCD); its sequences and terms join the
  // sieve. A sieve of terms read from files cannot take sequences without
  // terms as well. The smallest pmin of the files read becomes sieved_to(),
  // above which no run may start. Throws on any error the command line
  // reports for the file.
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

  // A progress report of every run to sink, every interval_seconds (1 to
  // 3600; the command line's -r) of the run's time, on the thread that
  // called run, between two primes; at any verbosity (the program's
  // progress line is still printed by the verbosity). An empty function
  // stops the reports. An exception thrown by the sink ends run with that
  // exception. Throws for an interval out of range.
  void on_progress(std::function<void(const progress&)> sink, uint32_t interval_seconds = 60);

  // Asks the run in progress to stop: it stops at the next prime boundary
  // that the sieve's thread reaches (within a batch of primes), with every
  // factor below it applied, saves as at any end (the files of save_to, or
  // the checkpoint), and returns stop_cause::stop_requested with that prime
  // as resume_p. Made while no run is in progress, the request stops the
  // next run at its first prime. Each request stops one run. Safe from any
  // thread (and from the sinks) while the sieve exists; does nothing on a
  // sieve moved from. Never throws.
  void request_stop() noexcept;

  // Stops a run once eliminating a term takes more than seconds_per_term
  // (the command line's -S: at the third report in a row above it, with
  // more than two terms eliminated; reports every on_progress interval, 60
  // seconds by default); 0 (the default) never. Throws when
  // seconds_per_term is negative, not a number, or above 4294967.
  void set_stop_rate(double seconds_per_term);

  // Files a run saves to, as the command line's -o, -g, -G, -w, -a and -C
  // do: each run writes them at every save (every save interval, one hour
  // by default) and at its end, however it ends, as write_file writes them,
  // each old file replaced only once the new one is complete. Given before
  // the sieve first runs (later calls throw). The files are locked against
  // other runs, with the command line's rule, from the first run until the
  // sieve is destroyed: a run throws when another run holds one.
  //
  // Adds format to the files saved: path is the native file, or the
  // directory of the other formats (one directory for all of them: a
  // second, different one throws; "" the current one). Throws as write_file
  // does for NewPGen and PRP.
  void save_to(const std::string& path, file_format format);
  // Seconds between two saves of a run (the command line's -s, in seconds;
  // 0: only at the end). A save that fails warns and the run goes on.
  void set_save_interval(uint32_t seconds);
  // Keeps the run's progress as the command line's -C -f does: every factor
  // run reports is appended to factors_path (synced at each save), and a
  // save before pmax writes only checkpoint_path ("pmin=P" and the sieve it
  // belongs to), whose P a
  // later sieve resumes from: when the file exists as the sieve is first
  // run or counted, its P becomes sieved_to() if it lies above the pmin of
  // the files read (give the files, the factors file among them, first).
  // At pmax the files of save_to are written and then the checkpoint is
  // rewritten to say the range is complete there; a run throws when
  // save_to named none. Given before the sieve
  // first runs (later calls throw); throws for an unreadable checkpoint.
  void keep_checkpoint(const std::string& checkpoint_path, const std::string& factors_path);

  // The settings of the engine, each that of one option of the command
  // line and bounded as there; each throws for a value out of its bounds.
  // Those that shape the sieve (the prime filter, the subsequence base,
  // no_filter) are given before the sieve is first run, counted or written
  // (later calls throw); the others apply from the next run on.
  //
  // -M: every factor p is assumed to satisfy p = r (mod modulus) for one of
  // the residues r (each with -modulus < r < modulus), and only such primes
  // are tried. modulus is 2 to 2147483646; one residue at least.
  void set_prime_filter(uint32_t modulus, const std::vector<int64_t>& residues);
  // -B: the number of baby steps scaled by factor (positive; 1 by default).
  void set_babystep_factor(double factor);
  // -H: the largest density of the baby-step table (at least 1.6e-5; 0.65
  // by default).
  void set_hashtable_density(double density);
  // -F: the subsequence base b^q forced (q up to 1048576; 0 means 1), and
  // -L: limited to divisors of b^q (the same bounds; 2880 by default).
  void set_force_base(uint32_t q);
  void set_limit_base(uint32_t q);
  // -c: every factor found is verified to divide its term; one that does
  // not ends the run with an error (off by default).
  void set_check_factors(bool on);
  // -d: factors of terms gone already are reported too, as messages
  // "p | k*b^n+c (duplicate)" (never to on_factor; off by default).
  void set_report_duplicates(bool on);
  // -y: primes are not filtered for the special forms of the sequences, so
  // that every prime is tried (the same factors; off by default).
  void set_no_filter(bool on);
  // --pfgw-stop-on-prime: the ABC file's header asks pfgw to stop testing
  // a k at its first prime (off by default).
  void set_pfgw_stop_on_prime(bool on);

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
  // means 3; pmax up to 2^64 - 1), on threads workers (0: one per processor,
  // at most 1024), with the results of one thread, until pmax or an earlier
  // stop (request_stop, the stop rate, no term left); returns how and where
  // it ended. The first run (or count, or write) checks the sequences as the
  // command line does, and throws the same errors. May be called again with
  // a later range; on a sieve whose last term went, it has nothing to do.
  // Throws when pmin lies above sieved_to(), as the primes between would
  // never be sieved (right after a run that reached its pmax, pmax + 1 may
  // start the next), and when the final save could not write a file of
  // save_to (the message names it; the old file stays, and the sieve holds
  // the run's result and its depth).
  run_outcome run(uint64_t pmin, uint64_t pmax, unsigned threads = 1);

  // Where sieving resumes: every prime below it has been sieved out of the
  // terms (after a run, its resume_p; before one, the pmin of the files
  // read, or of the checkpoint, or a value declare_sieved_to gave); 0 for a
  // new sieve of sequences that has not run, which may start anywhere, and
  // for files that give no pmin. Checks the sequences first, as run does.
  uint64_t sieved_to() const;
  // The caller's word that every prime below p has been sieved out of the
  // terms elsewhere (as by work units): sieved_to() becomes p, so that a run
  // may start there.
  void declare_sieved_to(uint64_t p);

  // Terms left in the sieve (the sequences are checked first, as by run).
  uint64_t terms_remaining() const;

  // Passes every term left to visit, sequence by sequence in the order of
  // the native file (by k, then c), each sequence in increasing n: the
  // terms write_file would write, with no file written. The sequences are
  // checked first, as by run. An exception thrown by visit ends the visit
  // with that exception; visit must not call the sieve.
  void for_each_term(const std::function<void(const term&)>& visit) const;

  // Writes the remaining terms in format, as the command line writes them
  // at the end of a run to the last pmax (before any run, to the pmin of
  // the files read, or 3). The native file is written to path; the other
  // formats, whose file names the program makes up (one file per sequence
  // for NewPGen, per kind of sequence for PRP), into the directory path (""
  // for the current one). An old file is replaced only once the new one is
  // complete, whatever it held: unlike the program, which keeps a file of
  // another sieve, the library writes where its caller says. Throws when a file could not be written, and for NewPGen and
  // PRP when a sequence has k > 1 and |c| > 1, which they cannot hold.
  // Returns the names of the files written, in the order written: path for
  // the native file, the names made up in the directory for the others.
  std::vector<std::string> write_file(const std::string& path, file_format format) const;

  // Runs work unit `unit` of the plan split_units made for the native sieve
  // file sieve_path, as the command line's --unit does: its terms are
  // those of the plan's copy of the sieve, its range its line of the plan,
  // and it writes only the unit's files in sieve_path.units/ (its factors,
  // every one; its checkpoint; its log; its done record once complete),
  // each locked while the sieve lives. A unit stopped (request_stop, the
  // stop rate) keeps its checkpoint, and a later run_unit of it resumes
  // there; one already done ends at once. Takes the sieve's settings
  // (threads, progress, messages, stop rate, save interval, the engine's
  // tuning, check, duplicates, no_filter). Throws on a sieve given
  // sequences, terms, files, an n range, a prime filter, a factor minimum,
  // files to save to or a checkpoint, or one that has run, counted or
  // written; for a plan missing or a unit outside it; with the command
  // line's errors for the unit's files and records; and as run does. A
  // sieve runs one unit: a later run_unit, run, count, visit or write_file
  // on it throws (a new sieve runs the unit again).
  unit_outcome run_unit(const std::string& sieve_path, uint32_t unit, unsigned threads = 1);

 private:
  struct state;
  std::unique_ptr<state> state_;
  // The state, or an error for a sieve moved from.
  state& live() const;
};

// Work units, as the command line's --split and --merge (the file layout
// and the plan's rules are those of the program's manual). Neither prints
// anything; each throws the command line's errors, and each locks the files
// it writes while it works (another run holding one makes it throw).
//
// The range of one unit: first <= p <= last.
struct unit_range {
  uint64_t first, last;
};
// A plan of work units: in directory (sieve_path.units), the units of
// first <= p <= last in order; written is false when the directory held
// this plan already (nothing was written).
struct unit_plan {
  std::string directory;
  uint64_t first, last;
  std::vector<unit_range> units;
  bool written;
};
// Splits pmin <= p <= pmax (pmin 0: from the file's pmin) of the native
// sieve file sieve_path into count units (1 to 1000000) with equal shares
// of primes, writing sieve_path.units/ (the plan and a copy of the sieve)
// and changing nothing else. The same plan again changes nothing; another
// throws.
unit_plan split_units(const std::string& sieve_path, uint32_t count, uint64_t pmax, uint64_t pmin = 0);

// What a merge found and did: the plan's units by how they stand, the
// factor lines of every unit applied (terms removed, or gone already), and
// the pmin the merged sieve file now has (the end of the longest run of
// done units from the plan's start).
struct merge_outcome {
  uint32_t units, done, partly_done, pending;
  uint32_t lines, removed, absent;
  uint64_t pmin;
};
// Verifies every unit's factors and done record and that the sieve file
// differs from the plan's copy only by terms removed, removes the factors'
// terms from sieve_path and replaces it whole, as --merge does (appending
// to sieve_path.units/merge.log). Throws, the file untouched, when any
// check fails.
merge_outcome merge_units(const std::string& sieve_path);

// The version of the library linked, "major.minor.patch" (the macros of
// tolvane/version.hpp give the one compiled against).
std::string_view version();

}  // namespace tolvane
