// The k*b^n+c notation, read whole.
//
// A sequence is read to its end: anything after c but white space refuses
// it, and so does an exponent other than the letter n. A prefix that happens
// to be a sequence ("3*2^n-1,5*2^n-1", "3*2^(n+1)-1" read up to the first
// sign) would otherwise be sieved in place of what the user wrote. k and b
// are bare digits; c begins with its sign. A number that does not fit its
// type refuses the text rather than wrapping into another sequence.
#include "sequences/sequence_notation.hpp"

#include <string>

namespace {

bool is_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The digits at text[at] on, moving at past them. fits is false when the
// value exceeds limit; converted false when there is no digit.
struct digits_read {
  bool converted = false;
  bool fits = true;
  uint64_t value = 0;
};

digits_read read_digits(std::string_view text, std::size_t& at, uint64_t limit) {
  digits_read result;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    result.converted = true;
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    if (!result.fits || result.value > (limit - digit) / 10) result.fits = false;
    else result.value = result.value * 10 + digit;
  }
  return result;
}

notation_reading stopped(notation_stop stop, std::size_t at) {
  notation_reading reading;
  reading.stop = stop;
  reading.at = at;
  return reading;
}

bool is(std::string_view text, std::size_t at, char ch) { return at < text.size() && text[at] == ch; }

std::string_view without_trailing_space(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// What the text held where reading stopped, for the message.
const char* expected_there(notation_stop stop) {
  switch (stop) {
    case notation_stop::NOTATION_WANTS_K: return "k was expected";
    case notation_stop::NOTATION_WANTS_STAR_OR_CARET: return "* or ^ was expected";
    case notation_stop::NOTATION_WANTS_B: return "b was expected";
    case notation_stop::NOTATION_WANTS_CARET: return "^ was expected";
    case notation_stop::NOTATION_WANTS_N: return "n was expected";
    case notation_stop::NOTATION_WANTS_SIGN: return "+ or - was expected";
    case notation_stop::NOTATION_WANTS_C: return "the digits of c were expected";
    case notation_stop::NOTATION_WANTS_END: return "the sequence should have ended";
    default: return "";
  }
}

const char* too_large(notation_stop stop) {
  switch (stop) {
    case notation_stop::NOTATION_K_TOO_LARGE: return "k does not fit in 64 bits";
    case notation_stop::NOTATION_B_TOO_LARGE: return "b does not fit in 32 bits";
    case notation_stop::NOTATION_C_TOO_LARGE: return "c does not fit in 64 bits";
    default: return nullptr;
  }
}

}  // namespace

// The first number is k when "*" follows it and b when "^" does; its limit
// is known only then, so it is read against 64 bits and checked after.
notation_reading read_notation(std::string_view text, trailing_comment comment) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  const std::size_t first_at = at;
  const digits_read first = read_digits(text, at, UINT64_MAX);
  if (!first.converted) return stopped(notation_stop::NOTATION_WANTS_K, at);
  notation_reading reading;
  if (is(text, at, '*')) {
    if (!first.fits) return stopped(notation_stop::NOTATION_K_TOO_LARGE, first_at);
    reading.k = first.value;
    const std::size_t b_at = ++at;
    const digits_read base = read_digits(text, at, UINT32_MAX);
    if (!base.converted) return stopped(notation_stop::NOTATION_WANTS_B, at);
    if (!base.fits) return stopped(notation_stop::NOTATION_B_TOO_LARGE, b_at);
    if (!is(text, at, '^')) return stopped(notation_stop::NOTATION_WANTS_CARET, at);
    reading.b = static_cast<uint32_t>(base.value);
  } else if (is(text, at, '^')) {
    if (!first.fits || first.value > UINT32_MAX) return stopped(notation_stop::NOTATION_B_TOO_LARGE, first_at);
    reading.k = 1;
    reading.b = static_cast<uint32_t>(first.value);
  } else {
    return stopped(notation_stop::NOTATION_WANTS_STAR_OR_CARET, at);
  }
  ++at;
  if (!is(text, at, 'n')) return stopped(notation_stop::NOTATION_WANTS_N, at);
  ++at;
  if (!is(text, at, '+') && !is(text, at, '-')) return stopped(notation_stop::NOTATION_WANTS_SIGN, at);
  const std::size_t sign_at = at;
  const bool negative = text[at++] == '-';
  // -2^63 fits; its magnitude is one more than the largest positive c.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  const digits_read constant = read_digits(text, at, limit);
  if (!constant.converted) return stopped(notation_stop::NOTATION_WANTS_C, at);
  if (!constant.fits) return stopped(notation_stop::NOTATION_C_TOO_LARGE, sign_at);
  while (at < text.size() && is_space(text[at])) ++at;
  const bool commented = comment == trailing_comment::COMMENT_ALLOWED && is(text, at, '#');
  if (at != text.size() && !commented) return stopped(notation_stop::NOTATION_WANTS_END, at);
  // Two's complement negation in unsigned arithmetic also covers -2^63.
  reading.c = static_cast<int64_t>(negative ? 0 - constant.value : constant.value);
  reading.stop = notation_stop::NOTATION_WHOLE;
  reading.at = at;
  return reading;
}

bool scan_sequence(const char* text, uint64_t& k, uint32_t& b, int64_t& c) {
  const notation_reading reading = read_notation(text);
  if (!reading.whole()) return false;
  k = reading.k;
  b = reading.b;
  c = reading.c;
  return true;
}

bool begins_like_a_sequence(std::string_view text, const notation_reading& reading) {
  switch (reading.stop) {
    case notation_stop::NOTATION_WANTS_N:
    case notation_stop::NOTATION_WANTS_SIGN:
    case notation_stop::NOTATION_WANTS_C:
    case notation_stop::NOTATION_WANTS_END:
    case notation_stop::NOTATION_C_TOO_LARGE: return true;
    case notation_stop::NOTATION_K_TOO_LARGE:
    case notation_stop::NOTATION_B_TOO_LARGE: return text.find('^') != std::string_view::npos;
    default: return false;
  }
}

std::string not_a_sequence(std::string_view text, const notation_reading& reading, std::string_view qualifier) {
  const std::string_view rest = reading.at < text.size() ? text.substr(reading.at) : std::string_view();
  std::string message = "`";
  message.append(text).append("' is not a sequence k*b^n+c").append(qualifier).append(": reading stopped at ");
  if (rest.empty()) message += "its end";
  else message.append("`").append(rest).append("'");
  message += " (character " + std::to_string(reading.at + 1) + ")";
  if (const char* why = too_large(reading.stop)) message.append(": ").append(why);
  else message.append(", where ").append(expected_there(reading.stop));
  return message + ".";
}

std::string sequence_line_detail(std::string_view line, const notation_reading& reading) {
  return begins_like_a_sequence(line, reading) ? not_a_sequence(without_trailing_space(line), reading)
                                                : std::string();
}
