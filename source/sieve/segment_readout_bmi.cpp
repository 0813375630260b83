// The read-out with popcnt, and blsr for clearing the lowest bit, which
// takes one step off the dependency from one prime of a word to the next:
// the one file compiled for popcnt and BMI1, run only where
// processor_features() has them.
#include "sieve/segment_readout.hpp"
#include "sieve/segment_readout_loop.hpp"

namespace {

uint32_t count_bits_popcnt(uint64_t x) { return static_cast<uint32_t>(__builtin_popcountll(x)); }

}  // namespace

segment_readout segment_readout_bmi(bool filtered) {
  return filtered ? readout_words<count_bits_popcnt, true, word_filter>
                  : readout_words<count_bits_popcnt, false, word_filter>;
}
