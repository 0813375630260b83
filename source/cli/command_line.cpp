// The start-up sequence. Its order matters: options first (a rejected option
// ends the run before the banner), then --version (its line alone), then the
// banner and help, then the operands in command-line order (each a sequence
// or, failing that, a sieve file), then the checkpoint, and only then the
// range tests, so that they see the pmin that files and the checkpoint may
// have raised. The files the run writes are checked to be distinct and
// locked once the sequences are checked, before any is written, and then
// checked to belong to this sieve (or to none, when they do not exist).
#include "cli/command_line.hpp"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/file_roles.hpp"
#include "cli/kernel_environment.hpp"
#include "cli/option_parsing.hpp"
#include "cli/platform.hpp"
#include "cli/processor_count.hpp"
#include "cli/signal_exit.hpp"
#include "cli/stop_handlers.hpp"
#include "run/run_file_locks.hpp"
#include "run/sieve_driver.hpp"
#include "run/sieve_run.hpp"
#include "run/units_status.hpp"
#include "run/work_units.hpp"
#include "settings/sieve_options.hpp"
#include "files/algebraic_file.hpp"
#include "files/checkpoint_file.hpp"
#include "files/factors_input.hpp"
#include "files/foreign_sieve_files.hpp"
#include "files/input_reader.hpp"
#include "files/new_sieve_size.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"
#include "sequences/algebraic_removal.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_table.hpp"
#include "tolvane/error.hpp"
#include "tuning.hpp"
#include "version.hpp"


namespace {

// The defaults shown are fixed text, not the current settings. Every line
// fits 80 columns.
void print_help(const console& out, const sieve_options& options) {
  out.info("Usage: %s [OPTION ...] <SEQUENCE|FILE ...>", program_name);
  out.info(" -p --pmin P0      Look for factors p in P0 <= p <= P1 ...");
  out.info(" -P --pmax P1");
  out.info(" -n --nmin N0      ... that divide k*b^n+c with N0 <= n <= N1.");
  out.info(" -N --nmax N1");
  out.info(" -o --output FILE  Write sieve to FILE instead of %s.", default_output_name);
  out.info(" -r --report X     Make status reports every X seconds (default %u).", 60u);
  out.info(" -s --save X       Save sieve or write checkpoint every X minutes (default %u).", 60u);
  out.info(" -S --stop-rate X  Stop when it takes X seconds to eliminate a candidate.");
  out.info(" -m --minimum X    Do not report factors smaller than X (default %u).", 100000u);
  out.info(" -B --babystep X   Adjust the number of baby steps by a factor of X.");
  out.info(" -H --hashtable X  Set maximum hashtable density to X (default %.2f).", 0.65);
  out.info(" -F --force-base X Use subsequence base b^X.");
  out.info(" -L --limit-base X Limit subsequence base to divisors of b^X.");
  out.info(" -M --mod M,a,b,.. Assume all factors p satisfy p=a(mod M) or p=b(mod M) or...");
  out.info(" -f --factors      Append reported factors to the file %s.", options.factors_file);
  out.info(" -g --newpgen      Write sieve to NewPGen format files t*_b*_k*.%s.", "npg");
  out.info(" -G --prp          Write sieve to PRP/LLR (sorted by n) files t*_b*.%s.", "prp");
  out.info(" -w --pfgw         Write sieve to pfgw (sorted by n) file tv_b.%s.", "pfgw");
  out.info(" -a --abcd         Write sieve to abcd format file tv_b.%s.", "abcd");
  out.info(" -c --check        Check that reported factors really do divide the candidate.");
  out.info(" -C --checkpoint   Write (and resume from) checkpoint file `%s'.", options.checkpoint_file);
  out.info(" -d --duplicates   Report duplicate factors (ones that don't eliminate any n).");
  out.info(" -y --no-filter    Don't filter sieve primes for special sequences.");
  out.info(" -z --idle         Run at idle priority. (Default)");
  out.info(" -Z --no-idle      Don't adjust priority.");
  out.info(" -A --affinity N   Set affinity to CPU number N.");
  out.info(" -t --threads N    Sieve with N threads (default 0: every processor it may use).");
  out.info(" -v --verbose      Be verbose.");
  out.info(" -q --quiet        Be quiet.");
  out.info(" -h --help         Print this help.");
  out.info("    --factors-file NAME     Append factors (-f) to NAME, not %s.", "tvfactors.txt");
  out.info("    --checkpoint-file NAME  Checkpoint (-C) to NAME, not %s.", "checkpoint.txt");
  out.info("    --log-file NAME         Log to NAME instead of %s.", "tolvane.log");
  out.info("    --pfgw-stop-on-prime    With -w, have pfgw stop a k at its first prime.");
  out.info("    --eta                   Add share of range done and time left to reports.");
  out.info("    --status-file NAME      Keep the run's status as a JSON object in NAME.");
  out.info("    --chart NAME            Chart rate and terms left by p in SVG file NAME.");
  out.info("    --stop-cpu X            Stop at X processor seconds per eliminated term.");
  out.info("    --no-factor-lines       Print no factor lines (-f still files every one).");
  out.info("    --algebraic             Drop algebraically factored terms (%s).", "tvalgebraic.txt");
  out.info("    --allow-large           Build a new sieve whose files or memory pass %.0f GB.",
           static_cast<double>(tuning::large_sieve_bytes) / 1e9);
  out.info("    --version               Print the version and exit.");
  out.info("    --split N               Split sieve FILE into N work units in FILE.units/.");
  out.info("    --unit I                Sieve work unit I of sieve FILE.");
  out.info("    --merge                 Verify the units' factors and remove them from FILE.");
  out.info("    --units-status          Report how FILE's work units stand, writing nothing.");
  out.info("    --json                  With --units-status, report as one JSON object.");
  out.info(" SEQUENCE ...      Sieve SEQUENCE of the form \"k*b^n+c\", e.g. \"1396*5^n-1\"");
  out.info(" FILE ...          Read sequences or resume sieving from FILE.");
}

// An operand with a "^" that is neither a sequence nor a file was most likely
// meant as a sequence: its error gets a second line saying it is not one
// either (where reading it stopped, when it names no file), unless it
// already has a second line about the file. An operand that is no whole
// sequence but names a file is that file.
constexpr const char not_a_sequence_either[] = "Not a sequence of the form k*b^n+c either.";

bool names_no_file(const char* operand) {
  struct stat info;
  return ::stat(operand, &info) != 0;
}

// True when the operand was read as a file.
bool load_operand(sieve_run& run, const char* operand) {
  notation_reading reading;
  if (run.sequences.parse_sequence(operand, "command line", reading) != no_index) return false;
  file_context files = run.files();
  const bool sequence_like = std::strchr(operand, '^') != nullptr;
  try {
    if (read_sieve_file(files, operand)) return true;
  } catch (const tolvane::error& e) {
    if (!sequence_like || !e.detail().empty() || !names_no_file(operand)) throw;
    throw tolvane::error(e.what(), not_a_sequence(operand, reading, " either"));
  }
  if (const char* detail = unrecognised_file_detail(run.input))
    fatal_error_detail(detail, "Unrecognised sequence or file `%s'.", operand);
  if (sequence_like) fatal_error_detail(not_a_sequence_either, "Unrecognised sequence or file `%s'.", operand);
  fatal_error("Unrecognised sequence or file `%s'.", operand);
}

// pfgw counts the primes of its stop clause by $a, that is k: sequences that
// share a k (the table is ordered by k, then c) stop at the first prime of
// any of them.
void warn_of_shared_k(const sieve_run& run) {
  if (!run.options.pfgw_stop_on_prime) return;
  const std::vector<candidate_sequence>& sequence_table = run.sequences.sequence_table;
  for (std::size_t i = 1; i < sequence_table.size(); ++i) {
    if (sequence_table[i].k != sequence_table[i - 1].k) continue;
    run.out.warning("pfgw counts primes by k: with --pfgw-stop-on-prime the sequences with k=%" PRIu64
                    " stop together at the first prime of any of them.", sequence_table[i].k);
    return;
  }
}

// A signal stop ends by the signal even when its save failed (the report
// said so); standard output closed, with SIGPIPE ignored, ends with an
// error and status 1, as a write error would; the other stops exit 0, or 1
// when their last save failed. A signal stop has saved by then: its locks,
// and their lock files, go before the signal ends the process, which runs
// no destructor.
int exit_status_of(sieve_run& run, run_end end) {
  switch (end.reason) {
    case stop_reason::STOP_SIGTERM:
    case stop_reason::STOP_SIGINT:
    case stop_reason::STOP_SIGHUP:
    case stop_reason::STOP_SIGPIPE: run.locks.release_all(); break;
    default: break;
  }
  switch (end.reason) {
    case stop_reason::STOP_SIGTERM: end_by_signal(SIGTERM);
    case stop_reason::STOP_SIGINT: end_by_signal(SIGINT);
    case stop_reason::STOP_SIGHUP: end_by_signal(SIGHUP);
    case stop_reason::STOP_SIGPIPE: end_by_signal(SIGPIPE);
    case stop_reason::STOP_OUTPUT_CLOSED:
      run.out.error("Could not write to standard output: %s.", std::strerror(EPIPE));
      return 1;
    case stop_reason::STOP_PMAX_REACHED:
    case stop_reason::STOP_RATE_EXCEEDED:
    case stop_reason::STOP_REQUESTED:  // a library caller's; the program makes none
    case stop_reason::STOP_ALL_ELIMINATED: break;
  }
  return end.saved ? 0 : 1;
}

// Factors files among the operands: their terms leave the sieve before it
// runs, so a resumed run neither counts nor factors them again.
void apply_factors_files(sieve_run& run) {
  if (run.factor_lines.empty()) return;
  bool all_eliminated = false;
  const factors_applied applied = apply_factor_lines(run.sequences, run.factor_lines, run.out, {}, all_eliminated);
  run.out.info("Removed %u term%s named by factors files (%u gone already).", applied.removed,
               applied.removed == 1 ? "" : "s", applied.absent);
  if (all_eliminated) fatal_error("No candidate sequence is left once the factors files are applied.");
}

// --algebraic: the terms with an algebraic factor leave the sieve before it
// runs, listed in their own file (never in the factors file, whose lines
// name primes), which is locked with the run's other files.
void remove_algebraic_terms_of(sieve_run& run) {
  const sieve_options& options = run.options;
  if (!options.algebraic) return;
  const algebraic_removal removal = remove_algebraic_terms(run.sequences, run.out);
  (void)append_algebraic_lines(options.algebraic_file, removal.lines);
  const std::size_t count = removal.lines.size();
  run.out.log_event("Removed %zu term%s with algebraic factors, listed in `%s'.", count, count == 1 ? "" : "s",
                    options.algebraic_file);
  if (removal.all_eliminated)
    fatal_error("No candidate sequence is left once the terms with algebraic factors are removed.");
}

// The stop handlers go in as the sieving starts, as late as they can: a
// signal before then ends the process at once, with nothing to save.
void take_stop_signals(sieve_run& run) {
  run.signals = &process_stop_signals();
  run.on_sieving_start = [](void*) { install_stop_handlers(); };
}

// The work-unit commands take one operand, the sieve file, and name their
// own files in SIEVE.units/; those are checked and locked as a run's are.
int run_unit_command(sieve_run& run, const start_choices& choices, int argc, char** argv) {
  if (choices.units == unit_command::UNITS_STATUS) {
    if (argc - optind != 1) fatal_error("--units-status takes one operand, the sieve file.");
    const std::string report = units_status_text(argv[optind], choices.json);
    std::fputs(report.c_str(), stdout);
    return 0;
  }
  if (argc - optind != 1) fatal_error("--split, --unit and --merge take one operand, the sieve file.");
  if (run.options.algebraic) fatal_error("--algebraic removes terms before a sieve runs; give it to that run.");
  if (choices.file_named)
    fatal_error("--split, --unit and --merge name their own files in FILE.units/; they take no --factors-file, "
                "--checkpoint-file or --log-file.");
  const std::string sieve = argv[optind];
  work_unit_files files;
  switch (choices.units) {
    case unit_command::UNITS_SPLIT: split_into_units(run, sieve, choices.unit_number); return 0;
    case unit_command::UNITS_UNIT:
      name_unit_files(run, sieve, choices.unit_number, files);
      check_file_roles_differ(run.sequences, run.options);
      take_stop_signals(run);
      return exit_status_of(run, run_work_unit(run, files));
    case unit_command::UNITS_MERGE:
      name_merge_files(run, sieve, files);
      check_file_roles_differ(run.sequences, run.options);
      merge_work_units(run, files);
      return 0;
    case unit_command::UNITS_STATUS:
    case unit_command::UNITS_NONE: break;
  }
  return 1;
}

int run_command_line(sieve_run& run, int argc, char** argv) {
  sieve_options& options = run.options;
  start_choices choices;
  // Without -t (or with -t 0) a run uses every processor it may: the
  // library's own default stays one thread.
  options.threads = 0;
  if (!read_options(argc, argv, run.options, run.plan.filter, choices)) {
    // getopt_long has said what was wrong; this says where to look.
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
    return 1;
  }
  if (options.threads == 0) options.threads = usable_processors();
  read_kernel_environment(options);
  if (options.pfgw_stop_on_prime && !options.pfgw) fatal_error("--pfgw-stop-on-prime needs -w (--pfgw).");
  if (choices.json && choices.units != unit_command::UNITS_STATUS) fatal_error("--json needs --units-status.");
  // A terminal shows the progress on one line it rewrites; a file or a pipe
  // gets every line (a terminal that cannot erase a line is treated as one).
  const char* term = std::getenv("TERM");
  options.live_status = isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::string_view(term) == "dumb");

  if (choices.version) {
    run.out.info("%s %.*s", program_name, static_cast<int>(tolvane_version_text.size()), tolvane_version_text.data());
    return 0;
  }

  run.out.info("%s %.*s -- %s.", program_name, static_cast<int>(tolvane_version_text.size()),
               tolvane_version_text.data(), "A sieve for integer sequences in n of the form k*b^n+c");

  if (choices.help) {
    print_help(run.out, options);
    return 0;
  }

  if (optind >= argc) fatal_error("At least one sequence or input file must be specified.");

  if (choices.idle) set_idle_priority();

  if (choices.units != unit_command::UNITS_NONE) return run_unit_command(run, choices, argc, argv);

  std::vector<std::string> inputs;
  for (int i = optind; i < argc; ++i)
    if (load_operand(run, argv[i])) inputs.emplace_back(argv[i]);

  // With a checkpoint and a factors file the run's progress is kept in those
  // two; any other run needs a sieve file to keep its survivors. Chosen
  // before the checkpoint is read, which weighs it against the files the
  // run's saves rewrite.
  if (options.output == nullptr && !options.newpgen && !options.prp && !options.pfgw && !options.abcd &&
      !(options.checkpoint && options.factors))
    options.output = default_output_name;

  if (options.checkpoint) {
    file_context files = run.files();
    if (read_checkpoint(files, options.pmin, options.pmax != 0 ? options.pmax : UINT64_MAX) ==
        checkpoint_use::CHECKPOINT_COMPLETE)
      return 0;
  }

  if (options.pmax != 0 && options.pmax < options.pmin) {
    // A pmin that came from a file was never given as --pmin: say where from.
    if (const char* pmin_source = run.input.pmin_source) {
      const std::string detail =
          "pmin=" + std::to_string(options.pmin) + " was read from `" + pmin_source + "'.";
      fatal_error_detail(detail.c_str(), "--pmin %" PRIu64 " cannot be greater than --pmax %" PRIu64 ".", options.pmin,
                         options.pmax);
    }
    fatal_error("--pmin %" PRIu64 " cannot be greater than --pmax %" PRIu64 ".", options.pmin, options.pmax);
  }
  if (options.nmax != 0 && options.nmax < options.nmin)
    fatal_error("--nmin %u cannot be greater than --nmax %u.", options.nmin, options.nmax);

  const bool allow_large = choices.allow_large;
  check_sequences(run.sequences, options, run.out,
                  [&run, allow_large](const sequence_tables& tables, const sieve_options& settings) {
                    check_new_sieve_size(tables, settings, allow_large, run.out);
                  });
  warn_of_shared_k(run);
  apply_factors_files(run);
  check_file_roles_differ(run.sequences, options);
  lock_run_files(run);
  refuse_foreign_sieve_files(run.sequences, options, inputs);
  remove_algebraic_terms_of(run);
  take_stop_signals(run);
  return exit_status_of(run, run_sieve(run));
}

}  // namespace

int tolvane_main(int argc, char** argv) {
  // Progress lines must appear promptly even when standard output is a file;
  // warnings and errors at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // The run outlives the report of its error, so that the files it locked
  // stay locked until the process ends. Every error of the library arrives
  // here, once, as an exception.
  sieve_run run;
  run.out.on_output_closed(note_output_closed, nullptr);
  try {
    return run_command_line(run, argc, argv);
  } catch (const tolvane::error& e) {
    run.out.error("%s", e.what());
    if (!e.detail().empty()) run.out.error("%s", e.detail().c_str());
  } catch (const std::bad_alloc&) {
    run.out.error("malloc failed.");
  }
  return 1;
}
