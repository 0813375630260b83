// The k*b^n+c notation in which users and sieve files write a sequence, read
// whole: k "*" b "^" "n" c, or b "^" "n" c for k = 1, with white space
// allowed before and after it and nowhere inside. A text that is not one
// gets where reading stopped and why, for a message that quotes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Why reading stopped; NOTATION_WHOLE when the text is a sequence.
enum class notation_stop : uint8_t {
  NOTATION_WHOLE,
  NOTATION_WANTS_K,              // no digit where the text begins
  NOTATION_WANTS_STAR_OR_CARET,  // the first number is followed by neither
  NOTATION_WANTS_B,
  NOTATION_WANTS_CARET,
  NOTATION_WANTS_N,
  NOTATION_WANTS_SIGN,  // c begins with its sign
  NOTATION_WANTS_C,     // digits after the sign
  NOTATION_WANTS_END,   // more than white space after c
  NOTATION_K_TOO_LARGE,
  NOTATION_B_TOO_LARGE,
  NOTATION_C_TOO_LARGE,
};

struct notation_reading {
  notation_stop stop = notation_stop::NOTATION_WANTS_K;
  std::size_t at = 0;  // offset of the character reading stopped at
  uint64_t k = 0;      // k, b and c are set only for a whole sequence
  uint32_t b = 0;
  int64_t c = 0;

  bool whole() const { return stop == notation_stop::NOTATION_WHOLE; }
};

// Whether a "#" after the sequence begins a comment that ends the text, as
// on the lines of a list of sequences.
enum class trailing_comment : uint8_t { COMMENT_REFUSED, COMMENT_ALLOWED };

notation_reading read_notation(std::string_view text, trailing_comment comment = trailing_comment::COMMENT_REFUSED);

// True when text is a whole sequence, with its k, b and c.
bool scan_sequence(const char* text, uint64_t& k, uint32_t& b, int64_t& c);

// True when a text that is no sequence was most likely meant as one: its
// reading got past the "^", or a number did not fit in a text with a "^".
bool begins_like_a_sequence(std::string_view text, const notation_reading& reading);

// "`text' is not a sequence k*b^n+c<qualifier>: reading stopped at `rest'
// (character N), where n was expected." and the like, for a text that is no
// sequence; N counts from 1 at the start of text.
std::string not_a_sequence(std::string_view text, const notation_reading& reading, std::string_view qualifier = {});

// not_a_sequence for a line of a file that begins_like_a_sequence, else
// empty: the second line of the error of a malformed line. The white space
// that ends the line (its newline) is left out of the quotes.
std::string sequence_line_detail(std::string_view line, const notation_reading& reading);
