#include "server/storage/index/cached_index_node_file.h"

#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"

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

void CachedIndexNodeFile::AddModifiedBlock(uint8_t /*file_number*/, uint32_t block) {
  // Without a change list the block is saved with the next list that
  // holds it; the tree has nothing to do about it.
  (void)file_.AddModifiedBlock(context_, block);
}

void CachedIndexNodeFile::ReadAhead(uint32_t block, uint8_t load_mode) {
  CacheBlockGuard guard(file_.cache());
  file_.AheadLockBlock(context_, &guard, block, load_mode);
  (void)guard.Release(context_.session);  // always 0
}

}  // namespace trelun
