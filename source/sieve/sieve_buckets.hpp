// The buckets of a segment sieve: for each of the coming segments (a ring
// of slots, a power of two of them) a list of entries, each the next
// multiple of a large sieving prime in that segment. A slot is a chain of
// fixed-size pages taken from a free list, so memory stays proportional to
// the number of waiting entries (plus one page per slot in use), and pages
// are reused from segment to segment.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// d = p / 30 of the prime; `where` packs the byte of the multiple in its
// segment (low 26 bits) and its wheel30 step index (high 6 bits).
struct bucket_entry {
  uint32_t d;
  uint32_t where;
};

class sieve_buckets {
 public:
  sieve_buckets() = default;

  // Empties every slot and sets their number (a power of two).
  void reset(uint32_t slots) {
    for (slot& s : slots_) release(s);
    slots_.assign(slots, slot{});
    mask_ = slots - 1;
  }

  void push(uint64_t segment, bucket_entry e) {
    slot& s = slots_[segment & mask_];
    if (s.cursor == s.end) open_page(s);
    *s.cursor++ = e;
  }

  // Calls f(entry) for every entry of the segment's slot and empties it. f
  // may push to every other slot, never to this one.
  template <typename F>
  void drain(uint64_t segment, const F& f) {
    slot& s = slots_[segment & mask_];
    page* p = s.newest;
    const bucket_entry* stop = s.cursor;
    s = slot{};
    while (p != nullptr) {
      for (const bucket_entry* e = p->entries; e != stop; ++e) f(*e);
      page* older = p->older;
      p->older = free_;
      free_ = p;
      p = older;
      if (p != nullptr) stop = p->entries + page_entries;
    }
  }

 private:
  static constexpr uint32_t page_entries = 1023;  // a page is 8 KiB
  struct page {
    page* older;
    bucket_entry entries[page_entries];
  };
  struct slot {
    page* newest = nullptr;
    bucket_entry* cursor = nullptr;
    bucket_entry* end = nullptr;
  };

  void open_page(slot& s) {
    page* fresh;
    if (free_ != nullptr) {
      fresh = free_;
      free_ = fresh->older;
    } else {
      owned_.push_back(std::make_unique<page>());
      fresh = owned_.back().get();
    }
    fresh->older = s.newest;
    s.newest = fresh;
    s.cursor = fresh->entries;
    s.end = fresh->entries + page_entries;
  }

  void release(slot& s) {
    for (page* p = s.newest; p != nullptr;) {
      page* older = p->older;
      p->older = free_;
      free_ = p;
      p = older;
    }
    s = slot{};
  }

  std::vector<slot> slots_;
  uint64_t mask_ = 0;
  page* free_ = nullptr;
  std::vector<std::unique_ptr<page>> owned_;
};
