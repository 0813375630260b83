// Doubles are printed in their shortest form that reads back exactly
// (std::to_chars), with ".0" added to one that would read as a whole
// number; p, the counts and the projected p (rounded to a whole number)
// with all their integer digits; a value JSON has no number for (a NaN, an
// infinity) is written as null.
#include "run/status_file.hpp"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "arith/nearest_rounding.hpp"

namespace {

std::string number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string shortest(text, result.ptr);
  if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
  return shortest;
}

std::string number(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIu64, value);
  return text;
}

// Expects out to hold at least the opening brace, so size 1 means no member yet and no comma. The
// value must already be JSON text, as it is added unquoted.
void member(std::string& out, const char* name, const std::string& value) {
  if (out.size() > 1) out += ", ";
  out += '"';
  out += name;
  out += "\": ";
  out += value;
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + '"';
}

namespace {

// A projected p, rounded; null outside 1 <= p < 2^64.
std::string whole_p(double p) {
  const bool reached = p >= 1.0 && p < 18446744073709551616.0;
  return reached ? number(static_cast<uint64_t>(std::round(p))) : "null";
}

}  // namespace

std::string status_json(const run_status& s) {
  const nearest_rounding nearest;
  std::string out = "{";
  member(out, "state", s.stopped ? "\"stopped\"" : "\"running\"");
  member(out, "reason", s.stopped ? json_string(s.reason) : "null");
  member(out, "p", number(s.p));
  member(out, "pmin", number(s.pmin));
  member(out, "pmax", number(s.pmax));
  member(out, "fraction_done", number(s.fraction_done));
  member(out, "p_per_sec", number(s.p_per_sec));
  const bool timed = s.seconds_per_term > 0.0;
  member(out, "seconds_per_term", timed ? number(s.seconds_per_term) : "null");
  member(out, "cpu_seconds_per_term", s.cpu_seconds_per_term > 0.0 ? number(s.cpu_seconds_per_term) : "null");
  member(out, "terms_remaining", number(uint64_t{s.terms_remaining}));
  member(out, "factors_found", number(uint64_t{s.factors_found}));
  member(out, "elapsed_seconds", number(s.elapsed_seconds));
  member(out, "threads", number(uint64_t{s.threads}));
  member(out, "eta_seconds", s.eta_seconds >= 0.0 ? number(s.eta_seconds) : "null");
  member(out, "stop_rate_seconds", s.stop_rate_seconds > 0.0 ? number(s.stop_rate_seconds) : "null");
  member(out, "stop_rate_reached_at_p", whole_p(s.stop_rate_reached_at_p));
  member(out, "stop_cpu_seconds", s.stop_cpu_seconds > 0.0 ? number(s.stop_cpu_seconds) : "null");
  member(out, "stop_cpu_reached_at_p", whole_p(s.stop_cpu_reached_at_p));
  out += "}\n";
  return out;
}
