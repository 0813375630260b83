// The plan of work units and the names of their files.
//
// The manifest is text, one unit per line after its header:
//
//   # tolvane work units: unit I sieves FIRST <= p <= LAST
//   units=N pmin=P0 pmax=P1
//   0 P0 LAST0
//   1 LAST0+1 LAST1
//   ...
//
// It is read strictly: the units must be numbered 0..N-1 in order, the
// first starting at P0, each starting where the one before ended (plus one)
// and the last ending at P1, so that a hand-edited or damaged manifest can
// neither lose primes between units nor let units overlap unnoticed.
#include "files/work_unit_plan.hpp"

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "files/file_digest.hpp"
#include "files/file_io.hpp"
#include "files/line_scanner.hpp"
#include "files/record_reader.hpp"
#include "messages/messages.hpp"

namespace {

constexpr const char* manifest_format = "work unit manifest";

}  // namespace

std::string units_directory(const std::string& sieve_path) { return sieve_path + ".units"; }
std::string plan_manifest_path(const std::string& directory) { return directory + "/manifest"; }
std::string plan_sieve_path(const std::string& directory) { return directory + "/sieve"; }

std::string unit_file_path(const std::string& directory, uint32_t unit, const char* suffix) {
  return directory + "/" + std::to_string(unit) + "." + suffix;
}

std::string plan_manifest_text(const work_unit_plan& plan) {
  std::string text = "# tolvane work units: unit I sieves FIRST <= p <= LAST\n";
  text += "units=" + std::to_string(plan.units.size()) + " pmin=" + std::to_string(plan.first) +
          " pmax=" + std::to_string(plan.last) + "\n";
  for (std::size_t i = 0; i < plan.units.size(); ++i)
    text += std::to_string(i) + " " + std::to_string(plan.units[i].first) + " " + std::to_string(plan.units[i].last) + "\n";
  return text;
}

bool read_plan_manifest(const std::string& directory, work_unit_plan& plan) {
  const std::string path = plan_manifest_path(directory);
  std::FILE* stream = std::fopen(path.c_str(), "r");
  if (stream == nullptr) return false;
  input_state input;
  const char* name = path.c_str();
  plan = work_unit_plan{};
  uint32_t count = 0;
  const char* line = input.read_record(stream, manifest_format, name);
  line_scanner header(line != nullptr ? line : "");
  char after = 0;
  header.literal("units=").unsigned32(count).literal(" pmin=").unsigned64(plan.first).literal(" pmax=")
      .unsigned64(plan.last).literal(" ").character(after);
  if (header.conversions() != 3 || count == 0 || plan.first > plan.last)
    input.fatal_line_error("Malformed header", manifest_format, name);
  uint64_t next = plan.first;
  while ((line = input.read_record(stream, manifest_format, name)) != nullptr) {
    uint32_t index = 0;
    work_unit unit;
    line_scanner scan(line);
    scan.unsigned32(index).literal(" ").unsigned64(unit.first).literal(" ").unsigned64(unit.last).literal(" ")
        .character(after);
    if (scan.conversions() != 3) input.fatal_line_error("Malformed line", manifest_format, name);
    if (index != plan.units.size() || plan.units.size() == count || unit.first != next || unit.last < unit.first ||
        unit.last > plan.last)
      input.fatal_line_error("Unit out of order or range", manifest_format, name);
    plan.units.push_back(unit);
    next = unit.last + 1;
  }
  if (std::ferror(stream)) input.fatal_line_error("Read error", manifest_format, name);
  std::fclose(stream);
  if (plan.units.size() != count || plan.units.back().last != plan.last)
    fatal_error("Work unit manifest `%s' holds %zu of its %u units.", name, plan.units.size(), count);
  return true;
}

uint64_t plan_identity(const std::string& directory) {
  file_digest digest;
  for (const std::string& path : {plan_manifest_path(directory), plan_sieve_path(directory)})
    if (!add_file_to_digest(path, digest)) fatal_error("The work units' file `%s' is missing.", path.c_str());
  return digest.fnv1a;
}

bool is_native_sieve_file(const std::string& path) {
  input_state input;
  std::FILE* stream = open_file_or_report(path.c_str(), "r", input.input_line_number, nullptr);
  const char* line = input.read_content_line(stream);
  const bool native =
      line != nullptr && !input.content_line_unreadable() && std::string_view(line).starts_with("pmin=");
  std::fclose(stream);
  return native;
}
