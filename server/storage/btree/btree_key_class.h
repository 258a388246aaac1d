#pragma once
// The contract between the tree and a key class. The tree does everything
// that does not depend on how a key is stored (descent, inserts, splits,
// merges, removal, range positioning) and reaches the key format only
// through these operations, so every key class shares one tree. A key
// class object is built per operation and holds no other state than the
// uniqueness check its caller attaches for one insert.
//
// What the tree relies on:
// - All entries of a node have the width InitNode recorded; the tree moves
//   entries as blocks of that width and clears freed entries to zero.
// - A key is named by its node and the address of its key part inside the
//   node (an entry's key, or the node's high key): a class that keeps key
//   data elsewhere in the node reads it through the node. GetEntryKey,
//   GetChildNode and SetChildNode are the only ways to the key part and the
//   child number of an entry.
// - The node layout: by default the fixed-entry node of table_btree_node.h
//   (a capacity of equal entries, the old-key area from the last entry
//   down). A class with a layout of its own answers the area bounds, the
//   soundness and fill tests, and OwnNodeOperations, through which the
//   tree makes every entry edit, split, purge and merge of its nodes.
// - Compare gives the sign of (search value - stored value) at the first
//   column that differs, 0 when every compared column is equal; columns are
//   compared from the first up to the last position given; NULL orders
//   below every value and the maximal key above every value. The search
//   value is the condition's upper-bound cell for kSearchModeUpper, the
//   lower-bound cell otherwise. *bound_end is 1 when every compared column
//   was equal through the last position.
// - CompareMaxKey refuses a node that is not a leaf with 1053.
// - IsMaxKey is true only for the maximal key InitNode writes.
// - CheckRangeKey clears *match when the key fails a condition, and clears
//   *go_on as well only when the failing condition lies at or before the
//   last condition position.
// - GetKeyDataID gives the DataID the row was inserted with.
//
// Design note, IsContinueScan. Whether a range scan goes on into the
// neighbour leaf is decided here once, for every class alike. A wrong 1
// costs one leaf read; a wrong 0 loses rows, so every doubt answers 1. With
// v the search value (compared over the leading conditions through the
// range column), M the largest key of the current leaf (both areas) and m
// its smallest:
//   forward:  22 and 23 give 1; 24 gives 1 when v > M, 25 when v >= M;
//             20 when v >= M; 27 and 28 when high >= M, 29 and 30 when
//             high > M;
//   backward: 24 and 25 give 1; 22 gives 1 when v < m, 23 when v <= m;
//             20 when v <= m; 27 and 29 when low <= m, 28 and 30 when
//             low < m;
//   any other kind gives 1; a leaf without keys gives 1; a node that is
//   not a leaf gives 0.
#include <cstdint>

#include "server/storage/btree/btree_node_operations.h"
#include "server/storage/btree/key_conditions.h"
#include "server/storage/btree/table_btree_node.h"

namespace trelun {

class TreePath;
struct KeyScanState;

// The uniqueness check an index file attaches to the key class of a unique
// index for one insert; the tree calls it through CheckUniqueKey.
class IUniqueKeyCheck {
 public:
  virtual ~IUniqueKeyCheck() = default;
  // `leaf_path` (may be null) receives the path of the check's descent when
  // the key may go in and the equal run was looked for in one leaf only:
  // that leaf, still locked, is where the insert goes on from instead of
  // descending again. Left empty (leaf_block 0) otherwise.
  [[nodiscard]] virtual int32_t CheckUniqueKey(const KeyConditionList& key, int64_t* waited, TreePath* leaf_path) = 0;
};

// Which cells of a condition list a comparison reads.
inline constexpr uint8_t kSearchModeLower = 1;
inline constexpr uint8_t kSearchModeUpper = 2;

// CompareLeaveKeyPtr modes that leave the DataID out: keys differing only
// in their row compare equal.
inline constexpr uint8_t kCompareValuesOnly = 1;
inline constexpr uint8_t kCompareValuesOnlyAlt = 5;
inline bool ComparesValuesOnly(uint8_t mode) { return mode == kCompareValuesOnly || mode == kCompareValuesOnlyAlt; }

inline constexpr uint8_t kScanForward = 0;
inline constexpr uint8_t kScanBackward = 1;

class BTreeKeyClass {
 public:
  virtual ~BTreeKeyClass() = default;

  // Hooks called after a separator change of an inner node and when an
  // entry of a level-2 node is removed; empty in the numeric classes.
  [[nodiscard]] virtual int32_t UpdateParentMaxKey(TreePath& /*path*/, const uint8_t* /*new_last_key*/,
                                                   uint8_t /*level*/) {
    return 0;
  }
  [[nodiscard]] virtual int32_t ReleaseTrunkKey(TableBTreeNode* /*node*/, const uint8_t* /*key*/) { return 0; }

  virtual int32_t GetKeyAreaOffset(uint8_t level) const = 0;
  virtual int32_t GetLeaveKeySize() const = 0;
  virtual int32_t GetTrunkKeySize() const = 0;
  // Bytes of a stored key (the high key and the key part of an entry).
  virtual int32_t KeyWidth() const = 0;
  // Fills list from a stored key: kind 20 and the value per column, in both
  // bound cells.
  [[nodiscard]] virtual int32_t GetMultiKeyValue(const TableBTreeNode* node, const uint8_t* key, uint8_t level,
                                                 KeyConditionList& list) const = 0;
  // Copies a key into a high-key area; a maximal key there stays unless
  // `force`.
  virtual void SetMaxKey(uint8_t* destination, const uint8_t* source, bool force) const = 0;
  virtual const uint8_t* GetEntryKey(const uint8_t* entry, uint8_t level) const = 0;
  uint8_t* GetEntryKey(uint8_t* entry, uint8_t level) const {
    return const_cast<uint8_t*>(GetEntryKey(static_cast<const uint8_t*>(entry), level));
  }
  virtual bool IsMaxKey(const uint8_t* key) const = 0;
  virtual int64_t GetKeyDataID(const TableBTreeNode* node, const uint8_t* entry) const = 0;
  // 1 when the position is not below the column count (cell untouched).
  [[nodiscard]] virtual int32_t GetValueFromKeyPtr(const TableBTreeNode* node, const uint8_t* key, uint8_t level,
                                                   int32_t position, ValueCell& cell) const = 0;
  // Whether every upper-bound cell can be stored in its key column:
  // kInvalidDataType for a value of a type the column cannot take. The tree
  // asks before it changes anything, so the entry builders never meet one.
  [[nodiscard]] virtual int32_t CheckEntryValues(const KeyConditionList& /*list*/) const { return 0; }
  // Writes a leaf entry from the upper-bound cells.
  virtual void BuildLeaveKey(uint8_t* entry, const KeyConditionList& list) const = 0;
  virtual uint32_t GetChildNode(const uint8_t* entry) const = 0;
  virtual void SetChildNode(uint8_t* entry, uint32_t child) const = 0;
  virtual void BuildTrunkKey(uint8_t* entry, const KeyConditionList& list, uint32_t child) const = 0;
  // Fills the upper-bound cells of list's first count conditions.
  [[nodiscard]] virtual int32_t GetUpperKeyValue(const TableBTreeNode* node, KeyConditionList& list,
                                                 const uint8_t* key, uint8_t level) const = 0;
  [[nodiscard]] virtual int32_t Compare(const KeyConditionList& list, const TableBTreeNode* node,
                                        const uint8_t* key, uint8_t search_mode, uint8_t level,
                                        int32_t last_column, int32_t* bound_end, int32_t* result) const = 0;
  // *result -1, 0 or 1 as key 1 is below, equal to or above key 2; mode
  // kCompareValuesOnly leaves the DataID out.
  [[nodiscard]] virtual int32_t CompareLeaveKeyPtr(const TableBTreeNode* node1, const uint8_t* key1,
                                                   const TableBTreeNode* node2, const uint8_t* key2, uint8_t mode,
                                                   int32_t* result) const = 0;
  [[nodiscard]] virtual int32_t CheckRangeKey(const KeyConditionList& list, const TableBTreeNode* node,
                                              const uint8_t* key, int32_t last_position, bool* go_on,
                                              bool* match) const = 0;
  [[nodiscard]] virtual int32_t GetKeyValue(const TableBTreeNode* node, const uint8_t* key, int32_t position,
                                            ValueCell& cell) const = 0;
  // Writes the class's maximal key.
  virtual void WriteMaxKey(uint8_t* destination) const = 0;

  // A key a scan found, tested against every condition and then against
  // the scan's row filter (key_scan_state.h). The classes that decide
  // nothing by the key alone leave both flags as they are.
  [[nodiscard]] virtual int32_t CheckScanKey(const KeyScanState& /*scan*/, const TableBTreeNode* /*node*/,
                                             const uint8_t* /*key*/, int32_t /*last_position*/, bool* /*go_on*/,
                                             bool* /*match*/) const {
    return 0;
  }
  // Whether a leaf entry a delete found belongs to the row it removes: 0
  // for every class whose keys end in the row's DataID (the search found
  // exactly that row).
  [[nodiscard]] virtual int32_t CheckKeyTimestamp(const TableBTreeNode* /*leaf*/, int32_t /*entry*/,
                                                  int64_t /*data_id*/) const {
    return 0;
  }

  // ---- The node layout ----
  // Sets up an empty node: header fields, then the maximal high key.
  virtual void InitNode(TableBTreeNode* node, uint16_t entry_width, int32_t key_array_offset, uint8_t level) const;
  // The old-key area: entries OldAreaFirst .. OldAreaLast, keys falling as
  // the entry number rises.
  virtual int32_t OldAreaFirst(const TableBTreeNode* node) const { return node->OldAreaStart(); }
  virtual int32_t OldAreaLast(const TableBTreeNode* node) const { return node->LastEntryIndex(); }
  // Counts, widths and offsets keep every entry inside the block; with
  // `counts` false the key counts are left out.
  virtual bool NodeIsSound(const TableBTreeNode* node, int32_t block_size, bool counts) const {
    return counts ? NodeHeaderIsSound(node, block_size) : NodeShapeIsSound(node, block_size);
  }
  // Whether an insert of `key` may need a split: such an insert is made
  // under the exclusive index lock.
  virtual bool IsNearlyFull(const TableBTreeNode* node, const KeyConditionList& /*key*/) const {
    return node->Level == 0 || node->KeyCount() + 2 >= node->Capacity;
  }
  virtual bool IsUnderfilled(const TableBTreeNode* node) const { return IsNodeUnderfilled(node); }
  virtual bool CanMerge(const TableBTreeNode* left, const TableBTreeNode* right) const {
    return CanMergeNodes(left, right);
  }
  // The node edits of a class with a layout of its own; null for the
  // fixed-entry node, which the tree edits itself.
  virtual const BTreeNodeOperations* OwnNodeOperations() const { return nullptr; }

  // The uniqueness check of an insert: `key` holds kind 20 and the key's
  // values, the row reference left out. 0 when the key may go in; a
  // nonzero code refuses it, with the transaction to wait for in *waited.
  // By default the check the caller attached decides (none: 0).
  // `leaf_path` as IUniqueKeyCheck's.
  [[nodiscard]] virtual int32_t CheckUniqueKey(const KeyConditionList& key, int64_t* waited, TreePath* leaf_path) {
    return unique_check_ == nullptr ? 0 : unique_check_->CheckUniqueKey(key, waited, leaf_path);
  }
  // Attaches the uniqueness check of one insert (null: none). The key
  // class does not own it.
  void SetUniqueCheck(IUniqueKeyCheck* check) { unique_check_ = check; }

  // Compares the search values with a leaf's high key over the columns
  // through last_column (-1: every column): 1053 for a node that is not a
  // leaf.
  [[nodiscard]] int32_t CompareMaxKey(const KeyConditionList& list, const TableBTreeNode* node, uint8_t search_mode,
                                      int32_t* result, int32_t last_column = -1) const;
  // Keys in one block by a tenth of the block: 4 when the key width is 0.
  virtual int32_t EstimateKeyCount(int32_t block_size) const;
  // See the design note above.
  int32_t IsContinueScan(const KeyConditionList& list, const TableBTreeNode* leaf, uint8_t direction) const;

  // Whether `to`, the right neighbour of `from`, has the higher high key:
  // high keys rise strictly along a level, and a right link that breaks
  // that is damage (a loop of links would otherwise be walked forever).
  bool HighKeyRises(const TableBTreeNode* from, const TableBTreeNode* to) const;

  // Entry with the largest key of both areas; -1 when the node is empty,
  // or when `skip_rightmost` and the high key is the maximal key.
  int32_t NodeMaxEntry(const TableBTreeNode* node, bool skip_rightmost) const;
  // Entry with the smallest key of both areas; -1 when the node is empty.
  int32_t NodeMinEntry(const TableBTreeNode* node) const;

 private:
  IUniqueKeyCheck* unique_check_ = nullptr;
};

}  // namespace trelun
