// The index directory of a cached index file: one entry per index (id,
// root block, meta block, key column types) in the header and its
// extension headers, and the lookups and changes every index operation
// starts with.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/log/trace.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cache_index_file.h"

namespace trelun {
namespace {

// AddIndexEntry refuses larger counts before it copies the types into an entry's KeyTypes.
constexpr int32_t kMaxKeyColumnTypes = 9;

bool SameTypes(const formats::IndexObjectEntry* entry, uint8_t count, const uint8_t* types) {
  return entry->KeyColumnCount == count && std::memcmp(entry->KeyTypes, types, count) == 0;
}

}  // namespace

// The entry's IndexId and RootBlock must be set before the call, as the map key and the slot's
// root are taken from them. The map holds a bare pointer while slots_ owns the slot; if the insert
// fails, the slot is freed on return.
int32_t CCacheIndexFile::MapEntry(formats::IndexObjectEntry* entry) {
  auto slot = std::unique_ptr<DirectorySlot>(new (std::nothrow) DirectorySlot);
  if (!slot) return kOutOfMemory;
  slot->entry = entry;
  slot->root.store(entry->RootBlock, std::memory_order_release);
  if (directory_.Insert(static_cast<int32_t>(entry->IndexId), slot.get()) != kOk) return kOutOfMemory;
  slots_.push_back(std::move(slot));
  return kOk;
}

// Takes no lock: the acquire load pairs with the release stores of the methods that change the
// root. kOk with root 0 means the index has an entry but no tree, while kIndexIdInvalid means it
// has no entry.
int32_t CCacheIndexFile::GetRootBlock(uint32_t* root, uint32_t index_id) {
  const DirectorySlot* slot = Slot(index_id);
  *root = slot == nullptr ? 0 : slot->root.load(std::memory_order_acquire);
  return slot == nullptr ? kIndexIdInvalid : kOk;
}

int32_t CCacheIndexFile::GetMetaBlock(uint32_t index_id, uint32_t* meta) {
  const DirectorySlot* slot = Slot(index_id);
  *meta = slot == nullptr ? 0 : slot->entry->MetaBlock;
  return slot == nullptr ? kIndexIdInvalid : kOk;
}

// The types are not copied: the pointer leads into the directory entry and follows later changes
// to it.
int32_t CCacheIndexFile::GetKeyColumnTypes(uint32_t index_id, uint8_t* count, const uint8_t** types) {
  const DirectorySlot* slot = Slot(index_id);
  *count = slot == nullptr ? 0 : slot->entry->KeyColumnCount;
  *types = slot == nullptr ? nullptr : slot->entry->KeyTypes;
  return slot == nullptr ? kIndexIdInvalid : kOk;
}

// Changes only the link to the root; the block it named before is not freed.
int32_t CCacheIndexFile::SetRootBlock(const IndexFileContext& context, uint32_t index_id, uint32_t root) {
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    DirectorySlot* slot = Slot(index_id);
    if (slot == nullptr) return kIndexIdInvalid;
    // WriteEntry takes the file lock inside the directory lock, which is the file's lock order.
    // The stored entry is written before the slot's root is published to lock-free readers.
    WriteEntry([&] { slot->entry->RootBlock = root; });
    slot->root.store(root, std::memory_order_release);
  }
  MarkHeaderChanged(context.stamp, true);
  return kOk;
}

int32_t CCacheIndexFile::SetIndexBlocks(const IndexFileContext& context, uint32_t index_id, uint32_t root,
                                        uint32_t meta) {
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    DirectorySlot* slot = Slot(index_id);
    if (slot == nullptr) return kIndexIdInvalid;
    // Both fields change under one hold of the file lock, so a header collection cannot copy the
    // new root with the old meta block.
    WriteEntry([&] {
      slot->entry->RootBlock = root;
      slot->entry->MetaBlock = meta;
    });
    slot->root.store(root, std::memory_order_release);
  }
  MarkHeaderChanged(context.stamp, true);
  return kOk;
}

int32_t CCacheIndexFile::ClearIndexBlocks(const IndexFileContext& context, uint32_t index_id) {
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    DirectorySlot* slot = Slot(index_id);
    // An index without an entry has nothing to clear and counts as success, unlike in
    // SetRootBlock. The blocks themselves are not freed here.
    if (slot == nullptr) return kOk;
    WriteEntry([&] {
      slot->entry->RootBlock = 0;
      slot->entry->MetaBlock = 0;
    });
    slot->root.store(0, std::memory_order_release);
  }
  MarkHeaderChanged(context.stamp, true);
  return kOk;
}

// Frees the root block alone; the entry and its MetaBlock stay. The root is cleared in the entry
// and the slot first, so a lookup that starts after that no longer finds the block being freed.
int32_t CCacheIndexFile::DropRootBlock(const IndexFileContext& context, uint32_t index_id) {
  uint32_t old_root = 0;
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    DirectorySlot* slot = Slot(index_id);
    if (slot == nullptr) return kIndexIdInvalid;
    // Remembered before it is cleared, because FreeBlock runs after the directory lock is
    // released.
    old_root = slot->root.load(std::memory_order_acquire);
    WriteEntry([&] { slot->entry->RootBlock = 0; });
    slot->root.store(0, std::memory_order_release);
  }
  if (old_root != 0) (void)FreeBlock(context, old_root, 0);  // always 0
  MarkHeaderChanged(context.stamp, true);
  return kOk;
}

// Removes only the directory entry and frees no blocks, so those must be dropped or handed over
// beforehand.
int32_t CCacheIndexFile::RemoveIndexEntry(const IndexFileContext& context, uint32_t index_id) {
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    DirectorySlot* slot = Slot(index_id);
    if (slot == nullptr) return kIndexIdInvalid;
    (void)directory_.Remove(static_cast<int32_t>(index_id));  // the slot itself stays for readers
    // Zeroing sets IndexId to 0, the mark by which AddIndexEntry finds a free place. The count
    // falls under the same file lock, so a collected header agrees with its entries.
    WriteEntry([&] {
      std::memset(static_cast<void*>(slot->entry), 0, sizeof(formats::IndexObjectEntry));
      header_->ObjectCount -= 1;
    });
    // A reader that still holds the removed slot now finds an empty tree.
    slot->root.store(0, std::memory_order_release);
  }
  // Saved like every other directory change, so a dropped index stays
  // dropped after a crash.
  MarkHeaderChanged(context.stamp, true);
  return kOk;
}

// An index that already has an entry with the same key types keeps it and only loses its blocks.
// With other types the old entry is removed and the index is placed anew, like one never seen.
int32_t CCacheIndexFile::AddIndexEntry(const IndexFileContext& context, uint32_t index_id, uint8_t count,
                                       const uint8_t* types) {
  // Id 0 marks a free entry, and directory_ is keyed by int32_t, hence the upper limit.
  if (index_id == 0 || index_id > 0x7FFFFFFF || count > kMaxKeyColumnTypes || (count > 0 && types == nullptr)) {
    return kBadArgument;
  }
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
  if (const DirectorySlot* slot = Slot(index_id)) {
    // The slot and the stored entry must name the same index before anything is dropped on the
    // slot's word.
    if (slot->entry->IndexId != index_id) return kIndexRootDataIncorrect;
    if (SameTypes(slot->entry, count, types)) return DropIndexBlocks(context, index_id, false);
    if (const int32_t rc = DropIndexBlocks(context, index_id, true); rc != kOk) return rc;
  }
  // A full directory is grown by kDirectoryGrowth places: with a maximum of 681, 1362 are asked
  // for. The search below reads the maximum from the header again.
  if (header_->ObjectCount >= header_->MaxObjectCount) {
    if (services_.space == nullptr || services_.cache == nullptr) return kTooManyObjects;
    const CachedFileAccess access{services_.cache->region(), reinterpret_cast<std::byte*>(header_), file_number_,
                                  &file_lock_};
    if (::trelun::SetFileMaxObjectNum(access, *services_.space, header_->MaxObjectCount + kDirectoryGrowth) != kOk) {
      return kTooManyObjects;
    }
  }
  for (int32_t i = 0; i < header_->MaxObjectCount; ++i) {
    formats::IndexObjectEntry* entry = nullptr;
    if (const int32_t rc = LocateEntry(i, &entry); rc != kOk) return rc;
    // The first free place wins: with stored ids 7, 0, 9 the new index goes to place 1.
    if (entry->IndexId != 0) continue;
    // The whole entry is zeroed first, so the index starts with root and meta block 0.
    WriteEntry([&] {
      std::memset(static_cast<void*>(entry), 0, sizeof *entry);
      entry->IndexId = index_id;
      entry->KeyColumnCount = count;
      if (count > 0) std::memcpy(entry->KeyTypes, types, count);
    });
    // If mapping fails, the id is taken back and the place is free again. ObjectCount is raised
    // only after mapping succeeds, so this path need not correct it.
    if (const int32_t rc = MapEntry(entry); rc != kOk) {
      WriteEntry([&] { entry->IndexId = 0; });
      return rc;
    }
    WriteEntry([&] { header_->ObjectCount += 1; });
    highest_directory_index_ = std::max(highest_directory_index_, static_cast<uint32_t>(i));
    lock.Unlock();
    MarkHeaderChanged(context.stamp, true);
    return kOk;
  }
  // Reached when the count promised room but no entry had id 0.
  return kTooManyObjects;
}

// Moves the tree without copying a block: the Map entries get a new owner and the directory entry
// takes the root and meta block. Both indexes need an entry, and they must differ, since from_id's
// entry is removed at the end.
int32_t CCacheIndexFile::TakeOverIndexTree(const IndexFileContext& context, uint32_t index_id, uint32_t from_id) {
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    DirectorySlot* slot = Slot(index_id);
    DirectorySlot* from = Slot(from_id);
    if (slot == nullptr || from == nullptr || slot == from) return kIndexIdInvalid;
    const uint32_t old_root = slot->root.load(std::memory_order_acquire);
    const uint32_t old_meta = slot->entry->MetaBlock;
    if (old_root != 0 || old_meta != 0) {
      // The replaced tree goes first; its blocks belong to index_id.
      lock.Unlock();
      if (const int32_t rc = DropIndexBlocks(context, index_id, false); rc != kOk) return rc;
      lock.Relock(directory_lock_, CoreOf(context.session));
      // The directory lock was released for the drop, so both slots are looked up again; either
      // index may have been removed meanwhile.
      slot = Slot(index_id);
      from = Slot(from_id);
      if (slot == nullptr || from == nullptr) return kIndexIdInvalid;
    }
    const uint32_t root = from->root.load(std::memory_order_acquire);
    const uint32_t meta = from->entry->MetaBlock;
    // The blocks change owner in their Map entries.
    {
      // One hold of the file lock covers the owners and both directory entries, so a collection
      // under it cannot see the move half done. The entries are written directly because
      // WriteEntry would take this same lock.
      CSessionCriticalPtr file(file_lock_, CoreOf(context.session));
      for (uint32_t b = 1; b < BlockNumberEnd(); ++b) {
        formats::FileMapBlock* map = nullptr;
        formats::MapEntry* entry = MapEntryOf(b, &map);
        // With from_id 12 and index_id 7, blocks owned by 12 become 7's; blocks of other indexes
        // and free ones are passed over.
        if (entry == nullptr || entry->OwnerTableId != from_id) continue;
        entry->OwnerTableId = index_id;
        // The stamp is only ever raised: a Map block at 40 stays at 40 for a context stamp of 35.
        map->Stamp = std::max(int64_t{map->Stamp}, context.stamp);
        map->Changed = 1;
      }
      slot->entry->RootBlock = root;
      slot->entry->MetaBlock = meta;
      from->entry->RootBlock = 0;
      from->entry->MetaBlock = 0;
    }
    slot->root.store(root, std::memory_order_release);
    from->root.store(0, std::memory_order_release);
  }
  // Called after the scope ends because it takes the directory lock itself. It also marks the
  // header changed, which covers the entry writes above.
  return RemoveIndexEntry(context, from_id);
}

void CCacheIndexFile::BindIndexInfo(IndexInfo* index) {
  index->m_pIndexFile = this;
  index->m_nFileType = kCachedIndexFileKind;
  const DirectorySlot* slot = Slot(static_cast<uint32_t>(index->m_nIndexID));
  // The descriptor gets the entry's own address, or null when the file has no entry for the index.
  index->m_pDirectoryEntry = slot == nullptr ? nullptr : slot->entry;
}

// Works in three passes: drop the entries the dictionary does not name, bind the remaining ones,
// then count blocks from the Map. Without descriptors or a header it changes nothing and returns
// 0.
int32_t CCacheIndexFile::ReconcileDirectory(const IndexFileContext& context) {
  if (services_.descriptors == nullptr || header_ == nullptr) return 0;
  IIndexDescriptors& descriptors = *services_.descriptors;
  // Runs before the ids are collected, so entries it removes are not in the list.
  const int32_t removed = RemoveUnnamedEntries(
      context, [&descriptors](uint32_t id) { return descriptors.FindIndex(static_cast<int32_t>(id)) != nullptr; });
  std::vector<uint32_t> ids;
  {
    // The ids are copied under the lock, and the descriptor lookups and binding then run without
    // it.
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    directory_.VisitEntries([&ids](int32_t id, void*) { ids.push_back(static_cast<uint32_t>(id)); });
  }
  for (uint32_t id : ids) {
    if (IndexInfo* index = descriptors.FindIndex(static_cast<int32_t>(id))) {
      BindIndexInfo(index);
      // Figures are reset before the Map walk adds to them, so a repeated call does not count
      // blocks twice.
      ResetBlockCount(id);
    }
  }
  CSessionCriticalPtr lock(file_lock_, CoreOf(context.session));
  const uint32_t end = BlockNumberEnd();
  for (uint32_t b = 1; b < end; ++b) {
    const formats::MapEntry* entry = MapEntryOf(b, nullptr);
    // Skips entries that do not carry their own block number, have no owner, or have no block
    // object. If blocks 1 and 3 belong to index 7 at 16384 bytes each and block 2 is free, index 7
    // gets 2 blocks and 32768 bytes.
    if (entry == nullptr || entry->BlockNumber != b || entry->OwnerTableId == 0 || GetBlockObject(b) == nullptr) {
      continue;
    }
    CountBlock(entry->OwnerTableId, 1, entry->Size);
  }
  return removed;
}

int32_t CCacheIndexFile::HasObject(int32_t index_id) {
  // IsReady is asked first, so a directory that is not ready is never searched and answers
  // kNullArgument, as for an unknown id.
  return directory_.IsReady() && Slot(static_cast<uint32_t>(index_id)) != nullptr ? kOk : kNullArgument;
}

}  // namespace trelun
