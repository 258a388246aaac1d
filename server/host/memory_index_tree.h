#pragma once
// One index of a memory B-tree file as an index scan of the query driver
// reads it: while a range is read the index lock is held shared, which
// keeps every writer of the index out (they change it under the exclusive
// lock), so the scan takes no leaf locks; it lets go of the lock when a
// writer waits (between two leaves) and finds its place again in the tree
// as it stands when it has it back. Between leaves the session is checked.
#include <cstdint>
#include <optional>

#include "server/host/cached_index_tree.h"
#include "server/sql/exec/index_range_source.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/index/memory_tree_call.h"
#include "server/storage/index/tree_key_call.h"

namespace trelun {

class MemoryIndexTree final : public IIndexTree {
 public:
  // As CachedIndexTree, over a tree key kind's index of a memory B-tree file.
  MemoryIndexTree(CMemoryBTreeFile& file, IIndexKeyServices& services, IndexInfo& index,
                  const IndexFileContext& context, IScanSession* session, const KeyRowReader* rows,
                  const uint16_t* prefix_chars);

  CMemoryTableBTree Tree() override { return call_->tree(); }
  IIndexBlockLocks* BlockLocks() override { return &leaves_; }
  uint32_t IndexId() const override { return state_.index_id; }
  const TreeContext& Context() const override { return stamps_; }
  IScanRowCheck* RowCheck() override { return &check_; }
  IScanSession* Session() override { return session_; }
  bool WriterWaiting() override { return services_.ExclusiveWaiting(context_, state_.index); }
  [[nodiscard]] int32_t Hold() override;
  void LetGo() override;

 private:
  CMemoryBTreeFile& file_;
  IIndexKeyServices& services_;
  IndexFileContext context_;
  IndexSearchState state_;
  HeldIndexLock lock_;
  TreeContext stamps_;
  IScanSession* session_;
  const KeyRowReader* rows_;
  VisibleKeyCheck check_;
  HeldIndexLeaves leaves_;
  std::optional<MemoryTreeCall> call_;  // after the lock: let go first
};

}  // namespace trelun
