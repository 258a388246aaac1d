// The uniqueness check of an insert: the run of keys equal to the new key
// (its values, without the row reference) in the live keys, and in the
// deleted keys that a reader of the statement's snapshot may still see,
// leaf by leaf; each equal key's row decides through the data file's row
// test, unless the leaf holds only keys of ended transactions.
#include "core/common/result_codes.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

int32_t CMemoryTableBTree::CheckUniqueIndexKey(const TreeContext& context, const KeyConditionList& key,
                                               KeyLockSet& locks, KeyUniqueCheck& check, TreePath* leaf_path) {
  check.data_id = 0;
  check.area = 0;
  check.wait_stamp = 0;
  if (!check.first_attempt && (!check.checks_on || check.bypass)) return kOk;
  if (root_ == 0 || check.rows == nullptr) return kOk;
  TreePath own_path;
  TreePath& path = leaf_path != nullptr ? *leaf_path : own_path;
  uint32_t first_leaf = 0;
  const int32_t code = DescendAndFindDuplicate(context, key, locks, check, path, &first_leaf);
  // The insert goes on from the first leaf only while the path still ends
  // there (its lock stays with the caller): a run that went on to the
  // right leaves the insert a descent of its own.
  if (leaf_path != nullptr && (code != kOk || path.leaf_block != first_leaf || path.Node(kLeafLevel) == nullptr)) {
    leaf_path->Clear();
  }
  return code;
}

int32_t CMemoryTableBTree::DescendAndFindDuplicate(const TreeContext& context, const KeyConditionList& key,
                                                   KeyLockSet& locks, KeyUniqueCheck& check, TreePath& path,
                                                   uint32_t* first_leaf) {
  AreaSearch search;
  search.search_kind = kSearchRead;
  int32_t code = SetSearchKinds(key, search);
  if (code == kOk) code = DescendToLeaf(context, key, search, path, locks.index_mode);
  if (code != kOk) return code;
  *first_leaf = path.leaf_block;
  if (!check.first_attempt && locks.leaf_mode != 0) locks.leaf_mode = kIndexExclusive;
  code = LockAndCheckLeaf(locks, path);
  if (code != kOk) return code;
  // The first leaf's lock stays with the caller; the leaves after it are
  // held one at a time in the second holder.
  locks.two_holders = 1;
  code = FindDuplicateKey(context, key, path, locks, check);
  locks.two_holders = 0;
  locks.UnlockSecondHolder();
  return code;
}

int32_t CMemoryTableBTree::FindDuplicateKey(const TreeContext& context, const KeyConditionList& key, TreePath& path,
                                            KeyLockSet& locks, KeyUniqueCheck& check) {
  bool new_open = true;
  bool old_open = true;
  bool new_started = false;
  bool old_started = false;
  // One area of the leaf: 0 to go on, 1064 or 1096 decided, or a failure.
  // A run already started goes on at the area's first entry in key order.
  auto check_area = [&](const TableBTreeNode* leaf, uint8_t area, bool& open, bool& started, bool trust) {
    int32_t entry = area == kNewKeyArea ? 0 : keys_->OldAreaLast(leaf);
    if (!started) {
      if (const int32_t code = FindEqualRunStart(key, leaf, area, &entry, &open); code != kOk) return code;
    }
    if (entry < 0 || !open) return kOk;
    started = true;
    bool duplicate = false;
    if (const int32_t code = CheckEqualKeyRun(key, leaf, area, entry, trust, &open, &duplicate, check); code != kOk) {
      return code;
    }
    if (duplicate) {
      check.area = area;
      return kDuplicateEntry;
    }
    return check.wait_stamp != 0 ? kUniqueKeyWait : kOk;
  };
  for (;;) {
    const TableBTreeNode* leaf = path.Node(kLeafLevel);
    if (leaf == nullptr) return kNullArgument;
    // Live keys: a leaf last changed before every transaction the snapshot
    // could not see is trusted.
    if (new_open && leaf->NewKeyCount > 0) {
      const bool trust = leaf->ChangeStamp < check.snapshot_low_bound;
      if (const int32_t code = check_area(leaf, kNewKeyArea, new_open, new_started, trust); code != kOk) return code;
    }
    // Deleted keys matter while a reader of the snapshot may see them.
    if (old_open && leaf->OldKeyCount > 0 && leaf->OldKeyStamp >= context.snapshot_stamp) {
      if (const int32_t code = check_area(leaf, kOldKeyArea, old_open, old_started, false); code != kOk) return code;
    }
    if ((!new_open && !old_open) || leaf->RightLink == 0) return kOk;
    // A key below the leaf's high key has no equal key further right.
    int32_t sign = 0;
    int32_t code = keys_->CompareMaxKey(key, leaf, kSearchModeLower, &sign);
    if (code != kOk) return code;
    if (sign < 0) return kOk;
    code = MoveToRightSibling(path, kLeafLevel, kNewKeyArea, true);
    if (code == kOk && path.Node(kLeafLevel) == nullptr) code = kBtreeNoKeyMatched;
    if (code == kOk) code = LockAndCheckLeaf(locks, path);
    if (code != kOk) return code;
  }
}

int32_t CMemoryTableBTree::FindEqualRunStart(const KeyConditionList& key, const TableBTreeNode* leaf, uint8_t area,
                                             int32_t* entry, bool* open) const {
  *entry = -1;
  AreaSearch search;
  search.search_kind = kSearchRead;
  search.match_kind = kMatchFirst;
  search.area = area;
  search.last_column = key.count - 1;
  if (area == kNewKeyArea) {
    search.low = 0;
    search.high = leaf->NewKeyCount - 1;
  } else {
    // Where the old-key area lies is the key class's layout: behind the
    // live keys in a node of variable-length keys, at the block's end in a
    // node of fixed-width ones.
    search.low = keys_->OldAreaFirst(leaf);
    search.high = keys_->OldAreaLast(leaf);
  }
  if (search.high < search.low) return kOk;
  const int32_t code = BinarySearchArea(key, leaf, search);
  if (code != kOk) return code;
  if (search.found) {
    *entry = search.result;
    return kOk;
  }
  // No equal key here: the run can only begin in a later leaf when every
  // key of the area is below the key.
  const int32_t last = area == kNewKeyArea ? search.high : search.low;
  int32_t bound_end = 0;
  int32_t sign = 0;
  const int32_t compared = keys_->Compare(key, leaf, keys_->GetEntryKey(leaf->Entry(last), kLeafLevel),
                                          kSearchModeLower, kLeafLevel, search.last_column, &bound_end, &sign);
  if (compared != kOk) return compared;
  if (sign <= 0) *open = false;
  return kOk;
}

int32_t CMemoryTableBTree::HoldsNullValue(const TableBTreeNode* leaf, const uint8_t* key, int32_t last_column,
                                          bool* holds_null) const {
  // A key class may store NULL in the same bytes as a value (an integer's
  // smallest): such a key compares equal to that value, yet NULL equals no
  // key, so the key's values are read (from the row where they must be).
  *holds_null = false;
  for (int32_t column = 0; column <= last_column; ++column) {
    ValueCell value;
    const int32_t code = keys_->GetKeyValue(leaf, key, column, value);
    // No row to read the value from: the row test decides.
    if (code == kNoRowFound) return kOk;
    if (code != kOk) return code;
    if (value.type == ValueType::Null) {
      *holds_null = true;
      return kOk;
    }
  }
  return kOk;
}

int32_t CMemoryTableBTree::CheckEqualKeyRun(const KeyConditionList& key, const TableBTreeNode* leaf, uint8_t area,
                                            int32_t entry, bool trust, bool* open, bool* duplicate,
                                            KeyUniqueCheck& check) const {
  *duplicate = false;
  check.wait_stamp = 0;
  const int32_t last_column = key.count - 1;
  for (;;) {
    const uint8_t* entry_key = keys_->GetEntryKey(leaf->Entry(entry), kLeafLevel);
    int32_t bound_end = 0;
    int32_t sign = 0;
    const int32_t code =
        keys_->Compare(key, leaf, entry_key, kSearchModeLower, kLeafLevel, last_column, &bound_end, &sign);
    if (code != kOk) return code;
    if (sign != 0) {
      *open = false;  // the run ended inside this leaf
      return kOk;
    }
    check.data_id = keys_->GetKeyDataID(leaf, leaf->Entry(entry));
    bool holds_null = false;
    if (const int32_t read = HoldsNullValue(leaf, entry_key, last_column, &holds_null); read != kOk) return read;
    if (!holds_null && (check.own_row == 0 || check.data_id != check.own_row)) {
      if (trust) {
        *duplicate = true;
        return kOk;
      }
      const int32_t tested = check.rows->CheckUnique(check.data_id, area, duplicate, &check.wait_stamp);
      if (tested != kOk) return tested;
      if (*duplicate || check.wait_stamp != 0) return kOk;
    }
    if (area == kNewKeyArea) {
      if (entry >= leaf->NewKeyCount - 1) return kOk;
      ++entry;
    } else {
      if (entry <= keys_->OldAreaFirst(leaf)) return kOk;
      --entry;
    }
  }
}

}  // namespace trelun
