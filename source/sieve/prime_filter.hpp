// The prime filter pair of one sieve. filter_modulus 0: every prime passes.
// With no residues, filter_modulus is a bit mask m and p passes when
// (p AND m) = 0. With residues, it is a modulus M and p passes when bit
// (p mod M) of filter_residues is set. Set by -M or by the filter classes.
#pragma once

#include <cstdint>

#include "sequences/bit_array.hpp"

struct prime_filter {
  uint32_t filter_modulus = 0;
  bit_array filter_residues;  // empty() = none
};

inline bool prime_filter_accepts(uint64_t q, uint32_t modulus, const bit_array& residues) {
  if (modulus == 0) return true;
  if (residues.empty()) return (q & modulus) == 0;
  return residues.test(static_cast<uint32_t>(q % modulus));
}
