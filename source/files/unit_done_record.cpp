// The record is three lines:
//
//   # tolvane work unit done
//   plan=ID unit=I first=FIRST last=LAST
//   factors=LENGTH fnv1a=DIGEST
//
// ID and DIGEST 16 hex digits (file_digest). It is checked field by field,
// so that a mismatch can be named, and then against the text the claim
// would write now, so that nothing else may stand in it.
#include "files/unit_done_record.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "files/file_digest.hpp"
#include "files/whole_file.hpp"

namespace {

constexpr const char header[] = "# tolvane work unit done";
// A record the program writes is a few hundred bytes; a larger file is no
// record of it and is refused unread.
constexpr std::size_t longest_record = 4096;

std::string record_text(const unit_done_claim& claim, const file_digest& factors) {
  return std::string(header) + "\nplan=" + hex_digest(claim.plan) + " unit=" + std::to_string(claim.unit) +
         " first=" + std::to_string(claim.range.first) + " last=" + std::to_string(claim.range.last) +
         "\nfactors=" + std::to_string(factors.length) + " fnv1a=" + hex_digest(factors.fnv1a) + "\n";
}

file_digest factors_digest(const unit_done_claim& claim) {
  file_digest digest;
  (void)add_file_to_digest(claim.factors, digest);
  return digest;
}

// The fields key=value of the record's lines after the header; false when
// a line is not of that shape or a key comes twice.
bool read_fields(std::istringstream& lines, std::map<std::string, std::string>& fields) {
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const std::size_t equals = word.find('=');
      if (equals == 0 || equals == std::string::npos) return false;
      if (!fields.emplace(word.substr(0, equals), word.substr(equals + 1)).second) return false;
    }
  }
  return true;
}

bool decimal_field(const std::map<std::string, std::string>& fields, const char* key, uint64_t& value) {
  const auto found = fields.find(key);
  if (found == fields.end() || found->second.empty() || found->second.size() > 20) return false;
  for (const char ch : found->second)
    if (ch < '0' || ch > '9') return false;
  errno = 0;
  value = std::strtoull(found->second.c_str(), nullptr, 10);
  return errno == 0;
}

bool hex_field(const std::map<std::string, std::string>& fields, const char* key, uint64_t& value) {
  const auto found = fields.find(key);
  return found != fields.end() && read_hex_digest(found->second, value);
}

std::string range_text(uint64_t unit, uint64_t first, uint64_t last) {
  return "unit " + std::to_string(unit) + " (" + std::to_string(first) + " <= p <= " + std::to_string(last) + ")";
}

}  // namespace

bool write_unit_done_record(const console& warnings, const unit_done_claim& claim, save_outcome& outcome) {
  const std::string text = record_text(claim, factors_digest(claim));
  return outcome.note(replace_whole_file(warnings, claim.record.c_str(), text, replace_failure::warned) == 0,
                      claim.record);
}

done_record_state check_unit_done_record(const unit_done_claim& claim, std::string& reason) {
  struct stat info;
  if (::stat(claim.record.c_str(), &info) != 0) {
    if (errno == ENOENT) return done_record_state::RECORD_ABSENT;
    fatal_error("Could not read done record `%s': %s.", claim.record.c_str(), std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > longest_record) {
    reason = "is malformed";
    return done_record_state::RECORD_MISMATCHED;
  }
  std::string text;
  if (read_whole_file(claim.record.c_str(), text) != whole_file_read::read)
    fatal_error("Could not read done record `%s': %s.", claim.record.c_str(), std::strerror(errno));

  if (text.starts_with("done at p=")) {
    reason = "is of the older form, which does not say what was done";
    return done_record_state::RECORD_MISMATCHED;
  }
  std::istringstream lines(text);
  std::string first_line;
  std::map<std::string, std::string> fields;
  uint64_t plan = 0, unit = 0, first = 0, last = 0, length = 0, fnv1a = 0;
  if (!std::getline(lines, first_line) || first_line != header || !read_fields(lines, fields) ||
      !hex_field(fields, "plan", plan) || !decimal_field(fields, "unit", unit) ||
      !decimal_field(fields, "first", first) || !decimal_field(fields, "last", last) ||
      !decimal_field(fields, "factors", length) || !hex_field(fields, "fnv1a", fnv1a)) {
    reason = "is malformed";
    return done_record_state::RECORD_MISMATCHED;
  }
  if (plan != claim.plan) {
    reason = "belongs to another plan (" + hex_digest(plan) + ", not " + hex_digest(claim.plan) + ")";
    return done_record_state::RECORD_MISMATCHED;
  }
  if (unit != claim.unit || first != claim.range.first || last != claim.range.last) {
    reason = "records " + range_text(unit, first, last) + ", not " +
             range_text(claim.unit, claim.range.first, claim.range.last);
    return done_record_state::RECORD_MISMATCHED;
  }
  const file_digest now = factors_digest(claim);
  if (now.length != length || now.fnv1a != fnv1a) {
    reason = "does not match factors file `" + claim.factors + "' (recorded " + std::to_string(length) +
             " bytes, digest " + hex_digest(fnv1a) + "; now " + std::to_string(now.length) + " bytes, digest " +
             hex_digest(now.fnv1a) + ")";
    return done_record_state::RECORD_MISMATCHED;
  }
  if (text != record_text(claim, now)) {
    reason = "is malformed";
    return done_record_state::RECORD_MISMATCHED;
  }
  return done_record_state::RECORD_MATCHING;
}
