#pragma once
// The key class of an index whose keys live in its tree's nodes, chosen by
// the index's kind, over the key columns the catalogue describes: what a
// tree of such an index reads and writes its nodes with, in every index
// file that keeps B-trees (cached and memory).
#include <cstdint>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/disk_comm_index.h"
#include "server/storage/btree/multi_num_key_class.h"
#include "server/storage/index/index_search_state.h"

namespace trelun {

// Key kinds whose keys are numbers, dates or times stored whole.
inline bool IsNumericKeyKind(uint8_t kind) { return kind == 11 || kind == 12 || kind == 13 || kind == 15; }
// Key kinds whose keys of any column types are stored in the tree's nodes.
inline constexpr uint8_t kDiskKeyKind = 28;
inline bool IsTreeKeyKind(uint8_t kind) { return IsNumericKeyKind(kind) || kind == kDiskKeyKind; }
// Key kinds that keep their key texts in key storage beside the tree.
inline bool IsStoredKeyKind(uint8_t kind) { return (kind >= 16 && kind <= 20) || kind == 25; }

// The numeric key columns of the index as the catalogue describes them:
// each key column's type and row column, the row's DataID last.
int32_t NumericColumnsOf(const IndexInfo* index, NumericKeyColumns& columns);
// The operation's key: each key column's value, then the row's DataID.
int32_t OperationKey(const IndexSearchState& state, int32_t column_count, KeyConditionList& key);
// The disk key columns of the index: each key column's type and ordering,
// the row's DataID last.
int32_t DiskColumnsOf(const IndexInfo* index, DiskKeyColumns& columns);

class NodeKeyClass {
 public:
  explicit NodeKeyClass(uint8_t kind, const KeyRowReader* rows = nullptr)
      : kind_(kind), numeric_keys_(&numeric_, rows), disk_keys_(&disk_),
        keys_(kind == kDiskKeyKind ? static_cast<BTreeKeyClass*>(&disk_keys_) : &numeric_keys_) {}
  NodeKeyClass(const NodeKeyClass&) = delete;
  NodeKeyClass& operator=(const NodeKeyClass&) = delete;

  // The key columns alone: 0, 1055 for columns the kind cannot store.
  [[nodiscard]] int32_t PrepareColumns(const IndexInfo* index) {
    return kind_ == kDiskKeyKind ? DiskColumnsOf(index, disk_) : NumericColumnsOf(index, numeric_);
  }
  // The key columns and the operation's key: 0, 1055, or kBadArgument for
  // a key that does not fit them.
  [[nodiscard]] int32_t Prepare(const IndexSearchState& state, KeyConditionList& key) {
    if (const int32_t code = PrepareColumns(state.index); code != 0) return code;
    return OperationKey(state, kind_ == kDiskKeyKind ? disk_.count : numeric_.count(), key);
  }
  BTreeKeyClass* keys() const { return keys_; }

 private:
  uint8_t kind_;
  NumericKeyColumns numeric_;
  DiskKeyColumns disk_;
  CMemoryTableMultiNum numeric_keys_;
  CDiskCommIndex disk_keys_;
  BTreeKeyClass* keys_;
};

}  // namespace trelun
