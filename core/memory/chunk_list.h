#pragma once
// An ordered list of pieces of memory (copies or plain pointers) kept in
// segments of 32 entries taken from an arena pool, so a producer can append
// without knowing the total and a consumer can walk them in order.
#include <cstddef>
#include <cstdint>

#include "core/memory/arena_pool.h"

namespace trelun {

struct ChunkSegment {
  static constexpr int kEntries = 32;
  uint32_t number;  // 1-based
  void* entries[kEntries];
  ChunkSegment* previous;
  ChunkSegment* next;
};

static_assert(offsetof(ChunkSegment, entries) == 8);
static_assert(offsetof(ChunkSegment, previous) == 264);
static_assert(offsetof(ChunkSegment, next) == 272);
static_assert(sizeof(ChunkSegment) == 280);

class CChunkList {
 public:
  static constexpr uint32_t kOwnPoolBlockSize = 0x10000;

  // Without a pool the list makes its own on the first append.
  explicit CChunkList(CTrelunBufferPool* pool = nullptr) : m_pPool(pool) {}
  ~CChunkList() { Release(); }
  CChunkList(const CChunkList&) = delete;
  CChunkList& operator=(const CChunkList&) = delete;

  // With n > 0 appends a copy of n bytes, with n == 0 the pointer itself.
  // kOk; kOutOfMemory when the pool refuses, kNullArgument for null data to
  // copy.
  [[nodiscard]] int Append(const void* data, uint32_t n);
  // Forgets every entry; deletes the pool when the list made it.
  void Release();

  int Count() const { return m_nCount; }
  int SegmentCount() const { return m_nSegmentNum; }
  const ChunkSegment* FirstSegment() const { return m_pFirstSegment; }
  CTrelunBufferPool* Pool() const { return m_pPool; }

  // Walk in append order: Rewind, then Next until it answers null.
  void Rewind();
  void* Next();

 private:
  [[nodiscard]] int AddSegment();

  int32_t m_bOwnPool = 0;
  CTrelunBufferPool* m_pPool;
  int32_t m_nSegmentNum = 0;
  ChunkSegment* m_pFirstSegment = nullptr;
  ChunkSegment* m_pLastSegment = nullptr;
  int32_t m_nCount = 0;
  int32_t m_nReadIndex = 0;
  ChunkSegment* m_pReadSegment = nullptr;
};

}  // namespace trelun
