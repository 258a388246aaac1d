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

// CompareLeaveKeyPtr modes that leave the DataID out.
inline constexpr uint8_t kDiskCompareValuesOnly = 1;
inline constexpr uint8_t kDiskCompareValuesOnlyAlt = 5;

class CDiskCommIndex {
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
  // Compare against the leaf's largest key: kBtreeNodeTypeInvalid for an
  // inner node.
  [[nodiscard]] int32_t CompareMaxKey(const KeyConditionList& list, const DiskIndexNode* node, uint8_t search_mode,
                                      int32_t* result) const;
  [[nodiscard]] int32_t CheckRangeKey(const KeyConditionList& list, const DiskIndexNode* node, const uint8_t* key,
                                      int32_t last_position, bool* go_on, bool* match) const;
  // The tree's rule (btree_key_class.h) on this layout.
  int32_t IsContinueScan(const KeyConditionList& list, const DiskIndexNode* leaf, uint8_t direction) const;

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
  int32_t NodeMaxEntry(const DiskIndexNode* node) const;
  int32_t NodeMinEntry(const DiskIndexNode* node) const;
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
