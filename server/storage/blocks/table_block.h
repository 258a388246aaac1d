#pragma once
// CTableBlock: a row block of a cached table. It keeps its number, size,
// file number, class and share-lock counter in the object (the image may
// be loaded and unloaded by the block cache) and the list node by which
// the table's object manager chains it. The cache binding comes with the
// buffer cache; image validity (slots 11, 12), the block-change record,
// reads, the compaction test (23, 28, 29) and the round check (26) answer
// as the memory block does on the pinned copy (a replay brings a block
// to the round its statement recorded by compacting that copy); the block
// lock (24) goes through the table's object manager by block number.
#include <atomic>
#include <cstdint>

#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/blocks/memory_block.h"

namespace trelun {

class CTableBlock;

// What the cached table file and the table's manager keep of a block
// besides its image: its place on the table's chains, the transaction that
// claimed it for its inserts, the stamps of its last change and of its
// last move between the chains, and its block lock held alone (mode 2
// mutex or 4 merge, and the holding transaction). The lock lives here, not
// in the cache copy, which may be read again from disk; the copy's header
// mirrors it while it is in the cache.
inline constexpr uint8_t kNotChained = 0;
inline constexpr uint8_t kOnFreeSpaceChain = 1;
inline constexpr uint8_t kOnFullChain = 2;
inline constexpr uint8_t kBlockUnclaimed = 0;
inline constexpr uint8_t kBlockClaimed = 2;
struct CachedBlockState {
  std::atomic<uint8_t> chain_mark{kNotChained};
  std::atomic<uint8_t> claim{kBlockUnclaimed};  // the file's claim lock
  std::atomic<int64_t> claim_owner{0};
  std::atomic<int64_t> newest_change{0};
  std::atomic<int64_t> relist_stamp{0};
  std::atomic<int32_t> use_count{0};
  std::atomic<uint8_t> lock_mode{0};
  std::atomic<int64_t> lock_owner{0};
};

// The node of a table's block chain that the object manager keeps.
struct TableBlockNode {
  TableBlockNode* next = nullptr;
  uint32_t block_number = 0;
  uint32_t previous_block_number = 0;  // the block before it on its chain
  void* map_entry = nullptr;
  CTableBlock* block = nullptr;
};

class CTableBlock : public CMemoryBlock, public CachedBlockDescriptor {
 public:
  CTableBlock(uint32_t block_number, int32_t block_size, uint8_t file_number, uint32_t object_id);

  void SetCacheBinding(void* binding, uint8_t byte, uint8_t* image) override;
  void GetCacheBinding(void** binding, uint8_t* byte) const override;
  int32_t GetBlockSize() const override { return block_size_; }
  uint32_t GetBlockNumber() const override { return block_number_; }
  uint8_t GetFileNumber() const override { return file_number_; }
  int64_t GetImageOffset(const uint8_t* base) const override;
  int32_t GetShareLockCount() const override { return share_locks_.load(std::memory_order_acquire); }
  bool IsBlockClass(uint8_t block_class) const override { return block_class_ == block_class; }

  // The binding to a copy in the buffer cache.
  void GetHolder(void** entry, uint8_t* hold_kind) const override;
  void SetHolder(void* entry, uint8_t hold_kind, uint8_t* data) override;
  uint8_t* DataAddress() const override { return data_.load(std::memory_order_acquire); }
  // A block a table took from the free blocks can reach the disk named
  // the table's in the file's Map while its own bytes there are still
  // those of the table that had it before (the Map and the block are
  // written on their own paths; a kill can fall between). A copy that is
  // a whole row block of another object is not this table's: it becomes
  // an empty row block of the table, so no row of another table is ever
  // read as one of this table's. The owner is written last, so a reader
  // that finds it finds the whole empty block.
  void AdoptLoadedCopy() override;
  // The cache copy while the block is bound to one, else the image the
  // block was given by SetCacheBinding.
  uint8_t* GetImage() const override;

  // The block lock through the table's object manager (slot 2), which
  // pins the block while it grants: 0, 27, 4, or the wait's code.
  // NeedCompact and CheckRound read and compact the pinned copy as the
  // memory block does its image.
  int32_t LockBlock(BlockContext& context, CBsonCellList* list, uint8_t mode, uint32_t wait_ms) override;
  // Releases the statement's mutex or merge lock (or one share lock).
  void ReleaseTableBlockLock(BlockContext& context, CBsonCellList* list, uint8_t mode);

  TableBlockNode& node() { return node_; }
  CachedBlockState& state() { return state_; }
  const CachedBlockState& state() const { return state_; }
  uint32_t object_id() const { return object_id_.load(std::memory_order_acquire); }
  void set_object_id(uint32_t id) { object_id_.store(id, std::memory_order_release); }
  // The share-lock counter: a grant adds one; a release takes one unless
  // it is 0. Both give the new count.
  int32_t AddShareLock() { return share_locks_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  int32_t DropShareLock();
  // Takes one share lock off when the count is still `expected`.
  bool TryDropShareLock(int32_t expected) {
    return expected > 0 && share_locks_.compare_exchange_strong(expected, expected - 1, std::memory_order_acq_rel);
  }
  void set_block_class(uint8_t block_class) { block_class_ = block_class; }
  uint8_t object_kind() const { return object_kind_; }
  void set_object_kind(uint8_t kind) { object_kind_ = kind; }

 private:
  uint32_t block_number_;
  int32_t block_size_;
  void* cache_binding_ = nullptr;
  TableBlockNode node_;
  CachedBlockState state_;
  std::atomic<uint32_t> object_id_;
  std::atomic<int32_t> share_locks_{0};
  uint8_t file_number_;
  uint8_t block_class_ = 0;
  uint8_t object_kind_ = 0;
  uint8_t cache_binding_byte_ = 0;
  std::atomic<void*> holder_entry_{nullptr};
  std::atomic<uint8_t*> data_{nullptr};
  std::atomic<uint8_t> hold_kind_{0};
};

}  // namespace trelun
