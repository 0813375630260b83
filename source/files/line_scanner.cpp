// Strict scanning of input lines.
//
// The sieve files are defined by scanf formats, and the readers keep their
// matching rules: white space before a number is skipped, a number may carry
// a sign, a literal must match exactly, a blank in the format matches any
// white space, and scanning stops at the first field that does not match,
// with the conversions made so far counted. What differs is the range check.
// scanf reads "-5" for %u as 4294967291 and cuts a value with too many digits
// to its field width; either would put a term into the sieve that the file
// never named. Here such a field does not match, so the line becomes a
// malformed line (or, for a header, no header) of its format.
#include "files/line_scanner.hpp"

#include <cstdint>

namespace {

bool is_white(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

}  // namespace

line_scanner& line_scanner::literal(std::string_view text) {
  if (failed_) return *this;
  for (char expected : text) {
    if (is_white(expected)) {
      while (is_white(*at_)) ++at_;
    } else if (*at_ == expected) {
      ++at_;
    } else {
      fail();
      break;
    }
  }
  return *this;
}

bool line_scanner::number(uint64_t limit, bool allow_minus, uint64_t& magnitude, bool& negative) {
  while (is_white(*at_)) ++at_;
  const char* p = at_;
  negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (negative && !allow_minus) return fail();
  if (*p < '0' || *p > '9') return fail();
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (value > (limit - digit) / 10) return fail();
    value = value * 10 + digit;
  }
  at_ = p;
  magnitude = value;
  return true;
}

line_scanner& line_scanner::unsigned64(uint64_t& value) {
  uint64_t magnitude;
  bool negative;
  if (!failed_ && number(UINT64_MAX, false, magnitude, negative)) {
    value = magnitude;
    ++conversions_;
  }
  return *this;
}

line_scanner& line_scanner::unsigned32(uint32_t& value) {
  uint64_t magnitude;
  bool negative;
  if (!failed_ && number(UINT32_MAX, false, magnitude, negative)) {
    value = static_cast<uint32_t>(magnitude);
    ++conversions_;
  }
  return *this;
}

line_scanner& line_scanner::exponent(uint32_t& value) {
  uint64_t magnitude;
  bool negative;
  if (!failed_ && number(largest_exponent, false, magnitude, negative)) {
    value = static_cast<uint32_t>(magnitude);
    ++conversions_;
  }
  return *this;
}

// The limit depends on the sign, which is only known once it is read; read
// with the wider limit of a negative value and check a positive one after.
line_scanner& line_scanner::signed64(int64_t& value) {
  uint64_t magnitude;
  bool negative;
  if (failed_ || !number(uint64_t{1} << 63, true, magnitude, negative)) return *this;
  if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) {
    fail();
    return *this;
  }
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  ++conversions_;
  return *this;
}

line_scanner& line_scanner::signed32(int32_t& value) {
  uint64_t magnitude;
  bool negative;
  if (failed_ || !number(uint64_t{1} << 31, true, magnitude, negative)) return *this;
  if (!negative && magnitude > static_cast<uint64_t>(INT32_MAX)) {
    fail();
    return *this;
  }
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  ++conversions_;
  return *this;
}

// A skipped field is never stored, so any number of digits matches.
line_scanner& line_scanner::skip_integer() {
  if (failed_) return *this;
  while (is_white(*at_)) ++at_;
  const char* p = at_;
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') {
    fail();
    return *this;
  }
  while (*p >= '0' && *p <= '9') ++p;
  at_ = p;
  return *this;
}

line_scanner& line_scanner::character(char& value) {
  if (failed_) return *this;
  if (*at_ == '\0') {
    fail();
    return *this;
  }
  value = *at_++;
  ++conversions_;
  return *this;
}

line_scanner& line_scanner::skip_set(std::string_view set) {
  if (failed_) return *this;
  const char* start = at_;
  while (*at_ != '\0' && set.find(*at_) != std::string_view::npos) ++at_;
  if (at_ == start) fail();
  return *this;
}

bool line_scanner::at_line_end() const {
  if (failed_) return false;
  const char* p = at_;
  while (is_white(*p)) ++p;
  return *p == '\0';
}
