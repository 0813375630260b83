// The units' status. Each unit's state, by the first that holds:
//
//   done         its done record matches its plan and factors file
//   running      another run holds the lock of its checkpoint or factors file
//   damaged      its done record does not match, or its checkpoint is not
//                "pmin=P" with P in the unit's range
//   partly done  it has a checkpoint or a factors file
//   pending      none of these
//
// Its p is where it stands: the end of its range once done, its
// checkpoint's pmin while it has one, else the start of its range. The share
// done counts primes by li, each unit weighted by its expected primes, as
// the split balanced them. The time left is that share's pace since the
// split (the manifest's time): the campaign's time so far, times the share
// left over the share done; unknown before anything is done. The locks are
// only asked about (files/lock_probe), so that the report writes nothing,
// not even a lock file, and never keeps a unit from starting.
#include "run/units_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "arith/prime_count.hpp"
#include "files/file_digest.hpp"
#include "files/line_scanner.hpp"
#include "files/lock_probe.hpp"
#include "files/unit_done_record.hpp"
#include "files/work_unit_plan.hpp"
#include "messages/messages.hpp"
#include "run/progress_estimate.hpp"
#include "run/status_file.hpp"

namespace {

enum class unit_state { UNIT_PENDING, UNIT_RUNNING, UNIT_PARTLY_DONE, UNIT_DONE, UNIT_DAMAGED };
constexpr const char* state_names[] = {"pending", "running", "partly done", "done", "damaged"};
constexpr const char* state_keys[] = {"pending", "running", "partly_done", "done", "damaged"};

struct unit_status {
  unit_state state = unit_state::UNIT_PENDING;
  uint64_t p = 0;
  double fraction_done = 0.0;
  uint64_t factors = 0;  // complete lines of its factors file
  std::string damage;    // what is damaged
};

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The number after "pmin=" on the first line of path; false when the line
// is not of that form (or the file cannot be opened).
bool first_line_pmin(const std::string& path, uint64_t& p) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  char after = 0;
  line_scanner scan(line.c_str());
  scan.literal("pmin=").unsigned64(p).character(after);
  return scan.conversions() == 1;
}

uint64_t complete_lines(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    fatal_error("Could not open factors file `%s': %s.", path.c_str(), std::strerror(errno));
  }
  uint64_t lines = 0;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int reason = errno;
      ::close(fd);
      fatal_error("Could not read factors file `%s': %s.", path.c_str(), std::strerror(reason));
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) lines += block[i] == '\n';
  }
  ::close(fd);
  return lines;
}

unit_status status_of(const std::string& directory, uint64_t plan, uint32_t unit, const work_unit& range) {
  const unit_done_claim claim{unit_file_path(directory, unit, "done"), unit_file_path(directory, unit, "factors"),
                              plan, unit, range};
  const std::string checkpoint = unit_file_path(directory, unit, "checkpoint");
  unit_status status;
  status.p = range.first;
  status.factors = complete_lines(claim.factors);
  std::string reason;
  const done_record_state record = check_unit_done_record(claim, reason);
  if (record == done_record_state::RECORD_MATCHING) {
    status.state = unit_state::UNIT_DONE;
    status.p = range.last;
    status.fraction_done = 1.0;
    return status;
  }
  const bool has_checkpoint = exists(checkpoint);
  uint64_t p = 0;
  const bool checkpoint_sound = has_checkpoint && first_line_pmin(checkpoint, p) && range.first <= p && p <= range.last;
  if (checkpoint_sound) status.p = p;
  status.fraction_done = progress_estimate::fraction_done(range.first, range.last, status.p);
  if (lock_held_elsewhere(checkpoint) || lock_held_elsewhere(claim.factors)) {
    status.state = unit_state::UNIT_RUNNING;
  } else if (record == done_record_state::RECORD_MISMATCHED) {
    status.state = unit_state::UNIT_DAMAGED;
    status.damage = "done record `" + claim.record + "' " + reason;
  } else if (has_checkpoint && !checkpoint_sound) {
    status.state = unit_state::UNIT_DAMAGED;
    status.damage = "checkpoint `" + checkpoint + "' is not \"pmin=P\" with P in the unit's range";
  } else if (has_checkpoint || exists(claim.factors)) {
    status.state = unit_state::UNIT_PARTLY_DONE;
  }
  return status;
}

// One line of the text form, newline included.
std::string line(const char* format, ...) TOLVANE_PRINTF(1, 2);
std::string line(const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.back() = '\n';
  return text;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

std::string units_status_text(const std::string& sieve, bool json) {
  const std::string directory = units_directory(sieve);
  work_unit_plan plan;
  if (!read_plan_manifest(directory, plan))
    fatal_error("`%s' has no work units: `%s' is missing (split it with --split first).", sieve.c_str(),
                plan_manifest_path(directory).c_str());
  uint64_t sieve_pmin = 0;
  if (!first_line_pmin(sieve, sieve_pmin))
    fatal_error("`%s' is not a sieve file of the native format (its first line is not \"pmin=P\").", sieve.c_str());
  const uint64_t identity = plan_identity(directory);

  std::vector<unit_status> units;
  uint64_t counts[5] = {};
  uint64_t factors = 0;
  double weight_done = 0.0, weight = 0.0;
  for (uint32_t i = 0; i < plan.units.size(); ++i) {
    const work_unit& range = plan.units[i];
    const unit_status& status = units.emplace_back(status_of(directory, identity, i, range));
    ++counts[static_cast<int>(status.state)];
    factors += status.factors;
    const double primes = prime_count::logarithmic_integral(static_cast<double>(range.last) + 1.0) -
                          prime_count::logarithmic_integral(static_cast<double>(range.first));
    weight += primes;
    weight_done += primes * status.fraction_done;
  }
  const double fraction = counts[static_cast<int>(unit_state::UNIT_DONE)] == plan.units.size() ? 1.0
                          : weight > 0.0                                                       ? weight_done / weight
                                                                                               : 0.0;
  double seconds_left = -1.0;  // unknown
  struct stat manifest;
  if (fraction >= 1.0) {
    seconds_left = 0.0;
  } else if (fraction > 0.0 && ::stat(plan_manifest_path(directory).c_str(), &manifest) == 0) {
    const double elapsed = std::difftime(std::time(nullptr), manifest.st_mtime);
    if (elapsed >= 0.0) seconds_left = elapsed * (1.0 - fraction) / fraction;
  }

  if (json) {
    std::string text = "{\"sieve\": " + json_string(sieve) + ", \"plan\": \"" + hex_digest(identity) +
                       "\", \"pmin\": " + std::to_string(sieve_pmin) + ", \"first\": " + std::to_string(plan.first) +
                       ", \"last\": " + std::to_string(plan.last) + ", \"units\": [";
    for (uint32_t i = 0; i < units.size(); ++i) {
      const unit_status& u = units[i];
      text += std::string(i == 0 ? "" : ", ") + "{\"unit\": " + std::to_string(i) +
              ", \"first\": " + std::to_string(plan.units[i].first) + ", \"last\": " + std::to_string(plan.units[i].last) +
              ", \"state\": \"" + state_keys[static_cast<int>(u.state)] + "\", \"p\": " + std::to_string(u.p) +
              ", \"fraction_done\": " + number_text(u.fraction_done) + ", \"factors\": " + std::to_string(u.factors) +
              ", \"damage\": " + (u.damage.empty() ? "null" : json_string(u.damage)) + "}";
    }
    text += "], \"counts\": {";
    for (int s = 0; s < 5; ++s)
      text += std::string(s == 0 ? "" : ", ") + "\"" + state_keys[s] + "\": " + std::to_string(counts[s]);
    text += "}, \"fraction_done\": " + number_text(fraction) + ", \"factors\": " + std::to_string(factors) +
            ", \"seconds_left\": " + (seconds_left < 0.0 ? std::string("null") : number_text(seconds_left)) + "}";
    return text + "\n";
  }
  std::string text = line("Units of `%s': %zu of %" PRIu64 " <= p <= %" PRIu64 " (plan %s); `%s' is at pmin=%" PRIu64 ".",
           sieve.c_str(), plan.units.size(), plan.first, plan.last, hex_digest(identity).c_str(), sieve.c_str(),
           sieve_pmin);
  for (uint32_t i = 0; i < units.size(); ++i) {
    const unit_status& u = units[i];
    text += line("Unit %u: %s, p=%" PRIu64 ", %s done, %" PRIu64 " factor%s%s%s.", i,
             state_names[static_cast<int>(u.state)], u.p, progress_estimate::format_percent(u.fraction_done).c_str(),
             u.factors, u.factors == 1 ? "" : "s", u.damage.empty() ? "" : ": ", u.damage.c_str());
  }
  text += line("Campaign: %" PRIu64 " done, %" PRIu64 " running, %" PRIu64 " partly done, %" PRIu64 " pending, %" PRIu64
           " damaged; %s done, %" PRIu64 " factor%s; time left %s.",
           counts[3], counts[1], counts[2], counts[0], counts[4], progress_estimate::format_percent(fraction).c_str(),
           factors, factors == 1 ? "" : "s",
           seconds_left < 0.0 ? "unknown" : progress_estimate::format_duration(seconds_left).c_str());
  return text;
}
