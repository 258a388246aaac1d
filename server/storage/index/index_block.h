#pragma once
// CIndexBlock: the descriptor of one block of a cached index file. The
// file makes one per block with a Map entry and keeps it for its life; the
// buffer cache binds it to the copy that holds the block. It also carries
// the block lock, whose state lives in the block head so that it is shared
// with the block: shared holders are counted here, the state and the stamp
// change under one of four lock pairs chosen by the block number.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/btree/index_block_head.h"

namespace trelun {

class IIndexLockStamps;
class TransactionClock;
struct SessionTransaction;

// The four lock pairs the block locks of one file are spread over.
struct IndexBlockLockPairs {
  LockPair pairs[4];
  LockPair& Of(uint32_t block_number) { return pairs[block_number & 3]; }
};

// A shared lock older than this (100 ns units, 120 s) no longer holds an
// exclusive request off.
inline constexpr int64_t kStaleSharedLockTicks = 1'200'000'000;

// What a block lock asks of the server: the time, whether a holder's
// transaction is still running, and the cluster node state.
struct BlockLockServices {
  TransactionClock* clock = nullptr;
  IIndexLockStamps* stamps = nullptr;  // null: every holder counts as running
};

class CIndexBlock final : public CachedBlockDescriptor {
 public:
  CIndexBlock(uint32_t block_number, int32_t block_size, uint8_t file_number)
      : block_number_(block_number), block_size_(block_size), file_number_(file_number) {}

  void GetHolder(void** entry, uint8_t* hold_kind) const override;
  void SetHolder(void* entry, uint8_t hold_kind, uint8_t* data) override;
  uint8_t* DataAddress() const override { return data_.load(std::memory_order_acquire); }
  uint32_t GetBlockNumber() const override { return block_number_; }
  uint8_t GetFileNumber() const override { return file_number_; }
  int32_t GetBlockSize() const override { return block_size_; }

  // The bound copy carries "QKDB" and this block's number and file number.
  bool IsValid() const;
  // One attempt at the block lock (mode 1 shared, 2 exclusive): true when
  // granted. Never waits beyond the lock pair.
  bool TryLock(const BlockLockServices& services, IndexBlockLockPairs& pairs, SessionTransaction* session,
               int64_t stamp, uint8_t mode);
  void Unlock(IndexBlockLockPairs& pairs, int64_t stamp, uint8_t mode);
  int32_t shared_holders() const { return shared_holders_.load(std::memory_order_acquire); }

 private:
  bool Grant(IndexBlockHead* head, uint8_t mode, int64_t stamp, int64_t now);
  bool HeadMatches(const IndexBlockHead* head) const;

  std::atomic<uint8_t*> data_{nullptr};
  std::atomic<void*> holder_entry_{nullptr};
  std::atomic<uint8_t> hold_kind_{0};
  std::atomic<int32_t> shared_holders_{0};
  uint32_t block_number_;
  int32_t block_size_;
  uint8_t file_number_;
};

}  // namespace trelun
