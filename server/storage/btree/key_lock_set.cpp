#include "server/storage/btree/key_lock_set.h"

#include "core/common/result_codes.h"
#include "server/storage/btree/table_btree_node.h"

namespace trelun {

int32_t KeyLockSet::LockLeafBlock(uint32_t block, uint8_t level) {
  if (requested_mode == kIndexExclusive || index_mode == kIndexExclusive) return kOk;
  if (level != kLeafLevel || leaf_mode == 0) return kOk;
  if (two_holders == 0) {
    if (first_.mode == leaf_mode && first_.block == block) return kOk;
    return Take(first_, block, leaf_mode);
  }
  if (HoldsBlock(block)) return kOk;
  return Take(second_, block, 1);
}

int32_t KeyLockSet::LockNextLeaf(uint32_t block) {
  if (two_holders != 0 || first_.mode == 0 || first_.block == block) return LockLeafBlock(block, kLeafLevel);
  if (requested_mode == kIndexExclusive || index_mode == kIndexExclusive || leaf_mode == 0) return kOk;
  return Take(second_, block, leaf_mode);
}

void KeyLockSet::MoveToNextLeaf() {
  if (second_.mode == 0 || two_holders != 0) return;
  Drop(first_);
  first_ = second_;
  second_ = BlockLockHolder{};
}

int32_t KeyLockSet::Take(BlockLockHolder& holder, uint32_t block, uint8_t mode) {
  Drop(holder);
  if (block_locks_ == nullptr) return kNullArgument;
  int32_t code = block_locks_->LockBlock(index_id_, block, mode, wait_ms);
  if (code != kOk) return code;
  holder.block = block;
  holder.mode = mode;
  return kOk;
}

void KeyLockSet::Drop(BlockLockHolder& holder) {
  if (holder.mode != 0 && block_locks_ != nullptr) block_locks_->UnlockBlock(index_id_, holder.block, holder.mode);
  holder.mode = 0;
  holder.block = 0;
}

void KeyLockSet::UnlockKeyLockHolders() {
  Drop(first_);
  Drop(second_);
}

}  // namespace trelun
