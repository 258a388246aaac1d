#pragma once
// CMemoryBTreeIndex: one index of a memory table, a B-link tree whose nodes
// are 8192-byte blocks of the memory B-tree file. The tree's algorithms are
// the table B-tree's (CMemoryTableBTree) over the memory file's node slots:
// live keys in each leaf's live area, keys deleted but still seen by older
// snapshots in its deleted area, at most four levels.
//
// The caller holds the index lock: shared for reads and for inserts that
// fit their leaf, exclusive for the rest. An insert under the shared lock
// that needs a new root or a structure change answers
// kInsertNeedsExclusive; the caller repeats it under the exclusive lock.
#include <cstdint>

#include "core/maps/map_int.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/memory_btree_node_file.h"

namespace trelun {

// The two figures a memory index gives the optimiser for key conditions:
// the keys they select, summed over the alternatives of an IN list, and
// that count in tenths of a node (keys / the key class's keys in a tenth
// of a node, 68 for 12-byte entries), which prices the leaves a read
// crosses.
struct MemoryKeyEstimate {
  int64_t keys = 0;
  int64_t node_tenths = 0;
};

class CMemoryBTreeIndex {
 public:
  CMemoryBTreeIndex(CMemoryBTreeFile& file, const IndexFileContext& context, const BTreeIndex& index,
                    BTreeKeyClass* keys, IIndexBlockLocks* block_locks)
      : nodes_(file, context), index_(index), keys_(keys), block_locks_(block_locks) {}

  // The tree as it stands now (its root read from the directory).
  CMemoryTableBTree Tree() {
    return CMemoryTableBTree(&nodes_, index_, keys_, nodes_.GetRootBlock(index_.index_id));
  }
  IIndexNodeFile* nodes() { return &nodes_; }
  IIndexBlockLocks* block_locks() const { return block_locks_; }
  uint32_t index_id() const { return index_.index_id; }

  // Inserts one row's key under the index lock held in `index_mode`: 0;
  // kInsertNeedsExclusive (repeat exclusively); 1064 / 1096 from the
  // uniqueness check (*waited: the transaction to wait for); the file's
  // allocation failures. A tree without root gets an empty leaf root,
  // made only under the exclusive lock.
  [[nodiscard]] int32_t InsertKey(const TreeContext& context, const KeyConditionList& key, bool check_unique,
                                  uint8_t index_mode, int64_t* waited);
  // Moves a row's live key to its leaf's deleted area (exclusive lock).
  [[nodiscard]] int32_t DeleteKey(const TreeContext& context, const KeyConditionList& key, KeyRemoval& removal);
  // Whether the key is in the tree (shared lock): 0 with *found.
  [[nodiscard]] int32_t FindKey(const TreeContext& context, const KeyConditionList& key, bool* found);
  // The estimate of the request's conditions (shared lock): 0 with
  // *estimate (nothing selected for a condition the index cannot serve);
  // 1050 for a tree without root; 1503 for a kind no estimate knows; the
  // tree's read failures. The request keeps the table B-tree's figures.
  [[nodiscard]] int32_t EstimateKeys(const TreeContext& context, KeyEstimateRequest& request,
                                     MemoryKeyEstimate* estimate);
  // Frees every node and clears the root (exclusive lock).
  [[nodiscard]] int32_t DropIndexTree();

 private:
  [[nodiscard]] int32_t EnsureRoot(uint8_t index_mode);

  MemoryBTreeNodeFile nodes_;
  BTreeIndex index_;
  BTreeKeyClass* keys_;
  IIndexBlockLocks* block_locks_;
};

}  // namespace trelun
