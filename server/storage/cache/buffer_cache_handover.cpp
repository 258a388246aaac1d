// The reads into cache copies (marking a copy loaded, keeping a copy whose
// read is still coming), and making the cache forget a block's copy.
#include <cstddef>

#include "core/locks/session_lock_guard.h"
#include "formats/row_block.h"
#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/forgotten_copy.h"
#include "server/system/timestamps/lock_queue.h"

namespace trelun {

// Counts the reads under way into a cached copy and frees a copy once nothing needs it.
// StartBlockRead and EndBlockRead bracket each read, while DropCacheBlock unbinds the descriptor
// and clears the entry's block number. Block number 0 with the file number still set marks a copy
// that is dropped but still pinned or being read; the end of the last read frees it if no pin is
// left. FIFO pieces take their own path under fifo_lock_, LRU entries work under their line lock,
// and other holders are ignored.
void CBufferCacheManage::StartBlockRead(void* holder, uint8_t hold_kind) {
  if (hold_kind == kHoldFifoPiece) {
    CSessionCriticalPtr guard(fifo_lock_, nullptr);
    fifo_.StartRead(fifo_.PieceOf(holder));
    return;
  }
  auto* entry = static_cast<CacheBlockEntry*>(holder);
  if (hold_kind != kHoldLruSlot || !InDirectory(entry)) return;
  CSessionCriticalPtr line(LineLock(entry), nullptr);
  const uint8_t reads = entry->reads_in_flight.load(std::memory_order_relaxed);
  if (reads != UINT8_MAX) entry->reads_in_flight.store(reads + 1, std::memory_order_relaxed);
}

void CBufferCacheManage::EndBlockRead(void* holder, uint8_t hold_kind, uint32_t block_number, uint8_t file_number,
                                      bool loaded) {
  if (hold_kind == kHoldFifoPiece) {
    CSessionCriticalPtr guard(fifo_lock_, nullptr);
    const bool freed = fifo_.EndRead(fifo_.PieceOf(holder), file_number, block_number, loaded);
    // Unlocked before the wake, so that a woken waiter does not run into this lock.
    guard.Unlock();
    if (freed && settings_.queues != nullptr) settings_.queues->WakeQueue(kCacheFifoQueue, 0);
    return;
  }
  auto* entry = static_cast<CacheBlockEntry*>(holder);
  if (hold_kind != kHoldLruSlot || !InDirectory(entry)) return;
  bool freed = false;
  {
    CSessionCriticalPtr line(LineLock(entry), nullptr);
    // The copy may have been dropped during the read; its block number is then 0, Holds fails and
    // the late data is not marked as loaded.
    if (loaded && entry->Holds(file_number, block_number)) entry->SetLoadState(kCopyLoaded);
    uint8_t reads = entry->reads_in_flight.load(std::memory_order_relaxed);
    if (reads != 0) entry->reads_in_flight.store(--reads, std::memory_order_relaxed);
    // Dropped or handed over while the read was coming, and no longer
    // pinned: the copy was kept for the read alone.
    if (reads == 0 && entry->file_number.load(std::memory_order_relaxed) == file_number &&
        entry->block_number.load(std::memory_order_relaxed) == 0 && entry->pins.load(std::memory_order_relaxed) == 0) {
      ForgetCachedCopy(ImageOf(entry));
      entry->SetLoadState(kCopyFree);
      entry->file_number.store(0, std::memory_order_release);
      freed = true;
    }
  }
  // The line lock has ended with the block above, so the entry is returned and the waiters are
  // woken without it.
  if (!freed) return;
  ReturnFreedEntry(nullptr, entry);
  if (settings_.queues != nullptr) settings_.queues->WakeQueue(kCacheLruQueue, 0);
}

void CBufferCacheManage::DropCacheBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                        uint8_t file_number, uint32_t block_number) {
  if (descriptor == nullptr) return;
  CoreSessionContext* core = CoreOf(session);
  void* bound = nullptr;
  uint8_t hold = 0;
  descriptor->GetHolder(&bound, &hold);
  if (bound != nullptr && hold == kHoldFifoPiece) {
    DropFifoBlock(session, descriptor, bound, file_number, block_number);
    return;
  }
  auto* entry = static_cast<CacheBlockEntry*>(bound);
  if (entry == nullptr || hold != kHoldLruSlot) return;
  // An entry outside the directory is never dereferenced: the descriptor is asked again under the
  // allocation lock, and the drop ends if the answer is still outside.
  if (!InDirectory(entry)) {
    CSessionCriticalPtr allocation(allocation_lock_, core);
    descriptor->GetHolder(&bound, &hold);
    entry = static_cast<CacheBlockEntry*>(bound);
    if (!InDirectory(entry)) return;
  }
  // This test runs without the line lock and only filters; it is repeated under the lock because
  // the entry can change hands in between. Block 0 is excluded since it means the entry holds no
  // block.
  if (entry->Holds(file_number, block_number) && block_number != 0) {
    const uint8_t* image = ImageOf(entry);
    if (std::atomic_ref<uint8_t>(const_cast<uint8_t&>(image[offsetof(BlockHeader, FlushQueued)]))
                .load(std::memory_order_relaxed) != 0 &&
        flush_half() != nullptr) {
      const uint8_t kind = entry->kind.load(std::memory_order_relaxed) == CacheBlockKind::kTableData
                               ? kCachedTableFileKind
                               : kCachedIndexFileKind;
      flush_half()->CancelBlockFlush(kind, file_number, block_number,
                                     static_cast<int64_t>(entry->index) * formats::kCacheBlockSize);
    }
    CSessionCriticalPtr line(LineLock(entry), core);
    if (entry->Holds(file_number, block_number)) {
      void* current = nullptr;
      uint8_t current_hold = 0;
      descriptor->GetHolder(&current, &current_hold);
      // The descriptor may be bound to another copy by now, and that binding must stay.
      if (current == entry) descriptor->SetHolder(nullptr, kHoldNothing, nullptr);
      // A pinned copy is released while pinned: its last unpin frees it,
      // and no pin can be taken on it for this block meanwhile. A copy a
      // read is still coming into waits for the read's end.
      entry->block_number.store(0, std::memory_order_release);
      // If a pin or a read remains, the file number is kept, because EndBlockRead compares it to
      // recognise the dropped copy.
      if (entry->pins.load(std::memory_order_relaxed) == 0 &&
          entry->reads_in_flight.load(std::memory_order_relaxed) == 0) {
        ForgetCachedCopy(ImageOf(entry));
        entry->SetLoadState(kCopyFree);
        entry->file_number.store(0, std::memory_order_release);
      }
    }
  }
  {
    CSessionCriticalPtr list(list_lock_, core);
    const CacheListState state = entry->list_state.load(std::memory_order_relaxed);
    bool unlinked = false;
    // UnlinkEntry refuses trunk entries, so they are taken out here; the trunk list has neither a
    // tail nor a count to correct.
    if (state == CacheListState::kTrunk) {
      UnlinkFrom(trunk_head_, nullptr, entry);
      unlinked = true;
    } else if (state != CacheListState::kSystem) {
      unlinked = UnlinkEntry(entry);
    }
    // An entry that was in no list is not appended, which keeps cold_count_ in step with the
    // links.
    if (unlinked) {
      entry->list_state.store(CacheListState::kCold, std::memory_order_relaxed);
      AppendTail(cold_head_, cold_tail_, entry);
      cold_count_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (settings_.queues != nullptr) settings_.queues->WakeQueue(kCacheLruQueue, 0);
}

}  // namespace trelun
