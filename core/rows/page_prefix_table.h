#pragma once
// Per page of a sorted row set, the array of its entries' order prefixes
// (core/rows/order_prefix.h), one 64-bit key per entry at the entry's
// position. A page without an array (null) is searched through its rows
// alone, so a failed allocation costs speed, never correctness. Arrays come
// from the set's pool and are never freed singly.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/rows/table_growth.h"

namespace trelun {

// The entries [first, end) of a page whose prefixes equal `prefix`, in a
// non-decreasing array of `count` > 0 prefixes: the ones before are below
// it, the ones from `end` on above. Halving without branches: the next step
// never waits on the guess of the previous one, which a sort of random keys
// would get wrong half the time.
struct PrefixRange {
  uint32_t first;
  uint32_t end;
};

// The first of `count` > 0 prefixes at or above `prefix` (with `inclusive`
// false) or above it (with `inclusive` true); count when none is.
template <bool inclusive>
inline uint32_t FirstPrefixPast(const uint64_t* prefixes, uint32_t count, uint64_t prefix) {
  const uint64_t* base = prefixes;
  uint32_t length = count;
  while (length > 1) {
    const uint32_t half = length / 2;
    const bool before = inclusive ? base[half] <= prefix : base[half] < prefix;
    base += before ? half : 0;
    length -= half;
  }
  const bool before = inclusive ? *base <= prefix : *base < prefix;
  return static_cast<uint32_t>(base - prefixes) + (before ? 1u : 0u);
}

inline PrefixRange EqualPrefixRange(const uint64_t* prefixes, uint32_t count, uint64_t prefix) {
  const uint32_t first = FirstPrefixPast<false>(prefixes, count, prefix);
  if (first == count || prefixes[first] != prefix) return {first, first};
  return {first, first + FirstPrefixPast<true>(prefixes + first, count - first, prefix)};
}

class PagePrefixTable {
 public:
  static constexpr uint32_t kInlinePages = 8;

  PagePrefixTable() = default;
  PagePrefixTable(const PagePrefixTable&) = delete;
  PagePrefixTable& operator=(const PagePrefixTable&) = delete;

  uint64_t* Of(uint32_t page) const { return page < capacity_ ? table_[page] : nullptr; }

  // Gives `page` a fresh array for `entries` keys; false (the page keeps
  // none) when the pool has no memory.
  bool Attach(CTrelunBufferPool& pool, uint32_t page, uint32_t entries) {
    while (page >= capacity_) {
      if (!GrowDescriptorTable(pool, table_, capacity_, capacity_, inline_table_)) return false;
    }
    table_[page] = static_cast<uint64_t*>(pool.Alloc(entries * uint32_t{sizeof(uint64_t)}));
    return table_[page] != nullptr;
  }

  // Forgets every array; page 1 may keep the one given.
  void Reset(uint64_t* first_page) {
    for (uint64_t*& array : inline_table_) array = nullptr;
    table_ = inline_table_;
    capacity_ = kInlinePages;
    table_[1] = first_page;
  }

 private:
  uint64_t** table_ = inline_table_;
  uint32_t capacity_ = kInlinePages;
  uint64_t* inline_table_[kInlinePages] = {};
};

}  // namespace trelun
