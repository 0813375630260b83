// Work units.
//
// The copy SIEVE.units/sieve, made at the split, is what every unit sieves
// and what the merge checks factor lines against: a unit's factors then
// never depend on when it ran (before or after a merge rewrote SIEVE), and a
// line naming a term that was never in the sieve is told apart from one
// whose term an earlier line (of another unit, or an earlier merge) removed.
//
// A unit is a run with a checkpoint and a factors file of its own, every
// factor filed (no --minimum), and the range of its line in the manifest,
// every term of the copy sieved with every prime of it (no -n, -N or -M).
// Resuming, it first applies its own factors file, so that the terms it has
// already factored are neither counted as remaining nor factored again; a
// partial last line there is what a killed run left, cut off when the file
// is next appended to. Its done record is written by the final save, after
// the factors file is synced and before the checkpoint is retired, so that a
// kill at any moment leaves either the checkpoint or the record. Only that
// save writes it, at the end of the range (or once no term is left), so the
// record proves the range sieved to its end; it names the plan, the unit and
// its range and binds the factors file by its length and digest, so that a
// record of another plan or unit, one the unit's options could have cut
// short (the older form, which said only where it ended), or one whose
// factors file has changed since is not taken for a done unit.
//
// The merge walks the units in order from the plan's start and moves pmin to
// the last prime of the longest run of done units; the lines of every unit,
// done or not, are applied, as each is a verified factor. A done unit's
// factors file must end in a complete line; a unit still running may be in
// the middle of writing one, which is skipped. Lines are verified before the
// done records, so that a damaged line is named by its number. The sieve
// merged into must hold no term the copy lacks: its terms were sieved to
// the copy's pmin only if they are the copy's, less those removed since.
#include "run/work_units.hpp"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "arith/prime_count.hpp"
#include "files/checkpoint_file.hpp"
#include "files/factors_input.hpp"
#include "files/file_io.hpp"
#include "files/file_lock.hpp"
#include "files/input_reader.hpp"
#include "files/native_file.hpp"
#include "files/native_term_set.hpp"
#include "files/record_reader.hpp"
#include "files/unit_done_record.hpp"
#include "files/whole_file.hpp"
#include "files/work_unit_plan.hpp"
#include "messages/messages.hpp"
#include "run/run_file_locks.hpp"
#include "run/sieve_driver.hpp"
#include "sequences/sequence_checks.hpp"
#include "sequences/sequence_table.hpp"
#include "run/sieve_run.hpp"
#include "settings/sieve_options.hpp"

namespace {

constexpr uint32_t max_units = 1000000;

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void require_native(const std::string& sieve) {
  if (!is_native_sieve_file(sieve))
    fatal_error("`%s' is not a sieve file of the native format (its first line is not \"pmin=P\").", sieve.c_str());
}

work_unit_plan read_plan_or_fail(const std::string& sieve, const std::string& directory) {
  work_unit_plan plan;
  if (!read_plan_manifest(directory, plan))
    fatal_error("`%s' has no work units: `%s' is missing (split it with --split first).", sieve.c_str(),
                plan_manifest_path(directory).c_str());
  return plan;
}

std::string whole_file_or_fail(const std::string& path) {
  std::string text;
  const whole_file_read outcome = read_whole_file(path.c_str(), text);
  if (outcome == whole_file_read::not_opened)
    fatal_error("Failed to open input file `%s': %s.", path.c_str(), std::strerror(errno));
  if (outcome == whole_file_read::not_read)
    fatal_error("Could not read file `%s': %s.", path.c_str(), std::strerror(errno));
  return text;
}

// Units named in short: "3, 5-7".
std::string unit_list(const std::vector<uint32_t>& units) {
  std::string text;
  for (std::size_t i = 0; i < units.size();) {
    std::size_t j = i;
    while (j + 1 < units.size() && units[j + 1] == units[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(units[i]);
    if (j > i) {
      text += '-';
      text += std::to_string(units[j]);
    }
    i = j + 1;
  }
  return text;
}

// The lines that applied factors cannot already have put on the disk: a
// unit found complete by its factors alone is recorded done only once they
// are there.
void sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  const int reason = errno;
  ::close(fd);
  if (!ok) fatal_error("Could not sync factors file `%s': %s.", path.c_str(), std::strerror(reason));
}

void record_done(const console& out, const unit_done_claim& claim) {
  save_outcome outcome;
  if (!write_unit_done_record(out, claim, outcome))
    fatal_error("Could not write the done record `%s'.", claim.record.c_str());
}

// What a unit of the plan in directory must have done.
unit_done_claim claim_of(const std::string& directory, uint64_t plan, const work_unit_plan& units, uint32_t unit) {
  return {unit_file_path(directory, unit, "done"), unit_file_path(directory, unit, "factors"), plan, unit,
          units.units[unit]};
}

[[noreturn]] void refuse_done_record(const unit_done_claim& claim, const std::string& reason) {
  const std::string detail = "Run unit " + std::to_string(claim.unit) + " again: it sieves its range anew and replaces the record.";
  fatal_error_detail(detail.c_str(), "Done record `%s' %s.", claim.record.c_str(), reason.c_str());
}

// The sieve merged into may have lost terms since the split, but holds
// none that the copy does not.
void require_terms_of_the_split(const sieve_run& run, const std::string& sieve, const std::string& copy,
                                const native_term_set& base) {
  const sequence_list& sequences = run.sequences;
  std::string difference;
  if (base.base() != 0 && sequences.base_b != 0 && base.base() != sequences.base_b)
    difference = "its base is " + std::to_string(sequences.base_b) + ", that of the sieve as split " +
                 std::to_string(base.base());
  for (std::size_t i = 0; difference.empty() && i < sequences.sequence_table.size(); ++i) {
    const candidate_sequence& sequence = sequences.sequence_table[i];
    if (!base.has_sequence(sequence.k, sequence.c)) {
      difference = std::string("it holds the sequence ") + sequences.sequence_name(static_cast<uint32_t>(i)) +
                   ", which the sieve as split does not";
      break;
    }
    for (const uint32_t n : sequence.n_list)
      if (!base.contains(sequence.k, sequence.c, n)) {
        difference = std::string("it holds the term ") +
                     sequences.term_name(sequence.k, sequences.base_b, n, sequence.c) +
                     ", which the sieve as split does not";
        break;
      }
  }
  if (difference.empty()) return;
  fatal_error_detail("Only terms removed since the split may differ: merge into the sieve that was split.",
                     "`%s' is not the sieve split into `%s': %s.", sieve.c_str(), copy.c_str(), difference.c_str());
}

}  // namespace

bool split_into_units(sieve_run& run, const std::string& sieve, uint32_t count) {
  sieve_options& options = run.options;
  const console& out = run.out;
  file_context reading = run.files();
  if (count == 0 || count > max_units) fatal_error("--split %u: the number of units must be 1 to %u.", count, max_units);
  if (options.pmax == 0) fatal_error("--split needs --pmax, the end of the range to split.");
  const bool first_given = options.pmin != 0;
  require_native(sieve);
  if (!read_sieve_file(reading, sieve.c_str())) fatal_error("Unrecognised sieve file `%s'.", sieve.c_str());
  const std::vector<input_file_pmin>& input_file_pmins = run.input.input_file_pmins;
  const uint64_t file_pmin = input_file_pmins.empty() ? 0 : input_file_pmins.back().p;
  check_sequences(run.sequences, options, out);

  work_unit_plan plan;
  plan.first = std::max<uint64_t>(options.pmin, 3);
  plan.last = options.pmax;
  if (plan.first > std::max<uint64_t>(file_pmin, 3))
    fatal_error("--pmin %" PRIu64 " is above pmin=%" PRIu64 " of `%s': the primes between would be in no unit.",
                plan.first, file_pmin, sieve.c_str());
  if (plan.last < plan.first || plan.last - plan.first + 1 < count)
    fatal_error("%" PRIu64 " <= p <= %" PRIu64 " cannot be split into %u units.", plan.first, plan.last, count);

  // The plan is checked for and written under the lock of its manifest, so
  // that of two splits at once one writes its plan and the other finds it
  // or is refused.
  const std::string directory = units_directory(sieve);
  if (exists(directory) && !is_directory(directory))
    fatal_error("`%s' exists and is not a directory.", directory.c_str());
  if (!is_directory(directory) && ::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST)
    fatal_error("Could not make directory `%s': %s.", directory.c_str(), std::strerror(errno));
  const std::string manifest = plan_manifest_path(directory);
  // Held, the lock lets this split remove what a killed one left of the
  // plan's two files.
  if (lock_written_file(run, manifest, write_kind::WRITE_REPLACED)) {
    remove_stale_temporaries(plan_sieve_path(directory).c_str(), out);
    remove_stale_temporaries(manifest.c_str(), out);
  }
  work_unit_plan existing;
  if (read_plan_manifest(directory, existing)) {
    // A sieve that merges of this plan have moved on still has this plan.
    const bool same_first = first_given ? existing.first == plan.first
                                        : existing.first <= plan.first && plan.first <= existing.last;
    if (existing.units.size() == count && existing.last == plan.last && same_first) {
      out.info("`%s' holds this plan already: %u units of %" PRIu64 " <= p <= %" PRIu64 "; nothing to do.",
                 directory.c_str(), count, existing.first, existing.last);
      return false;
    }
    fatal_error_detail(("Remove it for a new plan, or split with the same " + std::to_string(existing.units.size()) +
                        " units and -P " + std::to_string(existing.last) + ".").c_str(),
                       "`%s' holds another plan: %zu units of %" PRIu64 " <= p <= %" PRIu64 ".", directory.c_str(),
                       existing.units.size(), existing.first, existing.last);
  }
  const std::vector<uint64_t> starts = prime_count::balanced_starts(plan.first, plan.last, count);
  for (uint32_t i = 0; i < count; ++i)
    plan.units.push_back({starts[i], i + 1 < count ? starts[i + 1] - 1 : plan.last});

  // The manifest last: a split that stops before it has made no plan.
  const std::string copy = whole_file_or_fail(sieve);
  if (replace_whole_file(out, plan_sieve_path(directory).c_str(), copy, replace_failure::warned) != 0 ||
      replace_whole_file(out, manifest.c_str(), plan_manifest_text(plan), replace_failure::warned) != 0)
    fatal_error("Could not write the work units of `%s' in `%s'.", sieve.c_str(), directory.c_str());
  for (uint32_t i = 0; i < count; ++i)
    out.verbose("Unit %u: %" PRIu64 " <= p <= %" PRIu64 ".", i, plan.units[i].first, plan.units[i].last);
  out.info("Split %" PRIu64 " <= p <= %" PRIu64 " of `%s' into %u units in `%s'.", plan.first, plan.last,
             sieve.c_str(), count, directory.c_str());
  return true;
}

void name_unit_files(sieve_run& run, const std::string& sieve, uint32_t unit, work_unit_files& files) {
  sieve_options& options = run.options;
  if (options.output != nullptr || options.newpgen || options.prp || options.pfgw || options.abcd)
    fatal_error("--unit writes only the files of its unit; it takes no sieve file options.");
  if (options.pmin != 0 || options.pmax != 0)
    fatal_error("--unit sieves the range of its unit; it takes no --pmin or --pmax.");
  if (options.nmin != 0 || options.nmax != 0 || options.mod_given || options.minimum_given)
    fatal_error("--unit sieves every term of its sieve with every prime of its range and files every factor; "
                "it takes no --nmin, --nmax, --mod or --minimum.");
  files.sieve = sieve;
  files.directory = units_directory(sieve);
  const work_unit_plan plan = read_plan_or_fail(sieve, files.directory);
  if (unit >= plan.units.size())
    fatal_error("--unit %u: `%s' has units 0 to %zu.", unit, files.directory.c_str(), plan.units.size() - 1);
  files.claim = claim_of(files.directory, plan_identity(files.directory), plan, unit);
  files.checkpoint = unit_file_path(files.directory, unit, "checkpoint");
  files.log = unit_file_path(files.directory, unit, "log");

  options.factors = true;
  options.checkpoint = true;
  options.minimum = 0;  // the merge needs every factor
  options.factors_file = files.claim.factors.c_str();
  options.checkpoint_file = files.checkpoint.c_str();
  options.log_path = files.log.c_str();
}

run_end run_work_unit(sieve_run& run, const work_unit_files& files) {
  sieve_options& options = run.options;
  const console& out = run.out;
  file_context reading = run.files();
  const unit_done_claim& claim = files.claim;
  const uint32_t unit = claim.unit;
  const work_unit range = claim.range;
  lock_run_files(run);
  // The done record is this run's to write as well: checked and locked with
  // the rest, and what a killed write of it left removed.
  if (lock_written_file(run, claim.record, write_kind::WRITE_REPLACED))
    remove_stale_temporaries(claim.record.c_str(), out);
  std::string reason;
  switch (check_unit_done_record(claim, reason)) {
    case done_record_state::RECORD_MATCHING:
      out.info("Unit %u (%" PRIu64 " <= p <= %" PRIu64 ") is done already; nothing to do.", unit, range.first,
               range.last);
      return {stop_reason::STOP_PMAX_REACHED, true};
    case done_record_state::RECORD_MISMATCHED:
      out.warning("Done record `%s' %s; sieving unit %u again.", claim.record.c_str(), reason.c_str(), unit);
      if (std::remove(claim.record.c_str()) != 0)
        fatal_error("Could not remove done record `%s': %s.", claim.record.c_str(), std::strerror(errno));
      break;
    case done_record_state::RECORD_ABSENT: break;
  }

  const std::string base = plan_sieve_path(files.directory);
  if (!read_sieve_file(reading, base.c_str())) fatal_error("Unrecognised sieve file `%s'.", base.c_str());
  if (exists(claim.factors)) read_factors_file(reading, claim.factors, partial_last_line::PARTIAL_SKIPPED);
  options.pmin = range.first;
  options.pmax = range.last;
  run.input.pmin_source = nullptr;
  if (read_checkpoint(reading, options.pmin, options.pmax) == checkpoint_use::CHECKPOINT_COMPLETE) {
    sync_file(claim.factors);
    record_done(out, claim);
    return {stop_reason::STOP_PMAX_REACHED, true};
  }
  check_sequences(run.sequences, options, out);
  bool all_eliminated = false;
  const factors_applied applied =
      apply_factor_lines(run.sequences, run.factor_lines, out, {true, {}, {}}, all_eliminated);
  if (applied.lines != 0) out.info("Removed %u terms factored by this unit before.", applied.removed);
  if (all_eliminated) {
    sync_file(claim.factors);
    record_done(out, claim);
    out.info("Unit %u is done: its factors leave no term in the sieve.", unit);
    return {stop_reason::STOP_ALL_ELIMINATED, true};
  }
  out.info("Unit %u: sieving %" PRIu64 " <= p <= %" PRIu64 ".", unit, options.pmin, options.pmax);
  run.unit_done = &claim;
  const run_end end = run_sieve(run);
  run.unit_done = nullptr;
  if (end.saved && end.reason == stop_reason::STOP_ALL_ELIMINATED) record_done(out, claim);
  if (end.saved && (end.reason == stop_reason::STOP_PMAX_REACHED || end.reason == stop_reason::STOP_ALL_ELIMINATED))
    out.info("Unit %u is done.", unit);
  return end;
}

void name_merge_files(sieve_run& run, const std::string& sieve, work_unit_files& files) {
  sieve_options& options = run.options;
  files.sieve = sieve;
  files.directory = units_directory(sieve);
  (void)read_plan_or_fail(sieve, files.directory);
  files.log = files.directory + "/merge.log";
  options.output = files.sieve.c_str();
  options.log_path = files.log.c_str();
  options.factors = false;
  options.checkpoint = false;
  options.newpgen = options.prp = options.pfgw = options.abcd = false;
  options.pmin = 0;
}

merge_summary merge_work_units(sieve_run& run, const work_unit_files& files) {
  const sieve_options& options = run.options;
  const console& out = run.out;
  file_context reading = run.files();
  const std::string& sieve = files.sieve;
  const std::string& directory = files.directory;
  const work_unit_plan plan = read_plan_or_fail(sieve, directory);
  lock_run_files(run);

  require_native(sieve);
  if (!read_sieve_file(reading, sieve.c_str())) fatal_error("Unrecognised sieve file `%s'.", sieve.c_str());
  const uint64_t current_pmin = options.pmin;
  const std::string copy = plan_sieve_path(directory);
  const native_term_set base(copy);
  require_terms_of_the_split(run, sieve, copy, base);
  const uint64_t identity = plan_identity(directory);

  std::vector<uint32_t> partly, pending;
  std::vector<bool> done(plan.units.size());
  const unit_done_claim* refused = nullptr;  // the first record that does not match
  std::string refusal;
  std::vector<unit_done_claim> claims;
  claims.reserve(plan.units.size());
  for (uint32_t i = 0; i < plan.units.size(); ++i) {
    const unit_done_claim& claim = claims.emplace_back(claim_of(directory, identity, plan, i));
    std::string reason;
    const done_record_state state = check_unit_done_record(claim, reason);
    done[i] = state != done_record_state::RECORD_ABSENT;
    if (state == done_record_state::RECORD_MISMATCHED && refused == nullptr) {
      refused = &claim;
      refusal = reason;
    }
    const std::string& factors = claim.factors;
    const bool has_factors = exists(factors);
    if (has_factors)
      read_factors_file(reading, factors,
                        done[i] ? partial_last_line::PARTIAL_FATAL : partial_last_line::PARTIAL_SKIPPED);
    if (done[i]) continue;
    if (has_factors || exists(unit_file_path(directory, i, "checkpoint")))
      partly.push_back(i);
    else
      pending.push_back(i);
  }

  check_sequences(run.sequences, run.options, out);
  absent_term_rule rule;
  rule.known = [&base](uint64_t k, int64_t c, uint32_t n) { return base.contains(k, c, n); };
  rule.known_sequence = [&base](uint64_t k, int64_t c) { return base.has_sequence(k, c); };
  bool all_eliminated = false;
  const factors_applied applied = apply_factor_lines(run.sequences, run.factor_lines, out, rule, all_eliminated);
  if (refused != nullptr) refuse_done_record(*refused, refusal);

  // Every prime up to covered is sieved: the done units from the start.
  uint64_t covered = plan.first - 1;
  uint32_t leading = 0;
  for (; leading < plan.units.size() && done[leading]; ++leading) covered = plan.units[leading].last;
  const uint64_t pmin = leading != 0 ? std::max(current_pmin, covered) : current_pmin;

  save_outcome outcome;
  if (!write_native_file(reading, pmin, outcome)) fatal_error("The merged sieve could not be written to `%s'.", sieve.c_str());
  out.log_event("%s merged %zu units: %zu done, pmin=%" PRIu64, program_name, plan.units.size(),
            plan.units.size() - partly.size() - pending.size(), pmin);

  const std::size_t done_count = plan.units.size() - partly.size() - pending.size();
  out.info("Units of `%s': %zu done, %zu partly done%s%s%s, %zu pending%s%s%s.", sieve.c_str(), done_count,
             partly.size(), partly.empty() ? "" : " (", unit_list(partly).c_str(), partly.empty() ? "" : ")",
             pending.size(), pending.empty() ? "" : " (", unit_list(pending).c_str(), pending.empty() ? "" : ")");
  out.info("Applied %u factor line%s: %u term%s removed, %u gone already.", applied.lines,
             applied.lines == 1 ? "" : "s", applied.removed, applied.removed == 1 ? "" : "s", applied.absent);
  if (leading == plan.units.size())
    out.info("Every unit is done: `%s' is sieved to pmin=%" PRIu64 ".", sieve.c_str(), pmin);
  else
    out.info("`%s' is sieved to pmin=%" PRIu64 "; unit %u (%" PRIu64 " <= p <= %" PRIu64 ") is the first not done.",
               sieve.c_str(), pmin, leading, plan.units[leading].first, plan.units[leading].last);
  return {static_cast<uint32_t>(plan.units.size()), static_cast<uint32_t>(done_count),
          static_cast<uint32_t>(partly.size()), static_cast<uint32_t>(pending.size()), applied.lines,
          applied.removed, applied.absent, pmin};
}
