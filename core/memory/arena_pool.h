#pragma once
// Arena pools: bump allocators for many small pieces that are never freed one
// by one. Reset empties the pool but keeps its blocks, so repeated work makes
// no heap calls; FreeAll gives every block back.
//
//   CTrelunBufferPool     blocks from the C heap
//   CTrelunBufferPoolEx2  blocks from a parent CBlockSource when set, else the heap
//   CTrelunBufferPoolEx   the same, with a 512-byte area inside the object that
//                         serves the first small requests before any block exists
//
// Pieces are rounded up to multiples of 8, so every piece can hold pointers
// and 8-byte numbers. A pool belongs to one thread.
#include <cstdint>

#include "core/memory/block_source.h"
#include "core/memory/pool_block.h"

namespace trelun {

class CTrelunBufferPool {
 public:
  static constexpr uint32_t kPieceAlignment = 8;
  // A block with this many free bytes or fewer leaves the active list.
  static constexpr uint32_t kRetireFreeBytes = 1024;
  // Largest request served (1 GiB, the largest packet a client may send);
  // anything larger is refused with null before any memory is touched.
  static constexpr uint32_t kMaxRequest = 0x40000000;

  explicit CTrelunBufferPool(uint32_t blockSize = 0x10000) : m_nPoolBlockSize(blockSize) {}
  virtual ~CTrelunBufferPool();
  CTrelunBufferPool(const CTrelunBufferPool&) = delete;
  CTrelunBufferPool& operator=(const CTrelunBufferPool&) = delete;

  // n bytes, or null when no block could be had (callers report 3).
  virtual void* Alloc(uint32_t n);
  // Alloc, then zero the n requested bytes.
  virtual void* AllocZero(uint64_t n);
  // Sets the ordinary block size to n + 40 and returns it.
  virtual uint32_t SetBlockSize(uint32_t n);
  virtual void FreeAll();
  virtual void Reset();

  uint32_t BlockSize() const { return m_nPoolBlockSize; }
  const PoolBlock* ActiveBlocks() const { return m_pActiveBlocks; }
  const PoolBlock* RetiredBlocks() const { return m_pRetiredBlocks; }
  bool HasBlocks() const { return m_pActiveBlocks != nullptr || m_pRetiredBlocks != nullptr; }

 protected:
  // A new block of at least `size` bytes with capacity set, used == 24 and
  // its token; null when none can be had.
  virtual PoolBlock* ObtainBlock(uint32_t size);
  virtual void ReturnBlock(PoolBlock* block);

  static uint32_t RoundRequest(uint32_t n) { return (n + kPieceAlignment - 1) & ~(kPieceAlignment - 1); }
  // Serves an already rounded request from the blocks.
  void* AllocFromBlocks(uint32_t n);
  void ReturnAllBlocks();

 private:
  // A request that exactly fills a block fits it, so a block made for one
  // oversize request serves the same request again after Reset.
  static bool Fits(const PoolBlock* block, uint32_t n) {
    return uint64_t{block->used} + n <= block->capacity;
  }
  static bool NearlyFull(const PoolBlock* block) {
    return uint64_t{block->used} + kRetireFreeBytes >= block->capacity;
  }
  static void* TakePiece(PoolBlock* block, uint32_t n);
  void PushRetired(PoolBlock* block);
  void PushActive(PoolBlock* block);
  void* AllocOversize(uint32_t n);
  PoolBlock* FindRoomBehindHead(uint32_t n);

  uint32_t m_nPoolBlockSize;
  PoolBlock* m_pRetiredBlocks = nullptr;
  PoolBlock* m_pActiveBlocks = nullptr;
};

class CTrelunBufferPoolEx2 : public CTrelunBufferPool {
 public:
  explicit CTrelunBufferPoolEx2(uint32_t blockSize = 0x4000, CBlockSource* parent = nullptr)
      : CTrelunBufferPool(blockSize), m_pParent(parent) {}
  ~CTrelunBufferPoolEx2() override;

  // A pool that holds blocks gives them back before it changes its source.
  void SetParent(CBlockSource* parent);
  CBlockSource* Parent() const { return m_pParent; }

 protected:
  PoolBlock* ObtainBlock(uint32_t size) override;
  void ReturnBlock(PoolBlock* block) override;

 private:
  CBlockSource* m_pParent;
};

class CTrelunBufferPoolEx : public CTrelunBufferPoolEx2 {
 public:
  static constexpr uint32_t kInlineSize = 512;

  explicit CTrelunBufferPoolEx(uint32_t blockSize = 0x4000, CBlockSource* parent = nullptr)
      : CTrelunBufferPoolEx2(blockSize, parent) {}

  void* Alloc(uint32_t n) override;
  // Rewinds the inline area as well; FreeAll does not.
  void Reset() override;

  uint32_t InlineUsed() const { return m_nInlineUsed; }
  bool OwnsInline(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    return b >= m_InlineArea && b < m_InlineArea + kInlineSize;
  }

 private:
  alignas(8) uint8_t m_InlineArea[kInlineSize];
  uint32_t m_nInlineUsed = 0;
};

}  // namespace trelun
