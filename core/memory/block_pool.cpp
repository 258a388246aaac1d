/*
 * Serves a request from the class free list, then from the first current slab, then from a new
 * heap slab. Sizes above 4 MB get a heap allocation of their own. Free reads the head in front of
 * the block to choose the way back: class blocks join their free list, single blocks go straight
 * to the heap. Slab bytes stay counted against the limit until FreeAll.
 */
#include "core/memory/block_pool.h"

#include <cstdlib>

namespace trelun {

namespace {

constexpr uint32_t kSlabHeadSize = sizeof(BsonSlab);
constexpr uint32_t kBlockHeadSize = sizeof(BsonBlockHead);

BsonBlockHead* HeadOf(void* block) { return static_cast<BsonBlockHead*>(block) - 1; }

void* SingleBlockOf(BsonSlab* slab) {
  return reinterpret_cast<uint8_t*>(slab) + kSlabHeadSize + kBlockHeadSize;
}

}  // namespace

CBsonBlockPool::~CBsonBlockPool() {
  if (m_pFullSlabs != nullptr || m_pCurrentSlabs != nullptr || m_pSingleBlocks != nullptr) FreeAll();
}

int CBsonBlockPool::ClassOf(uint32_t size) {
  for (int cls = 0; cls < kClassCount; ++cls) {
    if (size <= kClassSizes[cls]) return cls;
  }
  return -1;
}

// The limit may be met exactly. With a limit of 2097152, one small slab of 1050624 bytes passes,
// but a second would make 2101248 and is refused.
bool CBsonBlockPool::WithinLimit(uint64_t more) const {
  return m_nLimit == 0 || m_nCounted + static_cast<int64_t>(more) <= m_nLimit;
}

void* CBsonBlockPool::PopFree(int cls) {
  BsonBlockHead* head = m_pClassFree[cls];
  if (head == nullptr) return nullptr;
  m_pClassFree[cls] = head->next;
  head->inUse = 1;
  head->next = nullptr;
  return DataOf(head);
}

// The caller has checked the room. In a fresh slab `used` is 16, so a 16384-byte block has its
// head at 16, its data at 32, and leaves `used` at 16416.
BsonBlockHead* CBsonBlockPool::CutBlock(BsonSlab* slab, uint32_t size) {
  auto* head = reinterpret_cast<BsonBlockHead*>(reinterpret_cast<uint8_t*>(slab) + slab->used);
  *head = BsonBlockHead{size, 1, nullptr};
  slab->used += size + kBlockHeadSize;
  return head;
}

void* CBsonBlockPool::AllocFromCurrentSlab(uint32_t size) {
  BsonSlab* slab = m_pCurrentSlabs;
  // Only the first slab is tried; room in those behind it waits until the ones before it fill up.
  if (slab == nullptr || int64_t{slab->size} - slab->used - kBlockHeadSize < int64_t{size}) return nullptr;
  BsonBlockHead* head = CutBlock(slab, size);
  if (slab->size - slab->used < kFullSlabRoom) {
    m_pCurrentSlabs = slab->next;
    slab->next = m_pFullSlabs;
    m_pFullSlabs = slab;
  }
  return DataOf(head);
}

void* CBsonBlockPool::AllocFromNewSlab(int cls, uint32_t size) {
  const uint32_t slabSize = cls < kFirstLargeClass ? kSmallSlabSize : kLargeSlabSize;
  if (!WithinLimit(slabSize)) return nullptr;
  auto* slab = static_cast<BsonSlab*>(std::malloc(slabSize));
  if (slab == nullptr) return nullptr;
  m_nCounted += slabSize;
  // A 4 MB block takes the whole large slab.
  BsonSlab*& list = size == kClassSizes[kClassCount - 1] ? m_pFullSlabs : m_pCurrentSlabs;
  *slab = BsonSlab{slabSize, kSlabHeadSize, list};
  list = slab;
  return DataOf(CutBlock(slab, size));
}

void* CBsonBlockPool::AllocSingle(uint32_t size) {
  // The size bound keeps size + 64 from wrapping in 32 bits. The limit counts the block without
  // those 64 bytes, and FreeSingle subtracts the same figure.
  if (size > kMaxSingleBlock || !WithinLimit(size)) return nullptr;
  auto* slab = static_cast<BsonSlab*>(std::malloc(size + kSingleSlabExtra));
  if (slab == nullptr) return nullptr;
  m_nCounted += size;
  *slab = BsonSlab{size + kSingleSlabExtra, kSlabHeadSize, m_pSingleBlocks};
  m_pSingleBlocks = slab;
  return DataOf(CutBlock(slab, size));
}

void* CBsonBlockPool::Alloc(uint32_t& size) {
  const int cls = ClassOf(size);
  if (cls < 0) return AllocSingle(size);
  // A request of 0 becomes 16 KB; one of 300000 bytes becomes 1 MB, the next class above 256 KB.
  size = kClassSizes[cls];
  if (void* block = PopFree(cls)) return block;
  if (void* block = AllocFromCurrentSlab(size)) return block;
  return AllocFromNewSlab(cls, size);
}

void CBsonBlockPool::FreeSingle(void* block) {
  for (BsonSlab** link = &m_pSingleBlocks; *link != nullptr; link = &(*link)->next) {
    BsonSlab* slab = *link;
    if (SingleBlockOf(slab) != block) continue;
    m_nCounted -= HeadOf(block)->size;
    *link = slab->next;
    std::free(slab);
    return;
  }
}

void CBsonBlockPool::Free(void* block) {
  if (block == nullptr) return;
  BsonBlockHead* head = HeadOf(block);
  if (head->size > kClassSizes[kClassCount - 1]) {
    FreeSingle(block);
    return;
  }
  const int cls = ClassOf(head->size);
  // Without the inUse test a second Free would link the block twice, and Alloc could hand the same
  // memory to two callers.
  if (head->inUse != 1 || kClassSizes[cls] != head->size) return;
  head->inUse = 0;
  head->next = m_pClassFree[cls];
  m_pClassFree[cls] = head;
}

void CBsonBlockPool::FreeSlabList(BsonSlab*& list) {
  while (list != nullptr) {
    BsonSlab* slab = list;
    list = slab->next;
    std::free(slab);
  }
}

void CBsonBlockPool::FreeAll() {
  for (BsonBlockHead*& head : m_pClassFree) head = nullptr;
  FreeSlabList(m_pFullSlabs);
  FreeSlabList(m_pCurrentSlabs);
  FreeSlabList(m_pSingleBlocks);
  m_nCounted = 0;
}

}  // namespace trelun
