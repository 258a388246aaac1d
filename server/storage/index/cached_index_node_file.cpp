#include "server/storage/index/cached_index_node_file.h"

#include <chrono>

#include "platform/clock.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {

int32_t CachedIndexNodeFile::PinNode(uint32_t block, uint8_t load_mode, NodeGuard& guard) {
  uint8_t* data = file_.ConvertBlockNotoAddr(context_, &guard.cache, block, load_mode);
  if (data == nullptr) {
    (void)guard.cache.Release(context_.session);  // always 0
    return kBtreeNodeNumberInvalid;
  }
  guard.data = data;
  guard.block = block;
  return kOk;
}

void CachedIndexNodeFile::UnpinNode(NodeGuard& guard) { (void)guard.cache.Release(context_.session); }

int32_t CachedIndexNodeFile::AllocBlock(uint32_t index_id, uint8_t level, uint32_t* block) {
  // The fresh block is pinned only while it is made; the tree pins it
  // again by number. Changed, it stays in the cache until it is saved.
  CacheBlockGuard guard(file_.cache());
  uint64_t number = 0;
  const uint8_t mode = level == kLeafLevel ? kAllocLeaf : level;
  const int32_t rc = file_.AllocBlock(context_, &guard, index_id, block, &number, kIndexBlockSize, mode);
  (void)guard.Release(context_.session);  // always 0
  return rc;
}

int32_t CachedIndexNodeFile::FreeBlock(uint32_t /*index_id*/, uint32_t block) {
  return file_.FreeBlock(context_, block, 0);
}

uint32_t CachedIndexNodeFile::GetRootBlock(uint32_t index_id) {
  uint32_t root = 0;
  (void)file_.GetRootBlock(&root, index_id);  // an absent index has no root
  return root;
}

int32_t CachedIndexNodeFile::SetRootBlock(uint32_t index_id, uint32_t block) {
  return file_.SetRootBlock(context_, index_id, block);
}

int32_t CachedIndexNodeFile::DropRootBlock(uint32_t index_id) { return file_.DropRootBlock(context_, index_id); }

void CachedIndexNodeFile::AddModifiedBlock(uint8_t /*file_number*/, uint32_t block) {
  // Without a change list the block is saved with the next list that
  // holds it; the tree has nothing to do about it.
  (void)file_.AddModifiedBlock(context_, block);
}

int32_t CachedIndexBlockLocks::LockBlock(uint32_t /*index_id*/, uint32_t block, uint8_t mode, uint32_t wait_ms) {
  CIndexBlock* object = file_.GetBlockObject(block);
  if (object == nullptr) return kBtreeNodeNumberInvalid;
  CBufferCacheManage* cache = file_.cache();
  ISessionHooks* sessions = cache != nullptr ? cache->settings().sessions : nullptr;
  // The lock lives in the block head: the block stays pinned while it is
  // tried.
  CacheBlockGuard guard(cache);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (file_.ConvertBlockNotoAddr(context_, &guard, block, kLoadModeBySize) == nullptr) {
      (void)guard.Release(context_.session);  // always 0
      return kPinCachedBlockFailed;
    }
    if (object->TryLock(file_.lock_services(), file_.block_lock_pairs(), context_.session, context_.stamp, mode)) {
      break;
    }
    (void)guard.Release(context_.session);  // always 0
    if (cache != nullptr && cache->Stopping()) return kSystemShutDown;
    if (sessions != nullptr && context_.session != nullptr) {
      if (const int32_t rc = sessions->CheckSessionState(context_.session); rc != kOk) return rc;
    }
    if (std::chrono::steady_clock::now() >= deadline) return kLockWaitTimeout;
    platform::SleepMs(1);
  }
  (void)guard.Release(context_.session);  // always 0
  return kOk;
}

void CachedIndexBlockLocks::UnlockBlock(uint32_t /*index_id*/, uint32_t block, uint8_t mode) {
  if (CIndexBlock* object = file_.GetBlockObject(block)) {
    object->Unlock(file_.block_lock_pairs(), context_.stamp, mode);
  }
}

}  // namespace trelun
