// Bit arrays: sizes with the sentinel word, range sets at word edges, and
// searches that end on the sentinel.
#include <gtest/gtest.h>

#include <vector>

#include "sequences/bit_array.hpp"

namespace {

// Each array gets one 32-bit word per started group of 32 bits plus the all-ones sentinel, so 33
// bits need two data words and size 3, and 0 bits leave the sentinel alone.
TEST(bit_array, new_array_has_zero_words_then_the_sentinel) {
  struct size_case {
    uint32_t nbits;
    size_t words;  // data words plus the sentinel
    uint32_t first_set;
  };
  for (const size_case& sc : std::vector<size_case>{{0, 1, 0}, {1, 2, 32}, {32, 2, 32}, {33, 3, 64}, {64, 3, 64}}) {
    SCOPED_TRACE(sc.nbits);
    const bit_array bits = bit_array_new(sc.nbits);
    ASSERT_EQ(bits.words.size(), sc.words);
    // The bound leaves out the sentinel, and for 0 bits the loop does not run.
    for (size_t w = 0; w + 1 < sc.words; ++w) EXPECT_EQ(bits.words[w], 0u);
    EXPECT_EQ(bits.words.back(), 0xFFFFFFFFu);
    // With no data bit set the search ends on the sentinel's lowest bit, at 32 times the data
    // words and not at nbits: 64 for an array of 33 bits.
    EXPECT_EQ(bit_array_first_set(bits), sc.first_set);
  }
}

// Both ends belong to the range. For 30..33 bits 30 and 31 fill the top of word 0 (0xC0000000) and
// bits 0 and 1 the bottom of word 1 (0x3).
TEST(bit_array, set_range_sets_exactly_the_range) {
  struct range_case {
    uint32_t first, last;
    std::vector<uint32_t> expected;  // the three data words after the set
  };
  const std::vector<range_case> cases = {
      {5, 5, {0x20u, 0, 0}},
      {0, 31, {0xFFFFFFFFu, 0, 0}},
      {30, 33, {0xC0000000u, 0x3u, 0}},
      {32, 63, {0, 0xFFFFFFFFu, 0}},        // exactly one whole word
      {0, 95, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {31, 64, {0x80000000u, 0xFFFFFFFFu, 0x1u}},  // an interior word filled
      {95, 95, {0, 0, 0x80000000u}},
  };
  for (const range_case& rc : cases) {
    SCOPED_TRACE(testing::Message() << rc.first << ".." << rc.last);
    bit_array bits = bit_array_new(96);
    bit_array_set_range(bits, rc.first, rc.last);
    EXPECT_EQ(std::vector<uint32_t>(bits.words.begin(), bits.words.begin() + 3), rc.expected);
    EXPECT_EQ(bits.words[3], 0xFFFFFFFFu);
  }
}

// Bits 4 to 31 give 0xFFFFFFF0, and bit 2 makes it 0xFFFFFFF4; bits 32 to 35 give 0xF, and bit 40,
// which is bit 8 of word 1, makes it 0x10F.
TEST(bit_array, set_range_keeps_bits_already_set) {
  bit_array bits = bit_array_new(64);
  bits.set(2);
  bits.set(40);
  bit_array_set_range(bits, 4, 35);
  EXPECT_EQ(bits.words[0], 0xFFFFFFF4u);
  EXPECT_EQ(bits.words[1], 0x10Fu);
}

// The start itself counts, so a search from 3 finds 3. A result of 64 or more means no data bit
// was left, and a start inside the sentinel returns itself, as 70 does.
TEST(bit_array, next_set_finds_bits_and_ends_on_the_sentinel) {
  bit_array bits = bit_array_new(64);
  bits.set(3);
  bits.set(40);
  struct search_case {
    uint32_t from, expected;
  };
  for (const search_case& sc : std::vector<search_case>{
           {0, 3}, {3, 3}, {4, 40}, {40, 40}, {41, 64}, {63, 64}, {64, 64}, {70, 70}, {95, 95}}) {
    SCOPED_TRACE(sc.from);
    EXPECT_EQ(bit_array_next_set(bits, sc.from), sc.expected);
  }
  EXPECT_EQ(bit_array_first_set(bits), 3u);
}

TEST(bit_array, searches_skip_many_empty_words) {
  bit_array bits = bit_array_new(10000);
  bits.set(9999);
  EXPECT_EQ(bit_array_first_set(bits), 9999u);
  EXPECT_EQ(bit_array_next_set(bits, 1), 9999u);
  EXPECT_EQ(bit_array_next_set(bits, 10000), 10016u);  // sentinel of 313 data words
}

}  // namespace
