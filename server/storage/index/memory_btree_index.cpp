/*
 * Runs one index's key operations by handing the shared tree algorithms a fresh tree object and a
 * matching lock set. Each operation builds its tree from the root the directory holds at that
 * moment, so a root set by an earlier call is picked up. Inserts make a missing root first; a
 * search or a drop of an index without root ends at once with success.
 */
#include "server/storage/index/memory_btree_index.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t CMemoryBTreeIndex::EnsureRoot(uint8_t index_mode) {
  if (nodes_.GetRootBlock(index_.index_id) != 0) return kOk;
  // Two writers under the shared lock must not both make a root.
  if (index_mode != kIndexExclusive) return kInsertNeedsExclusive;
  // The leaf is allocated before the directory names it, so a failed allocation leaves the index
  // without root as before.
  uint32_t block = 0;
  int32_t code = nodes_.AllocBlock(index_.index_id, kLeafLevel, &block);
  if (code != kOk) return code;
  code = nodes_.SetRootBlock(index_.index_id, block);
  if (code != kOk) (void)nodes_.FreeBlock(index_.index_id, block);  // the directory's failure is the answer
  return code;
}

int32_t CMemoryBTreeIndex::InsertKey(const TreeContext& context, const KeyConditionList& key, bool check_unique,
                                     uint8_t index_mode, int64_t* waited) {
  // This has to come before Tree(), which reads the root number once, when the tree object is
  // made.
  int32_t code = EnsureRoot(index_mode);
  if (code != kOk) return code;
  KeyLockSet locks(block_locks_, index_.index_id, index_mode);
  CMemoryTableBTree tree = Tree();
  return tree.InsertIndex(context, key, check_unique, locks, waited);
}

int32_t CMemoryBTreeIndex::DeleteKey(const TreeContext& context, const KeyConditionList& key, KeyRemoval& removal) {
  KeyLockSet locks(block_locks_, index_.index_id, kIndexExclusive);
  CMemoryTableBTree tree = Tree();
  return tree.DeleteIndex(context, key, &locks, removal);
}

int32_t CMemoryBTreeIndex::FindKey(const TreeContext& context, const KeyConditionList& key, bool* found) {
  *found = false;
  CMemoryTableBTree tree = Tree();
  if (tree.root() == 0) return kOk;
  KeyLockSet locks(block_locks_, index_.index_id, kIndexShared);
  locks.leaf_mode = kIndexShared;
  TreePath path;
  return tree.FindKey(context, key, path, locks, found);
}

int32_t CMemoryBTreeIndex::EstimateKeys(const TreeContext& context, KeyEstimateRequest& request,
                                        MemoryKeyEstimate* estimate) {
  *estimate = MemoryKeyEstimate{};
  request.counted = 0;
  request.keys_per_tenth = 0;
  KeyLockSet locks(block_locks_, index_.index_id, kIndexShared);
  locks.leaf_mode = kIndexShared;
  if (const int32_t code = Tree().EstimateRangeRows(context, locks, request); code != kOk) return code;
  estimate->keys = request.counted;
  // Whole division drops the remainder: at 68 keys per tenth, 200 counted keys give 2 and 50 give
  // 0.
  estimate->node_tenths = request.keys_per_tenth > 0 ? request.counted / request.keys_per_tenth : 0;
  return kOk;
}

int32_t CMemoryBTreeIndex::DropIndexTree() {
  CMemoryTableBTree tree = Tree();
  if (tree.root() == 0) return kOk;
  // The root is cleared only after the nodes went; a failed drop leaves the entry's root as it
  // was.
  int32_t code = tree.DropTree();
  if (code != kOk) return code;
  return nodes_.SetRootBlock(index_.index_id, 0);
}

}  // namespace trelun
