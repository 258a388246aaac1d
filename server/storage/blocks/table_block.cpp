#include "server/storage/blocks/table_block.h"

#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/row_block_access.h"
#include "server/storage/blocks/block_context.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/sessions/row_lock_wait.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

CTableBlock::CTableBlock(uint32_t block_number, int32_t block_size, uint8_t file_number, uint32_t object_id)
    : block_number_(block_number), block_size_(block_size), object_id_(object_id), file_number_(file_number) {
  node_.block_number = block_number;
  node_.block = this;
  // Whatever image the block is bound to (the cache copy, or the one
  // SetCacheBinding gives) is a whole block: its checks were made when it
  // was bound.
  extent_ = static_cast<size_t>(block_size);
}

void CTableBlock::SetCacheBinding(void* binding, uint8_t byte, uint8_t* image) {
  cache_binding_ = binding;
  cache_binding_byte_ = byte;
  image_.store(image, std::memory_order_release);
}

void CTableBlock::GetCacheBinding(void** binding, uint8_t* byte) const {
  *binding = cache_binding_;
  *byte = cache_binding_byte_;
}

int64_t CTableBlock::GetImageOffset(const uint8_t* base) const {
  const uint8_t* image = image_.load(std::memory_order_acquire);
  return image == nullptr ? 0 : image - base;
}

void CTableBlock::GetHolder(void** entry, uint8_t* hold_kind) const {
  *entry = holder_entry_.load(std::memory_order_acquire);
  *hold_kind = hold_kind_.load(std::memory_order_acquire);
}

void CTableBlock::SetHolder(void* entry, uint8_t hold_kind, uint8_t* data) {
  // The image first: a reader that sees the new entry sees its image.
  data_.store(data, std::memory_order_release);
  hold_kind_.store(hold_kind, std::memory_order_release);
  holder_entry_.store(entry, std::memory_order_release);
}

uint8_t* CTableBlock::GetImage() const {
  uint8_t* data = data_.load(std::memory_order_acquire);
  return data != nullptr ? data : image_.load(std::memory_order_acquire);
}

int32_t CTableBlock::LockBlock(BlockContext& context, CBsonCellList* list, uint8_t mode, uint32_t wait_ms) {
  if (context.manager == nullptr || context.waits == nullptr || context.exec() == nullptr) return kNullArgument;
  const RowLockTarget target{context.manager, list, static_cast<int32_t>(object_id()), mode, wait_ms};
  return LockCacheRow(*context.exec(), target, block_number_, *context.waits);
}

void CTableBlock::ReleaseTableBlockLock(BlockContext& context, CBsonCellList* list, uint8_t mode) {
  if (context.manager == nullptr) return;
  context.manager->UnlockBlock(context.exec(), list, block_number_, mode,
                               context.waits != nullptr ? context.waits->queues : nullptr);
}

int32_t CTableBlock::DropShareLock() {
  int32_t count = share_locks_.load(std::memory_order_acquire);
  while (count > 0 && !share_locks_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
  }
  return count > 0 ? count - 1 : 0;
}

namespace {

std::atomic_ref<uint32_t> ImageOwner(uint8_t* image) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(image + offsetof(BlockHeader, ObjectId)));
}

// Renewals are rare (after a kill only); one lock serves every block.
std::mutex renew_lock;

}  // namespace

void CTableBlock::AdoptLoadedCopy() {
  uint8_t* image = DataAddress();
  const uint32_t owner = object_id();
  if (image == nullptr || owner == 0 || ImageOwner(image).load(std::memory_order_acquire) == owner) return;
  const std::lock_guard<std::mutex> hold(renew_lock);
  const uint32_t found = ImageOwner(image).load(std::memory_order_acquire);
  // Only a whole row block of another object: anything else is left for
  // the readers' own checks to refuse.
  const auto size = static_cast<size_t>(GetBlockSize());
  if (found == owner || found == 0 || !RowBlockIsSound(image, size) ||
      LAYOUT_LOAD(image, BlockHeader, HeaderSize) != kRowBlockHeaderSize) {
    return;
  }
  const int64_t stamp = LAYOUT_LOAD(image, BlockHeader, ChangeStamp);
  InitBlockHeader(image, GetBlockNumber(), GetBlockSize(), file_number_, stamp);
  LAYOUT_STORE(image, BlockHeader, Dirty, uint8_t{0});  // as it was read: nothing to write
  InitRowBlock(image, 0);
  ImageOwner(image).store(owner, std::memory_order_release);
  Trace("AdoptLoadedCopy", kLogBlockFileHeldBytesObjectDisk, GetBlockNumber(), int{file_number_}, found, owner);
}

}  // namespace trelun
