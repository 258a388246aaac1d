#pragma once
// The lock state of one key operation, made by the index file: the mode in
// which it holds the index lock and the leaf-block locks the tree takes
// while the index is held shared. Leaves are locked block by block only
// then; the exclusive index lock covers every node.
#include <cstdint>

#include "server/storage/transaction/index_block_locks.h"

namespace trelun {

// The bound of every lock wait of a key operation.
inline constexpr uint32_t kKeyLockWaitMs = 180000;

struct BlockLockHolder {
  uint32_t block = 0;
  uint8_t mode = 0;  // 0: holds nothing
};

class KeyLockSet {
 public:
  KeyLockSet(IIndexBlockLocks* locks, uint32_t index_id, uint8_t index_mode)
      : index_mode(index_mode), requested_mode(index_mode), block_locks_(locks), index_id_(index_id) {}
  ~KeyLockSet() { UnlockKeyLockHolders(); }
  KeyLockSet(const KeyLockSet&) = delete;
  KeyLockSet& operator=(const KeyLockSet&) = delete;

  // Locks a node for the operation: 0 at once for the exclusive index lock
  // and for inner nodes, else the leaf's block lock in the set's leaf-lock
  // mode (an earlier leaf lock of the holder is released first).
  [[nodiscard]] int32_t LockLeafBlock(uint32_t block, uint8_t level);
  // A scan's step to the neighbour leaf: locks `block` as LockLeafBlock
  // would while the leaf held so far stays locked, so that the two can be
  // compared; MoveToNextLeaf then lets the earlier leaf go. Nobody holds a
  // leaf exclusively while waiting for another, so holding two shared
  // cannot deadlock.
  [[nodiscard]] int32_t LockNextLeaf(uint32_t block);
  void MoveToNextLeaf();
  // Releases both block holders.
  void UnlockKeyLockHolders();
  // Releases the second holder (the leaves a walk passed), keeping the
  // first leaf's lock.
  void UnlockSecondHolder() { Drop(second_); }
  bool HoldsBlock(uint32_t block) const {
    return (first_.mode != 0 && first_.block == block) || (second_.mode != 0 && second_.block == block);
  }

  IIndexBlockLocks* block_locks() const { return block_locks_; }
  uint32_t index_id() const { return index_id_; }

  uint8_t index_mode;          // the mode the index lock is held in
  uint8_t requested_mode;      // the mode the next attempt asks for
  uint8_t leaf_mode = 0;       // 0 none, 1 shared, 2 exclusive
  uint8_t split_pending_seen = 0;
  uint8_t attempts = 0;
  uint8_t two_holders = 0;
  uint32_t wait_ms = kKeyLockWaitMs;

 private:
  [[nodiscard]] int32_t Take(BlockLockHolder& holder, uint32_t block, uint8_t mode);
  void Drop(BlockLockHolder& holder);

  IIndexBlockLocks* block_locks_;
  uint32_t index_id_;
  BlockLockHolder first_;
  BlockLockHolder second_;
};

}  // namespace trelun
