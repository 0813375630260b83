// Creation, clearing and release of the baby-step hashtable.
//
// The slot count is the least power of two that keeps the load at most the
// configured density, but never below 1024 slots, so that the hash is a
// mask of the residue's low bits. Clearing runs once per prime: when the
// elements inserted since the last clear are few against the slots (a
// table kept at its minimum size for a short baby-step run), only their
// slots are reset, found from their values; otherwise all slots are
// written, as 64-bit words each holding the 16-bit empty marker four times.
// Either way every slot ends empty, and the chain and values entries are
// not read again before they are written.
#include "sieve/hashtable.hpp"

#include <cstring>

#include "messages/messages.hpp"

namespace {

// 1024 slots (2 KB) at the least: the word-wise clear writes 32 slots a
// round, so the count must be a multiple of 32, and a smaller table would
// save nothing worth its own case.
constexpr uint32_t minimum_slots = 1024;
// slot_count is 32-bit: 2^31 is the largest power of two it can hold.
constexpr uint64_t maximum_slots = 1ull << 31;

}  // namespace

void bsgs_hashtable::clear() {
  const uint32_t count = filled;
  filled = 0;
  // A slot reset costs a load and a store; a word of the full clear, four slots.
  if (static_cast<uint64_t>(count) * 8 < slot_count) {
    uint16_t* const slot = slots.data();
    const uint64_t* const value = values.data();
    const uint16_t marker = empty_marker;
    for (uint32_t e = 0; e < count; ++e) slot[static_cast<uint32_t>(value[e]) & slot_mask] = marker;
    return;
  }
  const uint64_t marker = empty_marker;
  const uint64_t word = marker | (marker << 16) | (marker << 32) | (marker << 48);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(slots.data());
  // Eight words (64 bytes) a round: the slot count, a power of two of at
  // least 1024, is a multiple of 32. With one 16-byte store a round the
  // loop was bound by fetching it, and ran at half speed where the code
  // layout put it across a 64-byte line (W4 above 2^51, 6 % of the run).
  const size_t words = slots.size() / 4;
  for (size_t w = 0; w < words; w += 8)
    for (size_t i = 0; i < 8; ++i) std::memcpy(bytes + 8 * (w + i), &word, 8);
}

void hashtable_create(bsgs_hashtable& table, uint32_t m, double density, const console& out) {
  const uint32_t n = m >= 8 ? m : 8;
  if (n > hashtable_max_elements)
    fatal_error("A hashtable of %u elements exceeds the limit of %u.", n, hashtable_max_elements);

  // Both comparisons in double precision, as the density is a double.
  const double wanted = static_cast<double>(n) / density;
  uint64_t slots = minimum_slots;
  if (wanted > minimum_slots) {
    slots = 2 * minimum_slots;
    while (slots <= maximum_slots && static_cast<double>(slots) < wanted) slots *= 2;
    if (slots > maximum_slots)
      fatal_error("Hashtable density %g is too small for %u elements (more than 2^31 slots).", density, n);
  }

  table.element_limit = n;
  table.slot_count = static_cast<uint32_t>(slots);
  table.slot_mask = table.slot_count - 1;
  table.empty_marker = static_cast<uint16_t>(n);
  // The slot count is a power of two of at least 1024, hence a multiple of
  // four as the word-wise clear needs.
  table.slots.assign(table.slot_count, table.empty_marker);
  table.chain.assign(n, 0);
  // Entry n is the sentinel an empty slot points at; no residue of a prime
  // below 2^64 (in either form) equals it.
  table.values.assign(static_cast<size_t>(n) + 1, 0);
  table.values[n] = bsgs_hashtable::sentinel;
  table.filled = 0;

  out.verbose("Using a hashtable of %u %s elements (maximum density %.2f)", table.slot_count, "short",
                static_cast<double>(n) / static_cast<double>(table.slot_count));
}

void hashtable_destroy(bsgs_hashtable& table) {
  std::vector<uint16_t>().swap(table.slots);
  std::vector<uint16_t>().swap(table.chain);
  std::vector<uint64_t>().swap(table.values);
  table.element_limit = 0;
  table.slot_count = 0;
  table.slot_mask = 0;
  table.empty_marker = 0;
  table.filled = 0;
}
