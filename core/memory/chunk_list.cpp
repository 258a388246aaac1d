/*
 * Keeps appended pointers in linked segments and walks them back in order. Copies and segments
 * come from the same pool and are not freed singly; they last until the pool gives up its blocks
 * or is reset. The append count alone gives the slot and tells when a new segment is due.
 */
#include "core/memory/chunk_list.h"

#include <cstring>
#include <new>

#include "core/memory/memory_results.h"

namespace trelun {

using namespace memory_result;

int CChunkList::AddSegment() {
  // Zeroed memory leaves `next` null, which marks the end of the chain.
  auto* segment = static_cast<ChunkSegment*>(m_pPool->AllocZero(sizeof(ChunkSegment)));
  if (segment == nullptr) return kOutOfMemory;
  segment->number = static_cast<uint32_t>(++m_nSegmentNum);
  segment->previous = m_pLastSegment;
  if (m_pLastSegment != nullptr) {
    m_pLastSegment->next = segment;
  } else {
    m_pFirstSegment = segment;
  }
  m_pLastSegment = segment;
  return kOk;
}

int CChunkList::Append(const void* data, uint32_t n) {
  if (n > 0 && data == nullptr) return kNullArgument;
  if (m_pPool == nullptr) {
    m_pPool = new (std::nothrow) CTrelunBufferPool(kOwnPoolBlockSize);
    if (m_pPool == nullptr) return kOutOfMemory;
    m_bOwnPool = 1;
  }
  void* entry = const_cast<void*>(data);
  if (n > 0) {
    entry = m_pPool->Alloc(n);
    if (entry == nullptr) return kOutOfMemory;
    std::memcpy(entry, data, n);
  }
  // The 33rd append finds m_nCount at 32, so it opens a second segment and uses slot 0. If that
  // fails the count stays as it was, and the copy already made remains in the pool.
  if (m_pLastSegment == nullptr || m_nCount % ChunkSegment::kEntries == 0) {
    if (int rc = AddSegment(); rc != kOk) return rc;
  }
  m_pLastSegment->entries[m_nCount % ChunkSegment::kEntries] = entry;
  ++m_nCount;
  return kOk;
}

void CChunkList::Release() {
  m_nCount = 0;
  m_nReadIndex = 0;
  m_pReadSegment = m_pFirstSegment = m_pLastSegment = nullptr;
  m_nSegmentNum = 0;
  if (m_bOwnPool) {
    delete m_pPool;
    m_pPool = nullptr;
    m_bOwnPool = 0;
  }
}

void CChunkList::Rewind() {
  m_nReadIndex = 0;
  m_pReadSegment = m_pFirstSegment;
}

void* CChunkList::Next() {
  if (m_nReadIndex >= m_nCount || m_pReadSegment == nullptr) return nullptr;
  const int slot = m_nReadIndex % ChunkSegment::kEntries;
  if (slot == 0 && m_nReadIndex > 0) {
    m_pReadSegment = m_pReadSegment->next;
    if (m_pReadSegment == nullptr) return nullptr;
  }
  ++m_nReadIndex;
  return m_pReadSegment->entries[slot];
}

}  // namespace trelun
