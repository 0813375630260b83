// The start-up sequence. Its order matters: options first (a rejected option
// ends the run before the banner), then --version (its line alone), then the
// banner and help, then the operands in command-line order (each a sequence
// or, failing that, a sieve file), then the checkpoint, and only then the
// range tests, so that they see the pmin that files and the checkpoint may
// have raised. The files the run writes are checked to be distinct and
// locked once the sequences are checked, before any is written.
#include "cli/command_line.hpp"

#include <getopt.h>
#include <sys/stat.h>

#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/file_roles.hpp"
#include "cli/option_parsing.hpp"
#include "cli/platform.hpp"
#include "cli/signal_exit.hpp"
#include "run/run_file_locks.hpp"
#include "run/sieve_driver.hpp"
#include "run/work_units.hpp"
#include "settings/sieve_options.hpp"
#include "files/checkpoint_file.hpp"
#include "files/factors_input.hpp"
#include "files/input_reader.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_table.hpp"
#include "tolvane/error.hpp"
#include "version.hpp"


namespace {

// The defaults shown are fixed text, not the current settings.
void print_help() {
  print_info("Usage: %s [OPTION ...] <SEQUENCE|FILE ...>", program_name);
  print_info(" -p --pmin P0      Look for factors p in P0 <= p <= P1 ...");
  print_info(" -P --pmax P1");
  print_info(" -n --nmin N0      ... that divide k*b^n+c with N0 <= n <= N1.");
  print_info(" -N --nmax N1");
  print_info(" -o --output FILE  Write sieve to FILE instead of %s.", default_output_name);
  print_info(" -r --report X     Make status reports every X seconds (default %u).", 60u);
  print_info(" -s --save X       Save sieve or write checkpoint every X minutes (default %u).", 60u);
  print_info(" -S --stop-rate X  Stop when it takes X seconds to eliminate a candidate.");
  print_info(" -m --minimum X    Do not report factors smaller than X (default %u).", 100000u);
  print_info(" -B --babystep X   Adjust the number of baby steps by a factor of X.");
  print_info(" -H --hashtable X  Set maximum hashtable density to X (default %.2f).", 0.65);
  print_info(" -F --force-base X Use subsequence base b^X.");
  print_info(" -L --limit-base X Limit subsequence base to divisors of b^X.");
  print_info(" -M --mod M,a,b,.. Assume all factors p satisfy p=a(mod M) or p=b(mod M) or...");
  print_info(" -f --factors      Append reported factors to the file %s.", options.factors_file);
  print_info(" -g --newpgen      Write sieve to NewPGen format files t*_b*_k*.%s.", "npg");
  print_info(" -G --prp          Write sieve to PRP/LLR (sorted by n) files t*_b*.%s.", "prp");
  print_info(" -w --pfgw         Write sieve to pfgw (sorted by n) file tv_b.%s.", "pfgw");
  print_info(" -a --abcd         Write sieve to abcd format file tv_b.%s.", "abcd");
  print_info(" -c --check        Check that reported factors really do divide the candidate.");
  print_info(" -C --checkpoint   Write (and resume from) checkpoint file `%s'.", options.checkpoint_file);
  print_info(" -d --duplicates   Report duplicate factors (ones that don't eliminate any n).");
  print_info(" -y --no-filter    Don't filter sieve primes for special sequences.");
  print_info(" -z --idle         Run at idle priority. (Default)");
  print_info(" -Z --no-idle      Don't adjust priority.");
  print_info(" -A --affinity N   Set affinity to CPU number N.");
  print_info(" -t --threads N    Sieve with N threads (0: one per core, default 1).");
  print_info(" -v --verbose      Be verbose.");
  print_info(" -q --quiet        Be quiet.");
  print_info(" -h --help         Print this help.");
  print_info("    --factors-file NAME     Append factors (-f) to NAME instead of %s.", "tvfactors.txt");
  print_info("    --checkpoint-file NAME  Write and resume from checkpoint (-C) NAME instead of %s.", "checkpoint.txt");
  print_info("    --log-file NAME         Log to NAME instead of %s.", "tolvane.log");
  print_info("    --pfgw-stop-on-prime    With -w, have pfgw stop testing a k at its first prime.");
  print_info("    --version               Print the version and exit.");
  print_info("    --split N               Split the range of sieve FILE into N work units in FILE.units/.");
  print_info("    --unit I                Sieve work unit I of sieve FILE.");
  print_info("    --merge                 Verify the factors of FILE's work units and remove them from FILE.");
  print_info(" SEQUENCE ...      Sieve SEQUENCE of the form \"k*b^n+c\", e.g. \"1396*5^n-1\"");
  print_info(" FILE ...          Read sequences or resume sieving from FILE.");
}

// An operand with a "^" that is neither a sequence nor a file was most likely
// meant as a sequence: its error gets a second line saying it is not one
// either, unless it already has a second line about the file.
constexpr const char not_a_sequence_either[] = "Not a sequence of the form k*b^n+c either.";

bool names_no_file(const char* operand) {
  struct stat info;
  return ::stat(operand, &info) != 0;
}

void load_operand(const char* operand) {
  if (parse_sequence(operand, "command line") != no_index) return;
  const bool sequence_like = std::strchr(operand, '^') != nullptr;
  try {
    if (read_sieve_file(operand)) return;
  } catch (const tolvane::error& e) {
    if (!sequence_like || !e.detail().empty() || !names_no_file(operand)) throw;
    throw tolvane::error(e.what(), not_a_sequence_either);
  }
  if (const char* detail = unrecognised_file_detail())
    fatal_error_detail(detail, "Unrecognised sequence or file `%s'.", operand);
  if (sequence_like) fatal_error_detail(not_a_sequence_either, "Unrecognised sequence or file `%s'.", operand);
  fatal_error("Unrecognised sequence or file `%s'.", operand);
}

// pfgw counts the primes of its stop clause by $a, that is k: sequences that
// share a k (the table is ordered by k, then c) stop at the first prime of
// any of them.
void warn_of_shared_k() {
  if (!options.pfgw_stop_on_prime) return;
  for (std::size_t i = 1; i < sequence_table.size(); ++i) {
    if (sequence_table[i].k != sequence_table[i - 1].k) continue;
    print_warning("pfgw counts primes by k: with --pfgw-stop-on-prime the sequences with k=%" PRIu64
                  " stop together at the first prime of any of them.", sequence_table[i].k);
    return;
  }
}

// A signal stop ends by the signal even when its save failed (the report
// said so); the other stops exit 0, or 1 when their last save failed.
int exit_status_of(run_end end) {
  switch (end.reason) {
    case stop_reason::STOP_SIGTERM: end_by_signal(SIGTERM);
    case stop_reason::STOP_SIGINT: end_by_signal(SIGINT);
    case stop_reason::STOP_PMAX_REACHED:
    case stop_reason::STOP_RATE_EXCEEDED:
    case stop_reason::STOP_ALL_ELIMINATED: break;
  }
  return end.saved ? 0 : 1;
}

// Factors files among the operands: their terms leave the sieve before it
// runs, so a resumed run neither counts nor factors them again.
void apply_factors_files() {
  if (!factor_lines_pending()) return;
  bool all_eliminated = false;
  const factors_applied applied = apply_factor_lines({}, all_eliminated);
  print_info("Removed %u term%s named by factors files (%u gone already).", applied.removed,
             applied.removed == 1 ? "" : "s", applied.absent);
  if (all_eliminated) fatal_error("No candidate sequence is left once the factors files are applied.");
}

// The work-unit commands take one operand, the sieve file, and name their
// own files in SIEVE.units/; those are checked and locked as a run's are.
int run_unit_command(const start_choices& choices, int argc, char** argv) {
  if (argc - optind != 1) fatal_error("--split, --unit and --merge take one operand, the sieve file.");
  if (choices.file_named)
    fatal_error("--split, --unit and --merge name their own files in FILE.units/; they take no --factors-file, "
                "--checkpoint-file or --log-file.");
  const std::string sieve = argv[optind];
  work_unit_files files;
  switch (choices.units) {
    case unit_command::split: split_into_units(sieve, choices.unit_number); return 0;
    case unit_command::unit:
      name_unit_files(sieve, choices.unit_number, files);
      check_file_roles_differ();
      return exit_status_of(run_work_unit(files));
    case unit_command::merge:
      name_merge_files(sieve, files);
      check_file_roles_differ();
      merge_work_units(files);
      return 0;
    case unit_command::none: break;
  }
  return 1;
}

int run_command_line(int argc, char** argv) {
  start_choices choices;
  if (!read_options(argc, argv, choices)) return 1;
  if (options.pfgw_stop_on_prime && !options.pfgw) fatal_error("--pfgw-stop-on-prime needs -w (--pfgw).");

  if (choices.version) {
    print_info("%s %.*s", program_name, static_cast<int>(tolvane_version_text.size()), tolvane_version_text.data());
    return 0;
  }

  print_info("%s %.*s -- %s.", program_name, static_cast<int>(tolvane_version_text.size()),
             tolvane_version_text.data(), "A sieve for integer sequences in n of the form k*b^n+c");

  if (choices.help) {
    print_help();
    return 0;
  }

  if (optind >= argc) fatal_error("At least one sequence or input file must be specified.");

  if (choices.idle) set_idle_priority();

  if (choices.units != unit_command::none) return run_unit_command(choices, argc, argv);

  for (int i = optind; i < argc; ++i) load_operand(argv[i]);

  // With a checkpoint and a factors file the run's progress is kept in those
  // two; any other run needs a sieve file to keep its survivors. Chosen
  // before the checkpoint is read, which weighs it against the files the
  // run's saves rewrite.
  if (options.output == nullptr && !options.newpgen && !options.prp && !options.pfgw && !options.abcd &&
      !(options.checkpoint && options.factors))
    options.output = default_output_name;

  if (options.checkpoint) read_checkpoint(options.pmin, options.pmax != 0 ? options.pmax : UINT64_MAX);

  if (options.pmax != 0 && options.pmax < options.pmin) {
    // A pmin that came from a file was never given as --pmin: say where from.
    if (pmin_source != nullptr) {
      const std::string detail =
          "pmin=" + std::to_string(options.pmin) + " was read from `" + pmin_source + "'.";
      fatal_error_detail(detail.c_str(), "--pmin %" PRIu64 " cannot be greater than --pmax %" PRIu64 ".", options.pmin,
                         options.pmax);
    }
    fatal_error("--pmin %" PRIu64 " cannot be greater than --pmax %" PRIu64 ".", options.pmin, options.pmax);
  }
  if (options.nmax != 0 && options.nmax < options.nmin)
    fatal_error("--nmin %u cannot be greater than --nmax %u.", options.nmin, options.nmax);

  check_sequences();
  warn_of_shared_k();
  apply_factors_files();
  check_file_roles_differ();
  lock_run_files();
  return exit_status_of(run_sieve());
}

}  // namespace

int tolvane_main(int argc, char** argv) {
  // Progress lines must appear promptly even when standard output is a file;
  // warnings and errors at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // Every error of the library arrives here, once, as an exception.
  try {
    return run_command_line(argc, argv);
  } catch (const tolvane::error& e) {
    print_error("%s", e.what());
    if (!e.detail().empty()) print_error("%s", e.detail().c_str());
  } catch (const std::bad_alloc&) {
    print_error("malloc failed.");
  }
  return 1;
}
