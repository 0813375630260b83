// The portable read-out, and the choice of form.
#include "sieve/segment_readout.hpp"

#include "sieve/segment_readout_loop.hpp"

namespace {

// The number of set bits, without the popcnt instruction.
uint32_t count_bits(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

}  // namespace

segment_readout segment_readout_for(const cpu_features& features, bool filtered) {
  if (features.popcnt_bmi && processor_features().popcnt_bmi) return segment_readout_bmi(filtered);
  return filtered ? readout_words<count_bits, true, word_filter> : readout_words<count_bits, false, word_filter>;
}
