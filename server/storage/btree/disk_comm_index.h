#pragma once
// The key class of the disk index: keys are variable-length records in the
// node's key data area (disk_key_record.h, disk_index_node.h), entries hold
// their offsets. A key reference is the address of a 2-byte record offset
// inside a node (an entry, or the node's largest-key field); offset 0 is
// the maximal key, above every value. Texts are compared in the one
// collation, by their bytes in a column marked binary; NULL orders below
// every value and '' stays distinct from NULL. The row's DataID is the
// last column, so every stored key is unique.
//
// The class brings its own node operations: entries move, records stay
// where they were written until a node is rebuilt (split, purge, inner
// delete, merge), and a rebuild works on scratch copies and writes the
// node only once the result is complete.
#include <cstdint>
#include <memory>

#include "server/storage/btree/btree_key_class.h"
#include "server/storage/btree/disk_index_node.h"
#include "server/storage/btree/disk_key_record.h"
#include "server/storage/btree/index_node_file.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {

inline constexpr int32_t kDiskKeyCountGuess = 100;

class CDiskCommIndex final : public BTreeKeyClass, public BTreeNodeOperations {
 public:
  explicit CDiskCommIndex(const DiskKeyColumns* columns) : columns_(columns) {}

  // ---- Keys ----
  // The value of column `position`; the maximal key gives a NoKey cell.
  // Texts refer to the node: valid while it is held. kBtreeKeyOffsetError
  // for a reference outside the node's key data area.
  [[nodiscard]] int32_t GetKeyValue(const DiskIndexNode* node, const uint8_t* key, int32_t position,
                                    ValueCell& cell) const;
  // 0 for the maximal key or an unreadable one.
  int64_t GetKeyDataID(const DiskIndexNode* node, const uint8_t* key) const;
  // Every column into both cells, kind =.
  [[nodiscard]] int32_t GetMultiKeyValue(const DiskIndexNode* node, const uint8_t* key,
                                         KeyConditionList& list) const;
  // Sign of (search value - key) over columns 0 .. last_column, stopping
  // after the first condition that is not an equality; the maximal key
  // gives -1. The search value is the upper-bound cell in kSearchModeUpper.
  [[nodiscard]] int32_t Compare(const KeyConditionList& list, const DiskIndexNode* node, const uint8_t* key,
                                uint8_t search_mode, int32_t last_column, int32_t* bound_end,
                                int32_t* result) const;
  [[nodiscard]] int32_t CompareLeaveKeyPtr(const DiskIndexNode* node1, const uint8_t* key1,
                                           const DiskIndexNode* node2, const uint8_t* key2, uint8_t mode,
                                           int32_t* result) const;
  [[nodiscard]] int32_t CheckRangeKey(const KeyConditionList& list, const DiskIndexNode* node, const uint8_t* key,
                                      int32_t last_position, bool* go_on, bool* match) const;

  // ---- The contract (btree_key_class.h) on this layout ----
  int32_t GetKeyAreaOffset(uint8_t /*level*/) const override { return kDiskEntryArrayOffset; }
  int32_t GetLeaveKeySize() const override { return kDiskLeafEntryWidth; }
  int32_t GetTrunkKeySize() const override { return kDiskTrunkEntryWidth; }
  // The node's largest-key field: a record offset.
  int32_t KeyWidth() const override { return 2; }
  [[nodiscard]] int32_t GetMultiKeyValue(const TableBTreeNode* node, const uint8_t* key, uint8_t /*level*/,
                                         KeyConditionList& list) const override {
    return GetMultiKeyValue(AsDiskNode(node), key, list);
  }
  // Copies a record reference inside one node.
  void SetMaxKey(uint8_t* destination, const uint8_t* source, bool force) const override;
  const uint8_t* GetEntryKey(const uint8_t* entry, uint8_t /*level*/) const override { return entry; }
  using BTreeKeyClass::GetEntryKey;
  bool IsMaxKey(const uint8_t* key) const override;
  int64_t GetKeyDataID(const TableBTreeNode* node, const uint8_t* entry) const override {
    return GetKeyDataID(AsDiskNode(node), entry);
  }
  [[nodiscard]] int32_t GetValueFromKeyPtr(const TableBTreeNode* node, const uint8_t* key, uint8_t level,
                                           int32_t position, ValueCell& cell) const override;
  // kKeySizeInvalid for a record above 4096 bytes, kInvalidDataType for a
  // value its column cannot take.
  [[nodiscard]] int32_t CheckEntryValues(const KeyConditionList& list) const override;
  // Entries of this layout are written with their records by
  // InsertNodeKey: the fixed-entry writers write nothing.
  void BuildLeaveKey(uint8_t* /*entry*/, const KeyConditionList& /*list*/) const override {}
  void BuildTrunkKey(uint8_t* /*entry*/, const KeyConditionList& /*list*/, uint32_t /*child*/) const override {}
  uint32_t GetChildNode(const uint8_t* entry) const override;
  void SetChildNode(uint8_t* entry, uint32_t child) const override;
  [[nodiscard]] int32_t GetUpperKeyValue(const TableBTreeNode* node, KeyConditionList& list, const uint8_t* key,
                                         uint8_t level) const override;
  [[nodiscard]] int32_t Compare(const KeyConditionList& list, const TableBTreeNode* node, const uint8_t* key,
                                uint8_t search_mode, uint8_t /*level*/, int32_t last_column, int32_t* bound_end,
                                int32_t* result) const override {
    return Compare(list, AsDiskNode(node), key, search_mode, last_column, bound_end, result);
  }
  [[nodiscard]] int32_t CompareLeaveKeyPtr(const TableBTreeNode* node1, const uint8_t* key1,
                                           const TableBTreeNode* node2, const uint8_t* key2, uint8_t mode,
                                           int32_t* result) const override {
    return CompareLeaveKeyPtr(AsDiskNode(node1), key1, AsDiskNode(node2), key2, mode, result);
  }
  [[nodiscard]] int32_t CheckRangeKey(const KeyConditionList& list, const TableBTreeNode* node, const uint8_t* key,
                                      int32_t last_position, bool* go_on, bool* match) const override {
    return CheckRangeKey(list, AsDiskNode(node), key, last_position, go_on, match);
  }
  [[nodiscard]] int32_t GetKeyValue(const TableBTreeNode* node, const uint8_t* key, int32_t position,
                                    ValueCell& cell) const override {
    return GetKeyValue(AsDiskNode(node), key, position, cell);
  }
  void WriteMaxKey(uint8_t* destination) const override;
  // Records vary in length, so no width gives the count: a fixed guess.
  int32_t EstimateKeyCount(int32_t /*block_size*/) const override { return kDiskKeyCountGuess; }

  // ---- The node layout ----
  void InitNode(TableBTreeNode* node, uint16_t entry_width, int32_t key_array_offset, uint8_t level) const override;
  int32_t OldAreaFirst(const TableBTreeNode* node) const override { return node->NewKeyCount; }
  int32_t OldAreaLast(const TableBTreeNode* node) const override {
    return node->NewKeyCount + node->OldKeyCount - 1;
  }
  bool NodeIsSound(const TableBTreeNode* node, int32_t block_size, bool counts) const override {
    return counts ? DiskNodeIsSound(AsDiskNode(node), block_size) : DiskNodeShapeIsSound(AsDiskNode(node), block_size);
  }
  bool IsNearlyFull(const TableBTreeNode* node, const KeyConditionList& key) const override;
  bool IsUnderfilled(const TableBTreeNode* node) const override { return IsDiskNodeUnderfilled(AsDiskNode(node)); }
  bool CanMerge(const TableBTreeNode* left, const TableBTreeNode* right) const override {
    return CanMergeDiskNodes(AsDiskNode(left), AsDiskNode(right));
  }
  const BTreeNodeOperations* OwnNodeOperations() const override { return this; }
  [[nodiscard]] int32_t InsertNodeKey(TableBTreeNode* node, int32_t position, const KeyConditionList* key,
                                      uint32_t child) const override {
    return InsertTrunkKey(AsDiskNode(node), position, key, child);
  }
  [[nodiscard]] int32_t SplitNodeAndInsert(IIndexNodeFile* file, uint32_t index_id, NodeGuard& guard, uint32_t block,
                                           int32_t position, const KeyConditionList* key, uint32_t child,
                                           uint32_t* right_block) const override {
    return SplitAndInsert(file, index_id, guard, block, position, key, child, right_block);
  }
  [[nodiscard]] int32_t DeleteNodeKey(TableBTreeNode* node, int32_t entry, int64_t stamp,
                                      int64_t oldest_active) const override {
    return DeleteKeyFromNode(AsDiskNode(node), entry, stamp, oldest_active);
  }
  [[nodiscard]] int32_t PurgeOldKeys(TableBTreeNode* node, int64_t oldest_active) const override {
    return PurgeOldKeyArea(AsDiskNode(node), oldest_active);
  }
  [[nodiscard]] int32_t MergeNodes(const TableBTreeNode* left, TableBTreeNode* right) const override {
    return MergeNode(AsDiskNode(left), AsDiskNode(right));
  }

  // ---- Nodes ----
  // Inserts the key at entry `position` of the new-key area: kOutOfMemory
  // when the node has no room for it (unchanged), kKeySizeInvalid for a
  // record above 4096 bytes.
  [[nodiscard]] int32_t InsertLeafKey(DiskIndexNode* node, int32_t position, const KeyConditionList& key) const;
  // `key` null inserts the maximal key.
  [[nodiscard]] int32_t InsertTrunkKey(DiskIndexNode* node, int32_t position, const KeyConditionList* key,
                                       uint32_t child) const;
  // Splits the full node held by `guard` at the new key and inserts it:
  // the keys above it go to a new right node, which *right_block names.
  // The node is re-pinned and the split repeated once when its cache block
  // was replaced meanwhile; a second replacement gives kCacheExpired.
  // Nothing changes before both halves are complete.
  [[nodiscard]] int32_t SplitAndInsert(IIndexNodeFile* file, uint32_t index_id, NodeGuard& guard,
                                       uint32_t block, int32_t position, const KeyConditionList* key,
                                       uint32_t child, uint32_t* right_block) const;
  // Leaf: the entry's key moves into the old-key area (its record stays),
  // stamped with `stamp`, after a purge. Inner node: the entry goes and the
  // node is compacted; the last entry gives kBtreeKeyOffsetError.
  [[nodiscard]] int32_t DeleteKeyFromNode(DiskIndexNode* node, int32_t entry, int64_t stamp,
                                          int64_t oldest_active) const;
  // Drops the old-key area once no open transaction is older than it.
  [[nodiscard]] int32_t PurgeOldKeyArea(DiskIndexNode* node, int64_t oldest_active) const;
  // Moves every key of `left` into `right` (the caller frees left):
  // kOutOfMemory, nothing changed, when they do not fit.
  [[nodiscard]] int32_t MergeNode(const DiskIndexNode* left, DiskIndexNode* right) const;

  const DiskKeyColumns& columns() const { return *columns_; }

 private:
  // The record a reference points at: null when the offset is 0 or bad.
  const uint8_t* Record(const DiskIndexNode* node, const uint8_t* key, int32_t* code) const;
  int32_t CompareColumn(const KeyCondition& condition, const ValueCell& bound, const ValueCell& stored,
                        bool prefix) const;
  int32_t KeyVersusList(const DiskIndexNode* node, const uint8_t* key, const KeyConditionList& list,
                        int32_t* sign) const;
  int32_t SplitOnce(IIndexNodeFile* file, uint32_t index_id, DiskIndexNode* node, uint32_t block,
                    int32_t position, const KeyConditionList* key, uint32_t child, uint32_t* right_block) const;
  int32_t BuildHalves(const DiskIndexNode* node, int32_t position, const KeyConditionList* key, uint32_t child,
                      uint8_t* left, uint8_t* right) const;
  // Entries of the old-key area (from its first) whose keys lie above key.
  int32_t OldEntriesAbove(const DiskIndexNode* node, const KeyConditionList* key, int32_t* count) const;
  int32_t Compact(DiskIndexNode* node) const;

  const DiskKeyColumns* columns_;
};


}  // namespace trelun
