#pragma once
// The pieces every key operation of a cached index shares: the index lock
// held for one call, and the tree of the index's key class over the file's
// blocks for one call.
#include <cstdint>

#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/index/index_key_services.h"
#include "server/storage/index/index_search_state.h"
#include "server/storage/index/node_key_class.h"

namespace trelun {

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

// Runs `once(first_attempt)` until it answers anything but a wait for
// another transaction (kUniqueKeyWait, the transaction in the state's
// conflicting_transaction), which is waited for with nothing of the index
// held: the answer of the last attempt, or the wait's failure.
template <typename Once>
int32_t RepeatAfterWaits(IIndexKeyServices& keys, const IndexFileContext& context, IndexSearchState& state,
                         Once once) {
  for (bool first_attempt = true;; first_attempt = false) {
    int32_t code = once(first_attempt);
    if (code != kUniqueKeyWait) return code;
    code = keys.WaitTransactionEnd(context, state.conflicting_transaction);
    if (code != kOk) return code;
    state.conflicting_transaction = 0;
  }
}

// The tree of an index whose keys live in its nodes, for one call, over
// the file's blocks on behalf of the caller, with the key class of the
// index's kind and the call's key.
class TreeKeyCall {
 public:
  TreeKeyCall(CCacheIndexFile& file, const IndexFileContext& context, const IndexSearchState& state, uint32_t root,
              const KeyRowReader* rows = nullptr)
      : key_class_(state.key_kind, rows), nodes_(file, context), block_locks_(file, context),
        tree_(&nodes_,
              BTreeIndex{static_cast<uint32_t>(state.index->m_nIndexID), state.key_kind,
                         state.index->m_pRecycleBlocks},
              key_class_.keys(), root) {}

  // The key columns and the key: 0, 1055 for columns the kind cannot
  // store, kBadArgument for a key that does not fit them.
  [[nodiscard]] int32_t Prepare(const IndexSearchState& state) { return key_class_.Prepare(state, key_); }
  // The key columns alone, for the calls that bring no key.
  [[nodiscard]] int32_t PrepareColumns(const IndexSearchState& state) {
    return key_class_.PrepareColumns(state.index);
  }
  BTreeKeyClass& keys() { return *key_class_.keys(); }
  CMemoryTableBTree& tree() { return tree_; }
  IIndexBlockLocks* block_locks() { return &block_locks_; }
  const KeyConditionList& key() const { return key_; }

 private:
  NodeKeyClass key_class_;
  KeyConditionList key_;
  CachedIndexNodeFile nodes_;
  CachedIndexBlockLocks block_locks_;
  CMemoryTableBTree tree_;
};


}  // namespace trelun
