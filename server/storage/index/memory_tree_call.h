#pragma once
// The tree of one memory B-tree index for one call, over the memory file's
// node blocks, with the key class of the index's kind and the call's key:
// what the file's key operations and the index scans of memory tables run.
// The caller holds the index lock (exclusive for changes, shared for
// reads), which keeps every writer out of the tree while it reads.
#include <cstdint>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/index_search_state.h"
#include "server/storage/index/memory_btree_node_file.h"
#include "server/storage/index/node_key_class.h"

namespace trelun {

// The leaf locks of a tree read under the shared index lock that every
// writer needs exclusively: there is nothing for them to keep out.
class HeldIndexLeaves final : public IIndexBlockLocks {
 public:
  int32_t LockBlock(uint32_t, uint32_t, uint8_t, uint32_t) override { return 0; }
  void UnlockBlock(uint32_t, uint32_t, uint8_t) override {}
};

class MemoryTreeCall {
 public:
  MemoryTreeCall(CMemoryBTreeFile& file, const IndexFileContext& context, const IndexSearchState& state,
                 uint32_t root, const KeyRowReader* rows = nullptr)
      : key_class_(state.key_kind, rows), nodes_(file, context),
        tree_(&nodes_,
              BTreeIndex{static_cast<uint32_t>(state.index->m_nIndexID), state.key_kind,
                         state.index->m_pRecycleBlocks},
              key_class_.keys(), root) {}
  MemoryTreeCall(const MemoryTreeCall&) = delete;
  MemoryTreeCall& operator=(const MemoryTreeCall&) = delete;

  [[nodiscard]] int32_t Prepare(const IndexSearchState& state) { return key_class_.Prepare(state, key_); }
  [[nodiscard]] int32_t PrepareColumns(const IndexSearchState& state) {
    return key_class_.PrepareColumns(state.index);
  }
  BTreeKeyClass& keys() { return *key_class_.keys(); }
  CMemoryTableBTree& tree() { return tree_; }
  MemoryBTreeNodeFile& nodes() { return nodes_; }
  IIndexBlockLocks* block_locks() { return &leaves_; }
  const KeyConditionList& key() const { return key_; }

 private:
  NodeKeyClass key_class_;
  KeyConditionList key_;
  MemoryBTreeNodeFile nodes_;
  HeldIndexLeaves leaves_;
  CMemoryTableBTree tree_;
};

// The tree of a call that reads an index's keys under the shared index
// lock (its largest key, an estimate): the index's key columns, the rows
// behind keys that need them, and a lock set that reads leaves shared.
struct MemoryTreeRead {
  MemoryTreeRead(CMemoryBTreeFile& file, const IndexFileContext& context, IIndexKeyServices& services,
                 IndexInfo* index, uint32_t root)
      : state(ReadState(index)),
        call(file, context, state, root, services.RowReader(context, index)),
        locks(call.block_locks(), state.index_id, kIndexShared) {
    locks.leaf_mode = kIndexShared;
  }
  MemoryTreeRead(const MemoryTreeRead&) = delete;
  MemoryTreeRead& operator=(const MemoryTreeRead&) = delete;
  [[nodiscard]] int32_t Prepare() { return call.PrepareColumns(state); }

  static IndexSearchState ReadState(IndexInfo* index) {
    IndexSearchState read;
    read.index = index;
    read.index_id = static_cast<uint32_t>(index->m_nIndexID);
    read.key_kind = index->m_nIndexType;
    return read;
  }

  IndexSearchState state;
  MemoryTreeCall call;
  KeyLockSet locks;
};

}  // namespace trelun
