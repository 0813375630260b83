// The buckets of a segment sieve: for each of the coming segments (a ring
// of slots, a power of two of them) a list of entries, each the next
// multiple of a large sieving prime in that segment. A slot is a chain of
// fixed-size pages taken from a free list, so memory stays proportional to
// the number of waiting entries (plus one page per slot in use), and pages
// are reused from segment to segment.
//
// A push is the hot path of the sieve's largest primes: a slot is only the
// cursor into its newest page, and pages are aligned to their size, so that
// the cursor reaching the page's end is seen from its own bits. An empty
// slot points at the last entry of a page of its own that holds nothing, so
// even the first push into it is the same store, and the page-end path then
// moves that entry to a real page.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// d = p / 30 of the prime in the high half, and in the low half where its
// multiple lies, in the sieve's own packing.
struct bucket_entry {
  uint64_t bits;
};

class sieve_buckets {
  static constexpr uintptr_t page_bytes = 8192;
  struct page {
    page* older;  // the slot's previous page, all full; then entries to the end of the page
  };
  static constexpr uint32_t page_entries = (page_bytes - sizeof(page)) / sizeof(bucket_entry);
  static bucket_entry* first_entry(page* p) {
    return reinterpret_cast<bucket_entry*>(reinterpret_cast<unsigned char*>(p) + sizeof(page));
  }
  static page* page_of(const bucket_entry* last_written) {
    return reinterpret_cast<page*>(reinterpret_cast<uintptr_t>(last_written) & ~(page_bytes - 1));
  }

 public:
  sieve_buckets() : empty_(allocate()) { empty_->older = nullptr; }
  ~sieve_buckets() {
    for (page* p : owned_) std::free(p);
    std::free(empty_);
  }
  sieve_buckets(const sieve_buckets&) = delete;
  sieve_buckets& operator=(const sieve_buckets&) = delete;

  // Empties every slot and sets their number (a power of two).
  void reset(uint32_t slots) {
    for (bucket_entry* cursor : cursors_)
      if (cursor != empty_slot()) give_back(page_of(cursor - 1));
    cursors_.assign(slots, empty_slot());
    mask_ = slots - 1;
  }

  void push(uint64_t segment, bucket_entry e) { push(cursors_.data(), mask_, segment, e); }

  // The same, for a hot loop that keeps the slot array and its mask in
  // registers (cursors() and mask()).
  void push(bucket_entry** cursors, uint64_t mask, uint64_t segment, bucket_entry e) {
    bucket_entry*& cursor = cursors[segment & mask];
    bucket_entry* at = cursor;
    *at++ = e;
    if ((reinterpret_cast<uintptr_t>(at) & (page_bytes - 1)) == 0) [[unlikely]]
      at = next_page(at - 1);
    cursor = at;
  }
  bucket_entry** cursors() { return cursors_.data(); }
  uint64_t mask() const { return mask_; }

  // Calls f(first, last) on runs of entries until the segment's slot is
  // empty, and gives its pages back. f may push to every slot, this one
  // included: what it pushes here comes in a later run.
  template <typename F>
  void drain(uint64_t segment, const F& f) {
    bucket_entry*& cursor = cursors_[segment & mask_];
    while (cursor != empty_slot()) {
      const bucket_entry* stop = cursor;
      page* p = page_of(cursor - 1);
      cursor = empty_slot();
      while (p != nullptr) {
        f(static_cast<const bucket_entry*>(first_entry(p)), stop);
        page* older = p->older;
        p->older = free_;
        free_ = p;
        p = older;
        if (p != nullptr) stop = first_entry(p) + page_entries;
      }
    }
  }

 private:
  static page* allocate() {
    void* memory = std::aligned_alloc(page_bytes, page_bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<page*>(memory);
  }
  bucket_entry* empty_slot() const { return first_entry(empty_) + page_entries - 1; }

  // The entry just written filled its page, or went to the empty marker:
  // a fresh page follows it (the marker's entry moves there).
  bucket_entry* next_page(bucket_entry* last) {
    page* fresh;
    if (free_ != nullptr) {
      fresh = free_;
      free_ = fresh->older;
    } else {
      owned_.reserve(owned_.size() + 1);
      fresh = allocate();
      owned_.push_back(fresh);
    }
    bucket_entry* at = first_entry(fresh);
    if (page_of(last) == empty_) {
      fresh->older = nullptr;
      *at++ = *last;
    } else {
      fresh->older = page_of(last);
    }
    return at;
  }

  void give_back(page* p) {
    while (p != nullptr) {
      page* older = p->older;
      p->older = free_;
      free_ = p;
      p = older;
    }
  }

  page* empty_;
  std::vector<bucket_entry*> cursors_;
  uint64_t mask_ = 0;
  page* free_ = nullptr;
  std::vector<page*> owned_;
};
