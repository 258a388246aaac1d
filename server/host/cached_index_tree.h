#pragma once
// One index of a cached index file as an index scan of the query driver
// reads it: while a range is read the index lock is held shared and the
// tree is the one under the index's root then; the scan lets go of both
// when a writer waits for the index exclusively (between two leaves) and
// finds its place again in the tree as it stands when it has them back.
// Between leaves the session is checked, so a killed session's scan ends.
#include <cstdint>
#include <optional>

#include "server/sql/exec/index_range_source.h"
#include "server/storage/index/tree_key_call.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {

// The session check of a scan between two leaves: 0, or the session's
// kill or the server's stop.
class ScanSessionCheck final : public IScanSession {
 public:
  ScanSessionCheck(ISessionHooks* hooks, SessionTransaction* session) : hooks_(hooks), session_(session) {}
  [[nodiscard]] int32_t CheckSessionState() override {
    return hooks_ != nullptr && session_ != nullptr ? hooks_->CheckSessionState(session_) : 0;
  }

 private:
  ISessionHooks* hooks_;
  SessionTransaction* session_;
};

class CachedIndexTree final : public IIndexTree {
 public:
  // `index` is a tree key kind's index of `file`; `session` may be null;
  // `rows` reads the rows behind keys that need them (null: the services'
  // reader).
  CachedIndexTree(CCacheIndexFile& file, IIndexKeyServices& services, IndexInfo& index,
                  const IndexFileContext& context, IScanSession* session, const KeyRowReader* rows = nullptr);

  CMemoryTableBTree Tree() override { return call_->tree(); }
  IIndexBlockLocks* BlockLocks() override { return call_->block_locks(); }
  uint32_t IndexId() const override { return state_.index_id; }
  const TreeContext& Context() const override { return stamps_; }
  // Every key of the tree is handed out: the driver reads each row as the
  // statement's snapshot sees it and checks it against the whole WHERE.
  IScanRowCheck* RowCheck() override { return nullptr; }
  IScanSession* Session() override { return session_; }
  bool WriterWaiting() override { return services_.ExclusiveWaiting(context_, state_.index); }
  // The index lock shared and the tree under the root as it is now: kOk;
  // the lock's code; the file's for the root; 1055 for a kind without a key
  // class in the nodes.
  [[nodiscard]] int32_t Hold() override;
  void LetGo() override;

 private:
  CCacheIndexFile& file_;
  IIndexKeyServices& services_;
  IndexFileContext context_;
  IndexSearchState state_;
  HeldIndexLock lock_;
  TreeContext stamps_;
  IScanSession* session_;
  const KeyRowReader* rows_;
  std::optional<TreeKeyCall> call_;  // after the lock: let go first
};

}  // namespace trelun
