// The baby-step hashtable: up to 32767 residues with 16-bit element indexes,
// 16-bit slots and chain links, a power-of-two slot count (the hash is the
// residue's low bits) and a sentinel element so an empty slot needs no test.
// Created per set-up, cleared and refilled per prime. Elements are inserted
// with indexes 0, 1, 2, ... in order between two clears, so the table knows
// how many it holds and a clear resets only their slots when they are few.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/messages.hpp"

// A slot or chain link holds an element's index in 15 bits and, in the
// 16th, whether a chain follows.
inline constexpr uint32_t hashtable_max_elements = 0x7fff;
inline constexpr uint32_t hashtable_none = 0xFFFFFFFFu;

// The look-up both the table and its view use: the slot's element first (an
// empty slot names the sentinel, which no residue equals), then its chain.
inline uint32_t chained_lookup(const uint16_t* slots, const uint16_t* chain, const uint64_t* values,
                               uint32_t slot_mask, uint64_t x) {
  const uint16_t e = slots[static_cast<uint32_t>(x) & slot_mask];
  uint32_t j = e & 0x7fffu;
  if (values[j] == x) return j;
  if (!(e & 0x8000u)) return hashtable_none;
  for (;;) {
    const uint16_t c = chain[j];
    const uint32_t next = c & 0x7fffu;
    if (values[next] == x) return next;
    if (c & 0x8000u) return hashtable_none;
    j = next;
  }
}

struct bsgs_hashtable {
  // values[element_limit]: no residue of a prime below 2^64 (in either form)
  // equals it.
  static constexpr uint64_t sentinel = ~0ull;

  uint32_t element_limit = 0;  // n = max(baby steps, 8)
  uint32_t slot_count = 0;     // S, power of two >= 1024; 0 = no table
  uint32_t slot_mask = 0;
  uint16_t empty_marker = 0;   // n
  std::vector<uint16_t> slots;   // S entries (padded to a multiple of 4)
  std::vector<uint16_t> chain;   // n entries
  std::vector<uint64_t> values;  // n + 1 entries; entry n is the sentinel
  uint32_t filled = 0;           // elements inserted since the last clear

  void clear();  // every slot = empty_marker

  // Without a branch: whether the slot was empty is a coin toss once the
  // table fills, and a mispredicted branch costs more than the insert. The
  // chain entry is written even for an empty slot; it is then never read,
  // since the slot names i as its only element.
  void insert(uint64_t x, uint32_t i) {
    values[i] = x;
    insert_stored(i);
  }

  // The same for an element already stored at values[i] (i below the
  // element limit, the entries before it inserted).
  void insert_stored(uint32_t i) {
    const uint64_t x = values[i];
    uint16_t& slot = slots[static_cast<uint32_t>(x) & slot_mask];
    const uint16_t e = slot;
    chain[i] = static_cast<uint16_t>(e ^ 0x8000u);
    const uint16_t head = e == empty_marker ? 0 : 0x8000u;
    slot = static_cast<uint16_t>(i | head);
    filled = i + 1;
  }

  // Inserts the elements values[0 .. count-1], already stored (count below
  // the element limit, the table clear), in order, and stops before the
  // first e >= 1 whose value equals stop, which is left out. Returns that e,
  // or count when there is none. The pointers, mask and marker live in
  // registers across the loop (a store to a slot could otherwise be taken to
  // change the marker, which would be read again at every element).
  uint32_t insert_stored_until(uint32_t count, uint64_t stop) {
    uint16_t* const slot_base = slots.data();
    uint16_t* const chain_base = chain.data();
    const uint64_t* const value = values.data();
    const uint32_t mask = slot_mask;
    const uint16_t marker = empty_marker;
    uint32_t e = 0;
    for (; e < count; ++e) {
      const uint64_t x = value[e];
      if (x == stop && e != 0) break;
      uint16_t& slot = slot_base[static_cast<uint32_t>(x) & mask];
      const uint16_t old = slot;
      chain_base[e] = static_cast<uint16_t>(old ^ 0x8000u);
      const uint32_t chained = e | 0x8000u;
      slot = static_cast<uint16_t>(old == marker ? e : chained);
    }
    filled = e;
    return e;
  }

  // Index of the element holding x, or hashtable_none.
  uint32_t lookup(uint64_t x) const {
    return chained_lookup(slots.data(), chain.data(), values.data(), slot_mask, x);
  }
};

// A read-only view of a filled table for look-up loops: plain pointers and
// the mask in locals, so that a loop which calls out (to report a hit) need
// not reload them from the table after every call.
struct bsgs_hashtable_view {
  const uint16_t* slots;
  const uint16_t* chain;
  const uint64_t* values;
  uint32_t slot_mask;

  explicit bsgs_hashtable_view(const bsgs_hashtable& table)
      : slots(table.slots.data()), chain(table.chain.data()), values(table.values.data()), slot_mask(table.slot_mask) {}

  uint32_t lookup(uint64_t x) const { return chained_lookup(slots, chain, values, slot_mask, x); }
};

// Builds the table for max(m, 8) elements at most density full (the verbose
// size message on out).
void hashtable_create(bsgs_hashtable& table, uint32_t m, double density, const console& out);
void hashtable_destroy(bsgs_hashtable& table);
