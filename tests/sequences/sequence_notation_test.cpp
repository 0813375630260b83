// The k*b^n+c notation read whole: the texts it accepts with their values,
// and for every other text where reading stopped, in the exact words of the
// message that quotes it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "sequences/sequence_notation.hpp"
#include "sequences/sequence_table.hpp"

namespace {

struct accepted_case {
  const char* text;
  uint64_t k;
  uint32_t b;
  int64_t c;
};

TEST(sequence_notation, accepted_texts) {
  const std::vector<accepted_case> cases = {
      {"2^n-1", 1, 2, -1},
      {"2^n+1", 1, 2, 1},
      {"5*2^n+1", 5, 2, 1},
      {"  1396*5^n-1", 1396, 5, -1},  // white space before
      {"3*2^n-1 \t\r\n", 3, 2, -1},   // and after
      {"007*2^n+01", 7, 2, 1},        // leading zeros are digits
      {"18446744073709551615*4294967295^n-9223372036854775808", UINT64_MAX, UINT32_MAX, INT64_MIN},
      {"7*3^n+9223372036854775807", 7, 3, INT64_MAX},
      {"0*2^n+1", 0, 2, 1},  // read as written; the checks refuse k = 0 later
  };
  for (const accepted_case& test : cases) {
    SCOPED_TRACE(test.text);
    uint64_t k = 0;
    uint32_t b = 0;
    int64_t c = 0;
    ASSERT_TRUE(scan_sequence(test.text, k, b, c));
    EXPECT_EQ(k, test.k);
    EXPECT_EQ(b, test.b);
    EXPECT_EQ(c, test.c);
  }
}

struct refused_case {
  const char* text;
  const char* reason;  // the message after "is not a sequence k*b^n+c: "
};

// Every text that only begins with a sequence is refused whole, and so is
// any spelling but k*b^n+c: no exponent but n, no white space inside, no
// sign on k or b, no missing c.
TEST(sequence_notation, refused_texts_say_where_reading_stopped) {
  const std::vector<refused_case> cases = {
      {"3*2^(n+1)-1", "reading stopped at `(n+1)-1' (character 5), where n was expected."},
      {"3*2^2n-1", "reading stopped at `2n-1' (character 5), where n was expected."},
      {"3*2^N-1", "reading stopped at `N-1' (character 5), where n was expected."},
      {"10^x-7", "reading stopped at `x-7' (character 4), where n was expected."},
      {"3*2^2514+1", "reading stopped at `2514+1' (character 5), where n was expected."},  // a term
      {"3*2^n-1,5*2^n-1", "reading stopped at `,5*2^n-1' (character 8), where the sequence should have ended."},
      {"5*2^n+1 and more", "reading stopped at `and more' (character 9), where the sequence should have ended."},
      {"5*2^n-1 # note", "reading stopped at `# note' (character 9), where the sequence should have ended."},
      {"4*2^n +1", "reading stopped at ` +1' (character 6), where + or - was expected."},
      {"3*2^n+-1", "reading stopped at `-1' (character 7), where the digits of c were expected."},
      {"2^n- 1", "reading stopped at ` 1' (character 5), where the digits of c were expected."},
      {"3*2^n", "reading stopped at its end (character 6), where + or - was expected."},
      {"2^n", "reading stopped at its end (character 4), where + or - was expected."},
      {"5* 2^n+1", "reading stopped at ` 2^n+1' (character 3), where b was expected."},
      {"5 *2^n+1", "reading stopped at ` *2^n+1' (character 2), where * or ^ was expected."},
      {"3*2n+1", "reading stopped at `n+1' (character 4), where ^ was expected."},
      {"3*x^n+1", "reading stopped at `x^n+1' (character 3), where b was expected."},
      {"+5*2^n+1", "reading stopped at `+5*2^n+1' (character 1), where k was expected."},
      {"-5*2^n+1", "reading stopped at `-5*2^n+1' (character 1), where k was expected."},
      {"5*-2^n+1", "reading stopped at `-2^n+1' (character 3), where b was expected."},
      {"", "reading stopped at its end (character 1), where k was expected."},
      {"2.txt", "reading stopped at `.txt' (character 2), where * or ^ was expected."},
      {"7", "reading stopped at its end (character 2), where * or ^ was expected."},
      {"18446744073709551616*2^n+1",
       "reading stopped at `18446744073709551616*2^n+1' (character 1): k does not fit in 64 bits."},
      {"5*4294967296^n+1", "reading stopped at `4294967296^n+1' (character 3): b does not fit in 32 bits."},
      {"4294967298^n+1", "reading stopped at `4294967298^n+1' (character 1): b does not fit in 32 bits."},
      {"5*2^n+9223372036854775808",
       "reading stopped at `+9223372036854775808' (character 6): c does not fit in 64 bits."},
      {"5*2^n-9223372036854775809",
       "reading stopped at `-9223372036854775809' (character 6): c does not fit in 64 bits."},
  };
  for (const refused_case& test : cases) {
    SCOPED_TRACE(test.text);
    uint64_t k = 11;
    uint32_t b = 11;
    int64_t c = 11;
    EXPECT_FALSE(scan_sequence(test.text, k, b, c));
    std::string expected = "`";
    expected.append(test.text).append("' is not a sequence k*b^n+c: ").append(test.reason);
    EXPECT_EQ(not_a_sequence(test.text, read_notation(test.text)), expected);
  }
}

// Lines of a list may end in a comment; the same text elsewhere may not.
TEST(sequence_notation, a_comment_ends_a_list_line) {
  for (const char* text : {"5*2^n-1 # note", "5*2^n-1#note", "5*2^n-1\t#\n"}) {
    SCOPED_TRACE(text);
    const notation_reading reading = read_notation(text, trailing_comment::COMMENT_ALLOWED);
    ASSERT_TRUE(reading.whole());
    EXPECT_EQ(reading.k, 5u);
    EXPECT_EQ(reading.c, -1);
    EXPECT_FALSE(read_notation(text).whole());
  }
  EXPECT_FALSE(read_notation("5*2^n-1, # note", trailing_comment::COMMENT_ALLOWED).whole());
  EXPECT_FALSE(read_notation("# 5*2^n-1", trailing_comment::COMMENT_ALLOWED).whole());
}

// A line of a file gets the reason only when it was meant as a sequence;
// its newline stays out of the quotes.
TEST(sequence_notation, line_detail_only_for_what_begins_like_a_sequence) {
  EXPECT_EQ(sequence_line_detail("5*2^n-1, 7*2^n-1\n", read_notation("5*2^n-1, 7*2^n-1\n")),
            "`5*2^n-1, 7*2^n-1' is not a sequence k*b^n+c: reading stopped at `, 7*2^n-1' (character 8), "
            "where the sequence should have ended.");
  EXPECT_EQ(sequence_line_detail("3*2^n \n", read_notation("3*2^n \n")),
            "`3*2^n' is not a sequence k*b^n+c: reading stopped at its end (character 6), where + or - was "
            "expected.");
  for (const char* text : {"3*2^n", "2^n+x", "3*2^(n+1)-1", "99999999999999999999*2^n+1", "2^99999999999-1"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(begins_like_a_sequence(text, read_notation(text)));
  }
  for (const char* text : {"foo", "17 18", "k*2^n+1", "junk^2.txt", "ABCD 3*2^$a+1 [x]", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(begins_like_a_sequence(text, read_notation(text)));
    EXPECT_EQ(sequence_line_detail(text, read_notation(text)), "");
  }
}

TEST(sequence_notation, names_read_back_as_the_same_sequence) {
  const std::vector<accepted_case> cases = {
      {"", 1, 2, -1}, {"", 1, 2, 1}, {"", 5, 2, 1}, {"", UINT64_MAX, UINT32_MAX, INT64_MIN}, {"", 3, 10, INT64_MAX}};
  for (const accepted_case& test : cases) {
    const std::string text = sequence_list{}.sequence_text(test.k, test.b, test.c);
    SCOPED_TRACE(text);
    uint64_t k = 0;
    uint32_t b = 0;
    int64_t c = 0;
    ASSERT_TRUE(scan_sequence(text.c_str(), k, b, c));
    EXPECT_EQ(k, test.k);
    EXPECT_EQ(b, test.b);
    EXPECT_EQ(c, test.c);
  }
}

}  // namespace
