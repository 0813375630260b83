// The settings of one sieve, one field per option with its default. Filled by
// the command line (or the library's caller); loading (sequence checks, input
// files, checkpoint) may later change pmin, nmin and nmax, and the run
// settles pmin and pmax as the sieving starts.
#pragma once

#include <cstdint>
#include <functional>

struct sieve_options {
  uint64_t pmin = 0;  // 0: not given
  uint64_t pmax = 0;  // 0: not given (the driver chooses it)
  uint32_t nmin = 0;
  uint32_t nmax = 0;  // 0: not given
  const char* output = nullptr;  // native sieve file, or none
  uint32_t report_seconds = 60;
  uint32_t save_seconds = 3600;  // 0: never
  uint32_t stop_rate_ms = 0;     // 0: off; wall-clock milliseconds per eliminated term
  uint32_t stop_cpu_ms = 0;      // 0: off; processor milliseconds per eliminated term (--stop-cpu)
  uint64_t minimum = 100000;
  bool minimum_given = false;  // -m given, even at its default (a work unit refuses it)
  double babystep = 1.0;
  double hashtable_density = 0.65;
  uint32_t force_base = 0;  // 0: not forced
  uint32_t limit_base = 2880;
  bool mod_given = false;
  bool factors = false;
  bool newpgen = false;
  bool prp = false;
  bool pfgw = false;
  bool abcd = false;
  bool pfgw_stop_on_prime = false;  // the ABC header asks pfgw to stop a k at its first prime
  bool check = false;
  bool checkpoint = false;
  bool duplicates = false;
  bool no_filter = false;
  // Not on the command line: the power-residue skip of the 64-bit step
  // (sieve/residue_skip): used where it pays (automatic), or, for tests and
  // benchmarks, always or never.
  enum class skip_choice { SKIP_AUTOMATIC, SKIP_ALWAYS, SKIP_NEVER };
  skip_choice residue_skip = skip_choice::SKIP_AUTOMATIC;
  // Not on the command line: the residue of m the skip's filter learns per
  // prime (orders for primes not dividing Q too, and the search over the
  // m of that residue only), likewise by the set-up's estimate (automatic)
  // or, for tests and benchmarks, always or never. residue_skip never (or
  // no_filter) leaves it off; always here turns the skip on with it.
  skip_choice residue_of_m = skip_choice::SKIP_AUTOMATIC;
  // Not on the command line: the arithmetic of the 64-bit step below 2^51
  // (sieve/bsgs_setup), the floating-point one with its vector kernels or
  // the exact Montgomery one, by the plan's cost estimate (automatic), or,
  // for tests and benchmarks, forced (the program sets it from
  // TOLVANE_STEP_ARITHMETIC=floating or exact in its environment). Both give
  // the same factors in the same order.
  enum class arithmetic_choice { ARITHMETIC_AUTOMATIC, ARITHMETIC_FLOATING, ARITHMETIC_EXACT };
  arithmetic_choice step_arithmetic = arithmetic_choice::ARITHMETIC_AUTOMATIC;
  // Not on the command line: every kernel with a faster form for some
  // processors (arith/cpu_features) takes its portable twin, for tests and
  // benchmarks (the program sets it from a TOLVANE_FORCE_SCALAR other than
  // empty or 0 in its environment). Either way gives the same bits.
  bool scalar_kernels = false;
  int verbosity = 1;  // 0 quiet, 1 normal, 2 verbose
  const char* factors_file = "tvfactors.txt";      // --factors-file
  const char* checkpoint_file = "checkpoint.txt";  // --checkpoint-file
  const char* log_path = "tolvane.log";            // --log-file
  uint32_t threads = 1;  // sieve workers; 0: one per processor of the affinity mask (the command line
                         // resolves its default and 0 itself, within its control group's cap)
  bool eta = false;                    // --eta: share done and time left on each progress line
  const char* status_file = nullptr;   // --status-file: none when not given
  const char* chart_file = nullptr;    // --chart (and its history beside the sieve file): none when not given
  bool factor_lines = true;   // --no-factor-lines clears it: factors are filed (-f) but not printed
  bool algebraic = false;     // --algebraic (the program's): remove the terms with an algebraic factorisation first
  const char* algebraic_file = "tvalgebraic.txt";  // where --algebraic lists the terms it removed

  // How a run reaches beyond its sieve: the command line wants all of it, a
  // caller of the library only what it asks for.
  bool log_file = true;         // append the run's events to "tolvane.log"
  bool warnings = true;         // print warnings on standard error
  // Progress lines rewrite one line in place (a carriage return, no
  // newline); the command line sets it when standard output is a terminal.
  bool live_status = false;
  // (The stop signals and the hook as the sieving starts are the run's:
  // sieve_run.)
  const char* output_directory = nullptr;  // where NewPGen and PRP files go; none: here
  // Called with every reported factor (p at or above minimum), in prime
  // order, on the thread that runs the sieve: p divides k*b^n+c.
  std::function<void(uint64_t p, uint64_t k, uint32_t b, uint32_t n, int64_t c)> on_factor;
  // Called after every progress report (which it gets even when quiet), on
  // the same thread, with the report's prime, p/sec and ms per term (0: no
  // estimate yet).
  std::function<void(uint64_t p, uint32_t rate, uint32_t ms_per_term)> on_report;
};

inline constexpr const char* program_name = "tolvane";
inline constexpr const char* default_output_name = "tolvane.out";
