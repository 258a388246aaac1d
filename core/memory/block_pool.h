#pragma once
// Large blocks (16 KB to 4 MB, and single blocks above that) for document
// buffers. Requests are rounded up to a size class and cut from 1 MB + 2 KB or
// 4 MB + 512 slabs; freed blocks wait on per-class free lists, and nothing
// returns to the heap before FreeAll. An optional byte limit caps the slab
// memory taken; a request past it is refused with null. One thread only.
#include <cstdint>

#include "core/memory/block_pool_layout.h"

namespace trelun {

class CBsonBlockPool {
 public:
  static constexpr int kClassCount = 8;
  static constexpr uint32_t kClassSizes[kClassCount] = {0x4000,   0x8000,   0x10000,  0x20000,
                                                        0x40000,  0x100000, 0x200000, 0x400000};
  static constexpr int kFirstLargeClass = 5;
  static constexpr uint32_t kSmallSlabSize = 0x100800;
  static constexpr uint32_t kLargeSlabSize = 0x400200;
  static constexpr uint32_t kSingleSlabExtra = 64;
  // A slab with less room than this (a 16 KB block and two heads) is full.
  static constexpr uint32_t kFullSlabRoom = 0x4020;
  static constexpr uint32_t kMaxSingleBlock = 0xFFFFFFFFu - kSingleSlabExtra;

  CBsonBlockPool() = default;
  ~CBsonBlockPool();
  CBsonBlockPool(const CBsonBlockPool&) = delete;
  CBsonBlockPool& operator=(const CBsonBlockPool&) = delete;

  // Rounds `size` up to its class and writes the class size back (a single
  // block keeps the requested size). Null when the limit would be passed or
  // the heap refuses.
  void* Alloc(uint32_t& size);
  // Takes back a block that Alloc handed out. Null, a class block that is
  // already free and a single block the pool does not hold change nothing.
  void Free(void* block);
  void FreeAll();

  // 0 means no limit; it counts slabs and single blocks taken from the heap.
  void SetLimit(int64_t bytes) { m_nLimit = bytes; }
  int64_t Limit() const { return m_nLimit; }
  int64_t Counted() const { return m_nCounted; }

  const BsonSlab* FullSlabs() const { return m_pFullSlabs; }
  const BsonSlab* CurrentSlabs() const { return m_pCurrentSlabs; }
  const BsonSlab* SingleBlocks() const { return m_pSingleBlocks; }

 private:
  static int ClassOf(uint32_t size);
  static void* DataOf(BsonBlockHead* head) { return head + 1; }
  bool WithinLimit(uint64_t more) const;
  void* PopFree(int cls);
  static BsonBlockHead* CutBlock(BsonSlab* slab, uint32_t size);
  void* AllocFromCurrentSlab(uint32_t size);
  void* AllocFromNewSlab(int cls, uint32_t size);
  void* AllocSingle(uint32_t size);
  void FreeSingle(void* block);
  static void FreeSlabList(BsonSlab*& list);

  BsonSlab* m_pFullSlabs = nullptr;
  BsonSlab* m_pCurrentSlabs = nullptr;
  BsonSlab* m_pSingleBlocks = nullptr;
  BsonBlockHead* m_pClassFree[kClassCount] = {};
  int64_t m_nLimit = 0;
  int64_t m_nCounted = 0;
};

}  // namespace trelun
