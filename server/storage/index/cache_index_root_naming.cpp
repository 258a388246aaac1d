// When a cached index file's header names a new root: only after the
// root's block was handed to the persistence service, so that a header
// on disk never names a root block the disk does not have.
#include <algorithm>
#include <mutex>
#include <vector>

#include "server/storage/index/cache_index_file.h"

namespace trelun {

void CCacheIndexFile::NameRoot(DirectorySlot* slot, uint32_t root) {
  bool named = false;
  WriteEntry([&] {
    if (root == 0) slot->entry->RootBlock = 0;  // an empty tree needs no block
    named = slot->entry->RootBlock == root;
  });
  // The live root goes first: a collection that meets the waiting root
  // below must find it still live, or it drops it as replaced.
  slot->root.store(root, std::memory_order_release);
  if (named) return;
  const std::lock_guard<std::mutex> hold(waiting_lock_);
  waiting_roots_.push_back(WaitingRoot{slot, root, false});
  roots_waiting_.store(true, std::memory_order_release);
}

void CCacheIndexFile::MoveWaitingRoots(const DirectorySlot* from, DirectorySlot* to) {
  const std::lock_guard<std::mutex> hold(waiting_lock_);
  for (WaitingRoot& waiting : waiting_roots_) {
    if (waiting.slot == from) waiting.slot = to;
  }
}

void CCacheIndexFile::NoteBlockHandedOver(uint32_t block) {
  if (!roots_waiting_.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> hold(waiting_lock_);
  for (WaitingRoot& waiting : waiting_roots_) {
    if (waiting.block == block) waiting.handed = true;
  }
}

bool CCacheIndexFile::NameHandedRoots() {
  if (!roots_waiting_.load(std::memory_order_acquire) || header_ == nullptr) return false;
  const std::lock_guard<std::mutex> hold(waiting_lock_);
  bool named = false;
  std::erase_if(waiting_roots_, [&named](const WaitingRoot& waiting) {
    // A root replaced since, or of a removed index, has nothing to name.
    if (waiting.slot->root.load(std::memory_order_acquire) != waiting.block || waiting.slot->entry->IndexId == 0) {
      return true;
    }
    if (!waiting.handed) return false;
    waiting.slot->entry->RootBlock = waiting.block;
    named = true;
    return true;
  });
  if (waiting_roots_.empty()) roots_waiting_.store(false, std::memory_order_release);
  if (named) header_->Changed = 1;
  return named;
}

}  // namespace trelun
