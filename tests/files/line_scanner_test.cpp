// The strict field scanner: scanf's matching, without its wrapping of
// numbers that do not fit.
#include "files/line_scanner.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct scan_case {
  const char* text;
  int conversions;
  uint64_t first;  // value of the first field when it converted
};

// "%u %u" through exponent-less unsigned32 fields, and "%I64u".
TEST(line_scanner, unsigned_fields_reject_what_scanf_would_wrap) {
  const std::vector<scan_case> u32 = {
      {"17 4", 2, 17},         {"  +17\t4", 2, 17},       {"4294967295 1", 2, 4294967295u},
      {"4294967296 1", 0, 0},  {"-5 1", 0, 0},            {"+ 5", 0, 0},
      {"x", 0, 0},             {"", 0, 0},                {"12abc", 1, 12},
      {"007 8", 2, 7},
  };
  for (const scan_case& test : u32) {
    uint32_t a = 0, b = 0;
    line_scanner scan(test.text);
    scan.unsigned32(a).literal(" ").unsigned32(b);
    EXPECT_EQ(scan.conversions(), test.conversions) << test.text;
    if (test.conversions > 0) {
      EXPECT_EQ(a, test.first) << test.text;
    }
  }
  const std::vector<scan_case> u64 = {
      {"18446744073709551615", 1, UINT64_MAX},
      {"18446744073709551616", 0, 0},
      {"99999999999999999999", 0, 0},
      {"-1", 0, 0},
  };
  for (const scan_case& test : u64) {
    uint64_t a = 0;
    line_scanner scan(test.text);
    scan.unsigned64(a);
    EXPECT_EQ(scan.conversions(), test.conversions) << test.text;
    if (test.conversions > 0) {
      EXPECT_EQ(a, test.first) << test.text;
    }
  }
}

TEST(line_scanner, exponent_stops_below_none) {
  uint32_t n = 0;
  EXPECT_EQ(line_scanner("4294967294").exponent(n).conversions(), 1);
  EXPECT_EQ(n, 4294967294u);
  EXPECT_EQ(line_scanner("4294967295").exponent(n).conversions(), 0);
}

TEST(line_scanner, signed_fields_cover_their_whole_range) {
  struct signed_case {
    const char* text;
    bool converts;
    int64_t value;
  };
  const std::vector<signed_case> cases = {
      {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},         {"-9223372036854775809", false, 0},
      {"+1", true, 1},                           {"1", true, 1},
      {"-", false, 0},
  };
  for (const signed_case& test : cases) {
    int64_t c = 0;
    line_scanner scan(test.text);
    scan.signed64(c);
    EXPECT_EQ(scan.conversions() == 1, test.converts) << test.text;
    if (test.converts) {
      EXPECT_EQ(c, test.value) << test.text;
    }
  }
  int32_t mode = 0;
  EXPECT_EQ(line_scanner("-2147483648").signed32(mode).conversions(), 1);
  EXPECT_EQ(mode, INT32_MIN);
  EXPECT_EQ(line_scanner("2147483648").signed32(mode).conversions(), 0);
}

// The ABC header pattern: literals with blanks matching any white space, %c
// fields taking any character, a skipped set needing one character at least,
// and the count stopping at the first mismatch.
TEST(line_scanner, header_pattern_counts_like_scanf) {
  struct header_case {
    const char* text;
    int conversions;
  };
  const std::vector<header_case> cases = {
      {"ABC $a*2^$b$c // Sieved to 997 with tolvane", 5},
      {"ABC$a* 2^$b+$c//Sieved   to 5", 5},
      {"ABC $a*2^$b$c", 4},
      {"ABC $a*2^$b$c // Sieved to -5", 4},
      {"ABC $a*2^$b-$c", 3},
      {"ABC $a*-2^$b$c", 1},
      {"ABD $a", 0},
  };
  for (const header_case& test : cases) {
    char letters[3];
    uint32_t b;
    uint64_t p;
    line_scanner scan(test.text);
    scan.literal("ABC $").character(letters[0]).literal("*").unsigned32(b).literal("^$").character(letters[1])
        .skip_set("+$").character(letters[2]).literal(" // Sieved to ").unsigned64(p);
    EXPECT_EQ(scan.conversions(), test.conversions) << test.text;
  }
  // %*d skips any integer without counting it.
  uint32_t b = 0;
  EXPECT_EQ(line_scanner("1:-99999999999999999999:2").skip_integer().literal(":").skip_integer().literal(":")
                .unsigned32(b).conversions(),
            1);
  EXPECT_EQ(b, 2u);
}

}  // namespace
