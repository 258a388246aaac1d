#pragma once
// Growth of the descriptor tables of the row containers (the block table of
// a row buffer, the page table of a sorted row set): an inline table of 8,
// then 256, then four times (kept 254 above a multiple of 256), and from
// 65536 on doubling. Tables come from an arena pool and are never freed
// singly: an outgrown pool table stays in the pool.
#include <cstdint>
#include <cstring>

#include "core/memory/arena_pool.h"

namespace trelun {

inline uint32_t GrowTableCapacity(uint32_t capacity) {
  if (capacity < 256) return 256;
  if (capacity < 65536) return ((capacity * 4 - 1) & ~0xFFu) + 254;
  return capacity * 2;
}

// Moves the `used` descriptors of *table into a larger table from the pool;
// the inline table is zeroed once left. False (nothing changed) when the
// pool is exhausted or the table cannot grow further.
template <typename Descriptor>
bool GrowDescriptorTable(CTrelunBufferPool& pool, Descriptor*& table, uint32_t& capacity, uint32_t used,
                         Descriptor* inline_table) {
  const uint32_t grown = GrowTableCapacity(capacity);
  if (grown <= capacity) return false;
  auto* bigger = static_cast<Descriptor*>(pool.AllocZero(uint64_t{grown} * sizeof(Descriptor)));
  if (bigger == nullptr) return false;
  std::memcpy(static_cast<void*>(bigger), table, size_t{used} * sizeof(Descriptor));
  if (table == inline_table) std::memset(static_cast<void*>(inline_table), 0, size_t{capacity} * sizeof(Descriptor));
  table = bigger;
  capacity = grown;
  return true;
}

}  // namespace trelun
