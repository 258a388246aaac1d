// The index directory of a memory B-tree file: registration with a key
// signature, roots and recycle-map blocks, removal, and emptying or
// dropping an index through the key classes' release of its blocks.
#include <cstring>

#include "core/locks/session_lock_guard.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/memory_btree_file.h"

namespace trelun {

namespace {

StorageCallContext StorageContextOf(const IndexFileContext& context) {
  StorageCallContext storage;
  storage.stamp = context.stamp;
  storage.session = CoreOf(context.session);
  return storage;
}

bool SameSignature(const uint8_t* entry, uint8_t count, const uint8_t* types) {
  return LAYOUT_LOAD(entry, IndexDirectoryEntry, signature_length) == count &&
         (count == 0 || std::memcmp(entry + offsetof(IndexDirectoryEntry, signature), types, count) == 0);
}

}  // namespace

template <typename Change>
int32_t CMemoryBTreeFile::ChangeEntry(const IndexFileContext& context, uint32_t index_id, Change change) {
  CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
  uint8_t* entry = EntryOf(index_id);
  if (entry == nullptr) return kIndexIdInvalid;
  change(entry);
  return kOk;
}

int32_t CMemoryBTreeFile::AddIndexEntry(const IndexFileContext& context, uint32_t index_id, uint8_t count,
                                        const uint8_t* types) {
  if (header_ == nullptr) return kNullArgument;
  const auto id = static_cast<int32_t>(index_id);
  if (id == 0 || id == -1 || count > kIndexSignatureBytes || (count > 0 && types == nullptr)) return kBadArgument;
  CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
  if (uint8_t* entry = EntryOf(index_id); entry != nullptr) {
    if (LAYOUT_LOAD(entry, IndexDirectoryEntry, index_id) != id) return kIndexRootDataIncorrect;
    if (SameSignature(entry, count, types)) return EmptyIndex(StorageContextOf(context), id, false);
    if (int32_t rc = EmptyIndex(StorageContextOf(context), id, true); rc != kOk) return rc;
  }
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  for (int32_t i = 0; i < capacity; ++i) {
    uint8_t* entry = base_ + IndexDirectoryEntryOffset(i);
    if (LAYOUT_LOAD(entry, IndexDirectoryEntry, index_id) != 0) continue;
    std::memset(entry, 0, sizeof(IndexDirectoryEntry));
    LAYOUT_STORE(entry, IndexDirectoryEntry, signature_length, count);
    if (count > 0) std::memcpy(entry + offsetof(IndexDirectoryEntry, signature), types, count);
    LAYOUT_STORE(entry, IndexDirectoryEntry, index_id, id);
    if (index_map_.Insert(id, entry) != kOk) {
      std::memset(entry, 0, sizeof(IndexDirectoryEntry));
      return kOutOfMemory;
    }
    LAYOUT_STORE(header_, MemoryFileHeader, object_count, LAYOUT_LOAD(header_, MemoryFileHeader, object_count) + 1);
    MarkHeaderChanged(context.stamp);
    return kOk;
  }
  return kTooManyObjects;
}

int32_t CMemoryBTreeFile::SetRootBlock(const IndexFileContext& context, uint32_t index_id, uint32_t root) {
  return ChangeEntry(context, index_id, [&](uint8_t* entry) {
    LAYOUT_STORE(entry, IndexDirectoryEntry, root_block, static_cast<int32_t>(root));
  });
}

int32_t CMemoryBTreeFile::SetIndexBlocks(const IndexFileContext& context, uint32_t index_id, uint32_t root,
                                         uint32_t meta) {
  return ChangeEntry(context, index_id, [&](uint8_t* entry) {
    LAYOUT_STORE(entry, IndexDirectoryEntry, root_block, static_cast<int32_t>(root));
    LAYOUT_STORE(entry, IndexDirectoryEntry, recycle_map_block, static_cast<int32_t>(meta));
  });
}

int32_t CMemoryBTreeFile::ClearIndexBlocks(const IndexFileContext& context, uint32_t index_id) {
  return ChangeEntry(context, index_id, [&](uint8_t* entry) {
    LAYOUT_STORE(entry, IndexDirectoryEntry, root_block, 0);
    LAYOUT_STORE(entry, IndexDirectoryEntry, recycle_map_block, 0);
    MarkHeaderChanged(context.stamp);
  });
}

int32_t CMemoryBTreeFile::RemoveIndexEntry(const IndexFileContext& context, uint32_t index_id) {
  CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
  uint8_t* entry = EntryOf(index_id);
  if (entry == nullptr) return kIndexIdInvalid;
  index_map_.Remove(static_cast<int32_t>(index_id));
  std::memset(entry, 0, sizeof(IndexDirectoryEntry));
  LAYOUT_STORE(header_, MemoryFileHeader, object_count, LAYOUT_LOAD(header_, MemoryFileHeader, object_count) - 1);
  MarkHeaderChanged(context.stamp);
  return kOk;
}

int32_t CMemoryBTreeFile::DropRootBlock(const IndexFileContext& context, uint32_t index_id) {
  if (EntryOf(index_id) == nullptr) return kIndexIdInvalid;
  uint32_t root = 0;
  {
    CSessionCriticalPtr lock(directory_lock_, CoreOf(context.session));
    uint8_t* entry = EntryOf(index_id);
    if (entry == nullptr) return kIndexIdInvalid;
    root = static_cast<uint32_t>(LAYOUT_LOAD(entry, IndexDirectoryEntry, root_block));
    LAYOUT_STORE(entry, IndexDirectoryEntry, root_block, 0);
  }
  return root == 0 ? kOk : FreeBlock(context, root, 0);
}

int32_t CMemoryBTreeFile::GetRootBlock(uint32_t* root, uint32_t index_id) {
  const uint8_t* entry = EntryOf(index_id);
  *root = entry ? static_cast<uint32_t>(LAYOUT_LOAD(entry, IndexDirectoryEntry, root_block)) : 0;
  return entry ? kOk : kIndexIdInvalid;
}

int32_t CMemoryBTreeFile::GetMetaBlock(uint32_t index_id, uint32_t* meta) {
  const uint8_t* entry = EntryOf(index_id);
  *meta = entry ? static_cast<uint32_t>(LAYOUT_LOAD(entry, IndexDirectoryEntry, recycle_map_block)) : 0;
  return entry ? kOk : kIndexIdInvalid;
}

int32_t CMemoryBTreeFile::GetKeyColumnTypes(uint32_t index_id, uint8_t* count, const uint8_t** types) {
  const uint8_t* entry = EntryOf(index_id);
  *count = entry ? LAYOUT_LOAD(entry, IndexDirectoryEntry, signature_length) : 0;
  *types = entry ? entry + offsetof(IndexDirectoryEntry, signature) : nullptr;
  return entry ? kOk : kIndexIdInvalid;
}

void CMemoryBTreeFile::BindIndexInfo(IndexInfo* index) {
  index->m_pIndexFile = static_cast<CBaseIndexFile*>(this);
  index->m_nFileType = kMemoryBTreeFileType;
  index->m_pDirectoryEntry = EntryOf(static_cast<uint32_t>(index->m_nIndexID));
}

int32_t CMemoryBTreeFile::DropObject(const StorageCallContext& context, int32_t index_id) {
  return EmptyIndex(context, index_id, true);
}

int32_t CMemoryBTreeFile::TruncateObject(const StorageCallContext& context, int32_t index_id) {
  return EmptyIndex(context, index_id, false);
}

// Gives the index's blocks back through the key classes and then removes
// (drop) or clears (truncate) its entry. An index without a tree has no
// blocks; one with a tree needs the key classes' release (1055 without).
int32_t CMemoryBTreeFile::EmptyIndex(const StorageCallContext& context, int32_t index_id, bool remove_entry) {
  IndexFileContext index_context = IndexContextOf(context);
  CSessionCriticalPtr lock(directory_lock_, context.session);
  uint8_t* entry = EntryOf(static_cast<uint32_t>(index_id));
  if (entry == nullptr) return remove_entry ? kOk : kIndexIdInvalid;
  const auto root = static_cast<uint32_t>(LAYOUT_LOAD(entry, IndexDirectoryEntry, root_block));
  if (root != 0) {
    IndexInfo* index = services_.descriptors ? services_.descriptors->FindIndex(index_id) : nullptr;
    const int32_t released = ReleaseTree(index_context, index, root);
    const bool unnamed = index == nullptr && services_.descriptors != nullptr && services_.release != nullptr;
    if (released != kOk && !unnamed) return released;
    if (released != kOk) {
      // An entry no key names, whose nodes cannot be read without the key's
      // columns: what a rebuild lost half way left under its second id. The
      // nodes stay unused rather than keep the id from ever being taken
      // again.
      Trace("CMemoryBTreeFile::EmptyIndex", 1, released,
            LocalText("索引项%d没有索引定义，其树（根块%u）不再使用",
                      "The index entry %d has no key definition; its tree (root block %u) is left unused"),
            static_cast<int>(index_id), root);
    }
  }
  // Key texts are kept outside the tree; an emptied tree leaves them too.
  if (LAYOUT_LOAD(entry, IndexDirectoryEntry, recycle_map_block) != 0) {
    if (int32_t rc = FreeKeyStorage(index_context, static_cast<uint32_t>(index_id)); rc != kOk) return rc;
  }
  return remove_entry ? RemoveIndexEntry(index_context, static_cast<uint32_t>(index_id))
                      : ClearIndexBlocks(index_context, static_cast<uint32_t>(index_id));
}

int32_t CMemoryBTreeFile::DropAllObjects(const StorageCallContext& context) {
  if (header_ == nullptr) return kOk;
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  for (int32_t i = 0; i < capacity; ++i) {
    const int32_t id = LAYOUT_LOAD(base_ + IndexDirectoryEntryOffset(i), IndexDirectoryEntry, index_id);
    if (id == 0) continue;
    (void)DropObject(context, id);  // each index goes on its own; one failure stops none of the others
    if (services_.descriptors != nullptr) {
      (void)services_.descriptors->DropIndex(nullptr, id, context.stamp);
    }
  }
  return kOk;
}

}  // namespace trelun
