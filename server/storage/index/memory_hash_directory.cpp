// The index directory of a memory hash index file: creating, listing and
// removing indexes, and dropping or emptying their blocks.
#include <cstring>

#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

// Compares the counter with the capacity and does not search the slots, so object_count must
// change with each entry added or removed. The caller holds directory_lock_.
bool CMemoryHashFile::HasFreeEntry() const {
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  return LAYOUT_LOAD(header_, MemoryFileHeader, object_count) < capacity;
}

// Gives the index a fresh, empty table block. An index already listed keeps its directory entry
// and loses its old blocks; otherwise an entry is added.
int32_t CMemoryHashFile::CreateHashIndex(const IndexFileContext& context, uint32_t index_id, int32_t node_size,
                                         uint32_t* block) {
  *block = 0;
  if (header_ == nullptr) return kNullArgument;
  // The upper bound leaves space for at least one node behind the head of a node block. Id 0 is
  // refused because it marks a free directory slot.
  if (index_id == 0 || node_size < kHashIntNodeSize || node_size > kHashUnit - kHashNodeBlockHeadSize) {
    return kHashIndexTypeInvalid;
  }
  if (EntryOf(index_id) != nullptr) {
    // Listed already: emptied first (the caller holds the index lock).
    if (int32_t rc = FreeIndexBlocks(context, index_id); rc != kOk) return rc;
    // The old table block has just been freed, so the entry must stop naming it before a new one
    // is allocated.
    if (int32_t rc = ClearHashIndexRoot(context, index_id); rc != kOk) return rc;
  } else {
    // A full directory is found before a block is taken.
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    if (!HasFreeEntry()) return kTooManyObjects;
  }
  uint32_t made = 0;
  if (int32_t rc = AllocHashBlock(context, &made, index_id, kHashUnit); rc != kOk) return rc;
  // The table head is written before SetRootBlock publishes the number, so the directory never
  // names a block without one.
  WriteTableHead(base_ + BlockOffset(made), node_size);
  if (int32_t rc = AddIndexEntry(context, index_id, 0, nullptr); rc != kOk) {
    (void)FreeBlock(context, made, 0);
    // The new block is given back when no entry could be made for it.
    return rc;
  }
  if (int32_t rc = SetRootBlock(context, index_id, made); rc != kOk) return rc;
  *block = made;
  return kOk;
}

// Adding an id that is already listed succeeds and changes nothing, which CreateHashIndex relies
// on when it rebuilds an index. The kind and key bytes are not used here.
int32_t CMemoryHashFile::AddIndexEntry(const IndexFileContext& context, uint32_t index_id, uint8_t,
                                       const uint8_t*) {
  if (header_ == nullptr) return kNullArgument;
  if (index_id == 0) return kIndexIdInvalid;
  CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
  if (EntryOf(index_id) != nullptr) return kOk;
  // Asked again although CreateHashIndex has asked: that call let go of the lock in between, and
  // another index may have taken the last slot.
  if (!HasFreeEntry()) return kTooManyObjects;
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  for (int32_t i = 0; i < capacity; ++i) {
    uint8_t* entry = base_ + HashIndexEntryOffset(i);
    if (LAYOUT_LOAD(entry, HashIndexEntry, index_id) != 0) continue;
    // The map insert is the step that can fail, so it comes before the entry and the count are
    // touched.
    if (index_map_.Insert(static_cast<int32_t>(index_id), entry) != kOk) return kOutOfMemory;
    LAYOUT_STORE(entry, HashIndexEntry, index_id, static_cast<int32_t>(index_id));
    // Table block 0 means the index is listed but has no table yet; SetRootBlock fills it in.
    LAYOUT_STORE(entry, HashIndexEntry, table_block, 0);
    LAYOUT_STORE(header_, MemoryFileHeader, object_count, LAYOUT_LOAD(header_, MemoryFileHeader, object_count) + 1);
    MarkHeaderChanged(context.stamp);
    return kOk;
  }
  return kTooManyObjects;
}

int32_t CMemoryHashFile::SetRootBlock(const IndexFileContext& context, uint32_t index_id, uint32_t root) {
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
  uint8_t* entry = EntryOf(index_id);
  if (entry == nullptr) return kHashNodeNumberInvalid;
  LAYOUT_STORE(entry, HashIndexEntry, table_block, static_cast<int32_t>(root));
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// Only the reference goes: the blocks themselves are freed by FreeIndexBlocks.
int32_t CMemoryHashFile::ClearHashIndexRoot(const IndexFileContext& context, uint32_t index_id) {
  return SetRootBlock(context, index_id, 0);
}

int32_t CMemoryHashFile::DropRootBlock(const IndexFileContext& context, uint32_t index_id) {
  return ClearHashIndexRoot(context, index_id);
}

int32_t CMemoryHashFile::RemoveIndexEntry(const IndexFileContext& context, uint32_t index_id) {
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
  uint8_t* entry = EntryOf(index_id);
  if (entry == nullptr) return kHashNodeNumberInvalid;
  (void)index_map_.Remove(static_cast<int32_t>(index_id));
  // Zeroing the slot sets its index_id to 0, which is how AddIndexEntry recognises a free one.
  // Other entries do not move, so pointers to them stay valid.
  std::memset(entry, 0, sizeof(HashIndexEntry));
  LAYOUT_STORE(header_, MemoryFileHeader, object_count, LAYOUT_LOAD(header_, MemoryFileHeader, object_count) - 1);
  MarkHeaderChanged(context.stamp);
  return kOk;
}

// Success with *root at 0 means a listed index without a table; an unlisted id also gives 0, but
// with kIndexIdInvalid.
int32_t CMemoryHashFile::GetRootBlock(uint32_t* root, uint32_t index_id) {
  const uint8_t* entry = EntryOf(index_id);
  *root = entry != nullptr ? static_cast<uint32_t>(LAYOUT_LOAD(entry, HashIndexEntry, table_block)) : 0;
  return entry != nullptr ? kOk : kIndexIdInvalid;
}

// The descriptor keeps a pointer into the directory itself, or null when the index is not listed
// at the time of the call, so it has to be bound after the entry is made.
void CMemoryHashFile::BindIndexInfo(IndexInfo* index) {
  index->m_pIndexFile = static_cast<CBaseIndexFile*>(this);
  index->m_nFileType = kMemoryHashFileType;
  index->m_pDirectoryEntry = EntryOf(static_cast<uint32_t>(index->m_nIndexID));
}

// ---- Dropping and emptying ----

int32_t CMemoryHashFile::EmptyIndex(const StorageCallContext& context, int32_t index_id, bool remove_entry) {
  // Shared by DropObject and TruncateObject; remove_entry decides whether the directory entry goes
  // or merely loses its root.
  const IndexFileContext index_context = IndexContextOf(context);
  const auto id = static_cast<uint32_t>(index_id);
  IndexInfo* index = services_.descriptors != nullptr ? services_.descriptors->FindIndex(index_id) : nullptr;
  // Kinds no key class serves keep their blocks.
  if (index != nullptr && !IsHashIntKind(index->m_nIndexType) && !IsHashCharKind(index->m_nIndexType)) {
    return kHashIndexTypeInvalid;
  }
  // An index no descriptor names yet (a CREATE TABLE taken back) is reached
  // by no statement: it is emptied without the sessions' index lock, which
  // is kept in its descriptor.
  const bool locked = index != nullptr || services_.keys == nullptr;
  if (locked) {
    if (int32_t rc = LockIndexFor(index_context, index, kIndexExclusive); rc != kOk) return rc;
  }
  // Blocks go before the entry. If freeing fails, the entry stays, so a later DropObject still
  // finds the index and can carry on.
  int32_t rc = FreeIndexBlocks(index_context, id);
  if (rc == kOk) rc = remove_entry ? RemoveIndexEntry(index_context, id) : ClearHashIndexRoot(index_context, id);
  // Reached after success and failure alike, so the index lock is not left held.
  if (locked) UnlockIndexFor(index_context, index, kIndexExclusive);
  return rc;
}

int32_t CMemoryHashFile::DropObject(const StorageCallContext& context, int32_t index_id) {
  if (header_ == nullptr) return kNullArgument;
  // An index that is not listed counts as dropped, so a drop can be repeated; TruncateObject
  // reports the same case as an error.
  if (EntryOf(static_cast<uint32_t>(index_id)) == nullptr) return kOk;
  return EmptyIndex(context, index_id, true);
}

int32_t CMemoryHashFile::TruncateObject(const StorageCallContext& context, int32_t index_id) {
  if (header_ == nullptr) return kNullArgument;
  if (EntryOf(static_cast<uint32_t>(index_id)) == nullptr) return kIndexIdInvalid;
  return EmptyIndex(context, index_id, false);
}

int32_t CMemoryHashFile::DropAllObjects(const StorageCallContext& context) {
  if (header_ == nullptr) return kNullArgument;
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  int32_t first_failure = kOk;
  // Goes over the slots by position. Dropping an index clears its slot in place, so no later entry
  // is skipped.
  for (int32_t i = 0; i < capacity; ++i) {
    const int32_t id = LAYOUT_LOAD(base_ + HashIndexEntryOffset(i), HashIndexEntry, index_id);
    if (id == 0) continue;
    int32_t rc = DropObject(context, id);
    // The descriptor goes only once the file has let go of the index, because EmptyIndex needs it
    // for the kind and the lock.
    if (rc == kOk && services_.descriptors != nullptr) {
      rc = services_.descriptors->DropIndex(nullptr, id, context.stamp);
    }
    // A failure does not stop the loop: the remaining indexes are still dropped, and the first
    // code is the one returned.
    if (first_failure == kOk) first_failure = rc;
  }
  return first_failure;
}

}  // namespace trelun
