// The read-out of a sieved segment: the primes its mod-30 bits stand for,
// written out word by word, optionally through a prime filter. Two forms
// give the same output: the portable one (segment_readout.cpp) and one with
// popcnt and BMI1 (segment_readout_bmi.cpp, the one file compiled for
// them); segment_readout_for picks by the run's cpu_features.
#pragma once

#include <cstdint>

#include "arith/cpu_features.hpp"

// The prime filter as the read-out applies it: per residue modulo period
// of a word's base, the mask of the word's bits that pass.
struct word_filter {
  const uint64_t* masks;
  uint32_t period;
  uint32_t step;  // 240 mod period
};

// Writes the primes of words [w, words) of seg (byte 0 standing for
// 30 * first_byte) to dst from position n on, until n reaches limit;
// returns n and leaves w at the first word not read. Each word's primes are
// written four at a time, the last group padded with values past the
// word's count, which the next word overwrites, so dst needs room for 4
// entries behind the last one counted. Filtered, each word is first masked
// with the bits of the numbers the filter passes.
using segment_readout = uint32_t (*)(const uint8_t* seg, uint32_t& w, uint32_t words, uint64_t first_byte,
                                     uint64_t* dst, uint32_t n, uint32_t limit, const word_filter& filter);

// The read-out (filtered or not) these features allow.
segment_readout segment_readout_for(const cpu_features& features, bool filtered);

// The form with popcnt and BMI1, for segment_readout_for alone: it runs only
// where processor_features() has them.
segment_readout segment_readout_bmi(bool filtered);
