#pragma once
// The pieces every key operation of a cached index shares: the key kinds
// kept in the tree's nodes, the index lock held for one call, and the tree
// of the index's key class over the file's blocks for one call.
#include <cstdint>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/index_search_state.h"

namespace trelun {


// Key kinds whose keys are numbers, dates or times stored whole.
inline bool IsNumericKeyKind(uint8_t kind) { return kind == 11 || kind == 12 || kind == 13 || kind == 15; }
// Key kinds whose keys of any column types are stored in the tree's nodes.
inline constexpr uint8_t kDiskKeyKind = 28;
inline bool IsTreeKeyKind(uint8_t kind) { return IsNumericKeyKind(kind) || kind == kDiskKeyKind; }
// Key kinds that keep their key texts in key storage beside the tree.
inline bool IsStoredKeyKind(uint8_t kind) { return (kind >= 16 && kind <= 20) || kind == 25; }

// The index lock of one key operation, released when the operation ends.
class HeldIndexLock {
 public:
  HeldIndexLock(IIndexKeyServices& services, const IndexFileContext& context, IndexInfo* index)
      : services_(services), context_(context), index_(index) {}
  ~HeldIndexLock() { Release(); }
  HeldIndexLock(const HeldIndexLock&) = delete;
  HeldIndexLock& operator=(const HeldIndexLock&) = delete;

  [[nodiscard]] int32_t Take(uint8_t mode) {
    Release();
    const int32_t code = services_.LockIndex(context_, index_, mode, kKeyLockWaitMs);
    if (code == kOk) mode_ = mode;
    return code;
  }
  void Release() {
    if (mode_ != 0) services_.UnlockIndex(context_, index_, mode_);
    mode_ = 0;
  }

 private:
  IIndexKeyServices& services_;
  const IndexFileContext& context_;
  IndexInfo* index_;
  uint8_t mode_ = 0;
};

// The numeric key columns of the index as the catalogue describes them:
// each key column's type and row column, the row's DataID last.
int32_t NumericColumnsOf(const IndexInfo* index, NumericKeyColumns& columns);
// The operation's key: each key column's value, then the row's DataID.
int32_t OperationKey(const IndexSearchState& state, int32_t column_count, KeyConditionList& key);
// The disk key columns of the index: each key column's type and ordering,
// the row's DataID last.
int32_t DiskColumnsOf(const IndexInfo* index, DiskKeyColumns& columns);

// The tree of an index whose keys live in its nodes, for one call, over
// the file's blocks on behalf of the caller, with the key class of the
// index's kind and the call's key.
class TreeKeyCall {
 public:
  TreeKeyCall(CCacheIndexFile& file, const IndexFileContext& context, const IndexSearchState& state, uint32_t root,
              const KeyRowReader* rows = nullptr)
      : numeric_keys_(&numeric_, rows), disk_keys_(&disk_),
        keys_(state.key_kind == kDiskKeyKind ? static_cast<BTreeKeyClass*>(&disk_keys_) : &numeric_keys_),
        nodes_(file, context), block_locks_(file, context),
        tree_(&nodes_,
              BTreeIndex{static_cast<uint32_t>(state.index->m_nIndexID), state.key_kind,
                         state.index->m_pRecycleBlocks},
              keys_, root) {}

  // The key columns and the key: 0, 1055 for columns the kind cannot
  // store, kBadArgument for a key that does not fit them.
  [[nodiscard]] int32_t Prepare(const IndexSearchState& state) {
    if (state.key_kind == kDiskKeyKind) {
      const int32_t code = DiskColumnsOf(state.index, disk_);
      return code != kOk ? code : OperationKey(state, disk_.count, key_);
    }
    const int32_t code = NumericColumnsOf(state.index, numeric_);
    return code != kOk ? code : OperationKey(state, numeric_.count(), key_);
  }
  // The key columns alone, for the calls that bring no key.
  [[nodiscard]] int32_t PrepareColumns(const IndexSearchState& state) {
    if (state.key_kind == kDiskKeyKind) return DiskColumnsOf(state.index, disk_);
    return NumericColumnsOf(state.index, numeric_);
  }
  BTreeKeyClass& keys() { return *keys_; }
  CMemoryTableBTree& tree() { return tree_; }
  IIndexBlockLocks* block_locks() { return &block_locks_; }
  const KeyConditionList& key() const { return key_; }

 private:
  NumericKeyColumns numeric_;
  DiskKeyColumns disk_;
  KeyConditionList key_;
  CMemoryTableMultiNum numeric_keys_;
  CDiskCommIndex disk_keys_;
  BTreeKeyClass* keys_;
  CachedIndexNodeFile nodes_;
  CachedIndexBlockLocks block_locks_;
  CMemoryTableBTree tree_;
};


}  // namespace trelun
