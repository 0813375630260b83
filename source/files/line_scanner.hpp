// Field-by-field scanning of one input line by the rules of the scanf formats
// that define the sieve file lines, except that a number which does not fit
// its field (a minus sign on an unsigned field, too many digits, an n of
// 4294967295) does not match, where scanf would wrap it into a wrong value.
#pragma once

#include <cstdint>
#include <string_view>

// Each call either matches and moves on, or fails; after a failure every
// further call does nothing, so conversions() is the count scanf would give.
class line_scanner {
 public:
  explicit line_scanner(const char* text) : at_(text) {}

  // Characters to match; a blank matches any run of white space, even none.
  line_scanner& literal(std::string_view text);
  line_scanner& unsigned64(uint64_t& value);     // %I64u
  line_scanner& unsigned32(uint32_t& value);     // %u
  line_scanner& exponent(uint32_t& value);       // %u limited to 0..4294967294
  line_scanner& signed64(int64_t& value);        // %I64d
  line_scanner& signed32(int32_t& value);        // %d
  line_scanner& skip_integer();                  // %*d (not counted)
  line_scanner& character(char& value);          // %c (no white space skipped)
  line_scanner& skip_set(std::string_view set);  // %*[set] (not counted)

  int conversions() const { return conversions_; }
  bool failed() const { return failed_; }
  // True when nothing but white space is left and no call failed: a line
  // read whole.
  bool at_line_end() const;

 private:
  // Optional sign and digits into magnitude; false when there is no digit or
  // the magnitude exceeds limit. negative is set for a minus sign.
  bool number(uint64_t limit, bool allow_minus, uint64_t& magnitude, bool& negative);
  bool fail() {
    failed_ = true;
    return false;
  }

  const char* at_;
  int conversions_ = 0;
  bool failed_ = false;
};

// The largest exponent a term may have: 0xFFFFFFFF means "no term".
inline constexpr uint32_t largest_exponent = 0xFFFFFFFEu;
