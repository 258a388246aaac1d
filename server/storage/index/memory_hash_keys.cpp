// The key operations of a memory hash index file: insert (with the
// uniqueness check and its wait), delete, lookup, build and the start
// check, each over a key-class object made on the stack for the call.
#include <cstring>
#include <new>

#include "core/log/trace.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/text_order_of.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_index.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

namespace {

bool IsUnique(const IndexSearchState& request) {
  if (request.unique != 0) return true;
  return request.index != nullptr &&
         (request.index->m_nIndexKind == kPrimaryIndexKind || request.index->m_nIndexKind == kUniqueIndexKind);
}

// The node size of a new index: 24 for integers, four bytes per declared
// character and the zero byte for text (0 when the text has no length).
int32_t NodeSizeFor(const IndexSearchState& request) {
  if (IsHashIntKind(request.key_kind)) return kHashIntNodeSize;
  const int32_t characters = request.parts[0].declared_length;
  if (characters <= 0 || characters > (kHashBlockUnit - kHashNodeBlockHeadSize - kHashCharNodeHead - 1) / 4) {
    return 0;
  }
  return HashCharNodeSize(characters);
}

// Releases the index lock when the call ends.
class HeldHashLock {
 public:
  HeldHashLock(CMemoryHashFile& file, const IndexFileContext& context, IndexInfo* index, uint8_t mode)
      : file_(file), context_(context), index_(index), mode_(mode) {}
  ~HeldHashLock() {
    if (held_) file_.UnlockIndexFor(context_, index_, mode_);
  }
  HeldHashLock(const HeldHashLock&) = delete;
  HeldHashLock& operator=(const HeldHashLock&) = delete;
  int32_t Take() {
    const int32_t code = file_.LockIndexFor(context_, index_, mode_);
    held_ = code == kOk;
    return code;
  }

 private:
  CMemoryHashFile& file_;
  const IndexFileContext& context_;
  IndexInfo* index_;
  uint8_t mode_;
  bool held_ = false;
};

}  // namespace

int32_t CMemoryHashFile::LockIndexFor(const IndexFileContext& context, IndexInfo* index, uint8_t mode) {
  if (services_.keys != nullptr) return services_.keys->LockIndex(context, index, mode, UINT32_MAX);
  if (mode == kIndexExclusive) {
    own_lock_.lock();
  } else {
    own_lock_.lock_shared();
  }
  return kOk;
}

void CMemoryHashFile::UnlockIndexFor(const IndexFileContext& context, IndexInfo* index, uint8_t mode) {
  if (services_.keys != nullptr) {
    services_.keys->UnlockIndex(context, index, mode);
  } else if (mode == kIndexExclusive) {
    own_lock_.unlock();
  } else {
    own_lock_.unlock_shared();
  }
}

int32_t CMemoryHashFile::BindTree(const IndexFileContext& context, uint32_t index_id, uint8_t kind,
                                  uint8_t collation, HashIndexTree* tree) {
  tree->ints_.reset();
  tree->chars_.reset();
  if (header_ == nullptr) return kNullArgument;
  const uint8_t* entry = EntryOf(index_id);
  if (entry == nullptr) return kIndexIdInvalid;
  const auto block = static_cast<uint32_t>(LAYOUT_LOAD(entry, HashIndexEntry, table_block));
  if (block == 0) return kHashRootNodeInvalid;
  const bool int_kind = IsHashIntKind(kind);
  if (!int_kind && !IsHashCharKind(kind)) return kHashIndexTypeInvalid;
  uint8_t* table = TableAt(BlockOffset(block), index_id, 0);
  if (table == nullptr) {
    Trace("CMemoryHashFile", 0, kIndexOffsetInvalid,
          LocalText("哈希索引(%u)的表块(%u)无效", "Hash index %u: its table block %u is invalid"), index_id, block);
    return kIndexOffsetInvalid;
  }
  // A text node must hold its length and zero byte; an integer node its key.
  const int32_t node_size = LAYOUT_LOAD(table, HashTableHead, node_size);
  if (int_kind ? node_size != kHashIntNodeSize : node_size <= kHashCharNodeHead) return kIndexOffsetInvalid;
  if (int_kind) {
    tree->ints_.emplace(*this, context, index_id, table);
  } else {
    tree->chars_.emplace(*this, context, index_id, table, collation);
  }
  return kOk;
}

int32_t CMemoryHashFile::GetIndexTree(const IndexFileContext& context, const IndexInfo& index, HashIndexTree* tree) {
  if (tree == nullptr) return kNullArgument;
  const uint8_t collation = CollationByteOf(static_cast<TextOrder>(index.m_bKeyBinary[0]));
  return BindTree(context, static_cast<uint32_t>(index.m_nIndexID), index.m_nIndexType, collation, tree);
}

template <typename Use>
int32_t CMemoryHashFile::WithIndex(const IndexFileContext& context, uint32_t index_id, uint8_t kind,
                                   uint8_t collation, Use use) {
  HashIndexTree tree;
  if (int32_t code = BindTree(context, index_id, kind, collation, &tree); code != kOk) return code;
  return use(*tree.get());
}

int32_t CMemoryHashFile::InsertIndex(const IndexFileContext& context, IndexSearchState& request) {
  if (header_ == nullptr) return kNullArgument;
  if (!IsHashIntKind(request.key_kind) && !IsHashCharKind(request.key_kind)) return kHashIndexTypeInvalid;
  for (;;) {
    int64_t wait_stamp = 0;
    HashGrowthWish growth;
    const int32_t code = InsertOnce(context, request, &wait_stamp, &growth);
    if (code == kOk && growth.size != 0) GrowTable(context, request, growth);
    if (code != kOk || wait_stamp == 0) return code;
    // Nothing of the index is held while the other transaction ends.
    if (int32_t rc = services_.keys->WaitTransactionEnd(context, wait_stamp); rc != kOk) return rc;
    request.conflicting_transaction = 0;
  }
}

void CMemoryHashFile::GrowTable(const IndexFileContext& context, const IndexSearchState& request,
                                const HashGrowthWish& wish) {
  uint32_t block = 0;
  // A table that cannot grow keeps its long chains; every key stays findable.
  if (AllocHashBlock(context, &block, request.index_id, wish.size) != kOk) return;
  if (services_.growth_table_made) services_.growth_table_made(block);
  bool started = false;
  {
    HeldHashLock lock(*this, context, request.index, kIndexExclusive);
    if (lock.Take() == kOk) {
      const ValueCell& key = request.parts[0].low;
      (void)WithIndex(context, request.index_id, request.key_kind, key.collation, [&](CMemoryHashIndex& index) {
        started = index.StartHashGrowth(block, wish);
        return kOk;
      });
    }
  }
  if (!started) (void)FreeBlock(context, block, 0);
}

int32_t CMemoryHashFile::InsertOnce(const IndexFileContext& context, IndexSearchState& request,
                                    int64_t* wait_stamp, HashGrowthWish* growth) {
  HeldHashLock lock(*this, context, request.index, kIndexExclusive);
  if (int32_t rc = lock.Take(); rc != kOk) return rc;
  uint32_t table = 0;
  (void)GetRootBlock(&table, request.index_id);
  if (table == 0) {
    const int32_t node_size = NodeSizeFor(request);
    if (node_size == 0) return kHashIndexTypeInvalid;
    if (int32_t rc = CreateHashIndex(context, request.index_id, node_size, &table); rc != kOk) return rc;
  }
  // One view of the caller serves the uniqueness probe and the removal test.
  const KeyUniqueCheck unique = services_.keys != nullptr ? services_.keys->UniqueCheck(context, request.index)
                                                          : KeyUniqueCheck{};
  HashUniqueProbe probe;
  HashUniqueProbe* check = nullptr;
  if (IsUnique(request)) {
    check = &probe;
    if (services_.keys != nullptr) {
      probe.rows = unique.rows;
      // No row test: nothing decides, nothing is checked.
      if (unique.rows == nullptr || !unique.checks_on || unique.bypass) check = nullptr;
    }
  }
  probe.own_row = request.data_id;
  const ValueCell& key = request.parts[0].low;
  const int32_t code = WithIndex(context, request.index_id, request.key_kind, key.collation, [&](CMemoryHashIndex& index) {
    if (services_.keys != nullptr) {
      index.SetRemovalTest(unique.rows, services_.keys->TreeStamps(context).oldest_active_stamp);
    }
    const int32_t inserted = index.InsertHashKey(key, request.data_id, check);
    *growth = index.growth_wish();
    return inserted;
  });
  request.duplicate_id = code == kDuplicateEntry ? probe.duplicate : 0;
  if (code == kOk && probe.wait_stamp != 0) {
    if (services_.keys == nullptr) return kUniqueKeyWait;
    request.conflicting_transaction = probe.wait_stamp;
    *wait_stamp = probe.wait_stamp;
  }
  return code;
}

void CMemoryHashFile::PrepareRemovals(const IndexFileContext& context, IndexInfo* index, CMemoryHashIndex& hash) {
  if (services_.keys == nullptr) return;
  hash.SetRemovalTest(services_.keys->UniqueCheck(context, index).rows,
                      services_.keys->TreeStamps(context).oldest_active_stamp);
}

int32_t CMemoryHashFile::DeleteIndex(const IndexFileContext& context, IndexSearchState& request) {
  return RemoveKey(context, request, false);
}

int32_t CMemoryHashFile::UndoInsertIndex(const IndexFileContext& context, IndexSearchState& request) {
  return RemoveKey(context, request, true);
}

int32_t CMemoryHashFile::RemoveKey(const IndexFileContext& context, IndexSearchState& request, bool undo) {
  if (header_ == nullptr) return kNullArgument;
  HeldHashLock lock(*this, context, request.index, kIndexExclusive);
  if (int32_t rc = lock.Take(); rc != kOk) return rc;
  const ValueCell& key = request.parts[0].low;
  const int32_t code = WithIndex(context, request.index_id, request.key_kind, key.collation, [&](CMemoryHashIndex& index) {
    if (undo) return index.UndoHashKey(key, request.data_id);
    PrepareRemovals(context, request.index, index);
    return index.DeleteHashKey(key, request.data_id);
  });
  // An index without blocks holds no key.
  return code == kHashRootNodeInvalid ? kKeyNotFound : code;
}

int32_t CMemoryHashFile::FindKey(const IndexFileContext& context, const IndexSearchState& request,
                                 std::vector<DataID>* rows) {
  rows->clear();
  if (header_ == nullptr) return kNullArgument;
  const ValueCell& key = request.parts[0].low;
  bool met_removed = false;
  {
    HeldHashLock lock(*this, context, request.index, kIndexShared);
    if (int32_t rc = lock.Take(); rc != kOk) return rc;
    try {
      const int32_t code =
          WithIndex(context, request.index_id, request.key_kind, key.collation, [&](CMemoryHashIndex& index) {
            const int32_t found = index.FindHashKey(key, [&](DataID row) { rows->push_back(row); });
            met_removed = index.met_removed_key();
            return found;
          });
      if (code != kOk) return code == kHashRootNodeInvalid ? kOk : code;
    } catch (const std::bad_alloc&) {
      rows->clear();
      return kOutOfMemory;
    }
  }
  if (met_removed) PurgeAfterLookup(context, request);
  return kOk;
}

void CMemoryHashFile::PurgeAfterLookup(const IndexFileContext& context, const IndexSearchState& request) {
  // Tried once: a lookup never waits for the lock, and a change that holds
  // it sweeps anyway.
  if (services_.keys == nullptr || services_.keys->LockIndex(context, request.index, kIndexExclusive, 0) != kOk) {
    return;
  }
  const ValueCell& key = request.parts[0].low;
  // Damage is logged where it is met; the lookup's answer stands.
  (void)WithIndex(context, request.index_id, request.key_kind, key.collation, [&](CMemoryHashIndex& index) {
    PrepareRemovals(context, request.index, index);
    return index.PurgeRemovedNodes(key);
  });
  services_.keys->UnlockIndex(context, request.index, kIndexExclusive);
}

int32_t CMemoryHashFile::CheckDuplicateKey(const IndexFileContext& context, IndexSearchState& request) {
  if (header_ == nullptr) return kNullArgument;
  for (;;) {
    HashUniqueProbe probe;
    probe.own_row = request.data_id;
    if (services_.keys != nullptr) {
      probe.rows = services_.keys->UniqueCheck(context, request.index).rows;
      if (probe.rows == nullptr) return kOk;
    }
    int32_t code = kOk;
    {
      HeldHashLock lock(*this, context, request.index, kIndexShared);
      if (int32_t rc = lock.Take(); rc != kOk) return rc;
      const ValueCell& key = request.parts[0].low;
      code = WithIndex(context, request.index_id, request.key_kind, key.collation,
                       [&](CMemoryHashIndex& index) { return index.ProbeUnique(key, &probe); });
    }
    request.duplicate_id = code == kDuplicateEntry ? probe.duplicate : 0;
    if (code == kHashRootNodeInvalid) return kOk;
    if (code != kOk || probe.wait_stamp == 0) return code;
    if (services_.keys == nullptr) return kUniqueKeyWait;
    if (int32_t rc = services_.keys->WaitTransactionEnd(context, probe.wait_stamp); rc != kOk) return rc;
  }
}

int32_t CMemoryHashFile::BuildIndex(const IndexFileContext& context, IndexSearchState& request,
                                    IHashBuildRows& rows) {
  if (header_ == nullptr) return kNullArgument;
  uint32_t table = 0;
  (void)GetRootBlock(&table, request.index_id);
  if (table == 0) {
    const int32_t node_size = NodeSizeFor(request);
    if (node_size == 0) return kHashIndexTypeInvalid;
    if (int32_t rc = CreateHashIndex(context, request.index_id, node_size, &table); rc != kOk) return rc;
  }
  for (int64_t count = 0;; ++count) {
    DataID row = 0;
    ValueCell key{};
    bool is_null = false;
    if (int32_t rc = rows.NextRow(&row, &key, &is_null); rc != kOk) return rc;
    if (row == 0) return kOk;
    if (is_null) continue;
    request.data_id = row;
    request.parts[0].low = key;
    if (int32_t rc = InsertIndex(context, request); rc != kOk) return rc;
    rows.OnProgress(count + 1);
  }
}

int32_t CMemoryHashFile::GetMaxKey(const IndexFileContext& context, IndexInfo* index, ValueCell* key) {
  if (index == nullptr || key == nullptr) return kNullArgument;
  if (IsHashCharKind(index->m_nIndexType)) return kBtreeIndexTypeInvalid;
  HeldHashLock lock(*this, context, index, kIndexShared);
  if (int32_t rc = lock.Take(); rc != kOk) return rc;
  HashIndexTree tree;
  int32_t code = GetIndexTree(context, *index, &tree);
  // An emptied index has given its blocks back.
  if (code == kHashRootNodeInvalid) return kBtreeRootNodeInvalid;
  if (code != kOk) return code;
  int64_t largest = 0;
  bool any = false;
  code = tree.get()->LargestIntKey(&largest, &any);
  if (code != kOk) return code;
  if (!any) return kBtreeRootNodeInvalid;
  *key = BigintCell(largest);
  return kOk;
}

int32_t CMemoryHashFile::CheckIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes,
                                        uint32_t* bad) {
  *nodes = 0;
  *bad = 0;
  if (index == nullptr) return kNullArgument;
  const auto id = static_cast<uint32_t>(index->m_nIndexID);
  HashIndexTree tree;
  int32_t code = GetIndexTree(context, *index, &tree);
  if (code == kOk) code = tree.get()->CheckStructure(nodes, bad);
  if (code == kIndexOffsetInvalid && *bad == 0) {
    uint32_t table = 0;
    (void)GetRootBlock(&table, id);
    *bad = table;
  }
  return code == kHashRootNodeInvalid ? kOk : code;
}

}  // namespace trelun
