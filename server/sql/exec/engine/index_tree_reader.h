#pragma once
// The index trees an index scan of the query driver reads, whichever file
// holds the index, with the session check between leaves and the check of
// the row version a key names.
#include <cstdint>
#include <optional>

#include "core/common/result_codes.h"
#include "server/sql/exec/index_range_source.h"
#include "server/storage/index/memory_tree_call.h"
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

// Whether the row an entry names holds the entry's key as the scan's
// snapshot sees the row. A leaf whose deleted keys this snapshot may still
// need hands them out beside the current ones, so an UPDATE of a key
// column leaves the row under its old and its new key (in the same leaf or
// another): only the entry of the version the snapshot reads is the row's.
// Leaves no transaction has changed since the snapshot's low stamp are
// passed without a look at the rows.
class VisibleKeyCheck final : public IScanRowCheck {
 public:
  VisibleKeyCheck(const IndexInfo& index, const uint16_t* prefix_chars) : index_(index), prefix_chars_(prefix_chars) {}
  void Bind(const BTreeKeyClass* keys, const KeyRowReader* rows, int64_t snapshot_stamp) {
    keys_ = keys;
    rows_ = rows;
    snapshot_stamp_ = snapshot_stamp;
  }
  [[nodiscard]] int32_t CheckRecordValid(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key,
                                         bool* visible) override;
  bool KnewKeyOf(int64_t data_id) const override { return data_id == known_[0] || data_id == known_[1]; }

 private:
  [[nodiscard]] int32_t Check(int64_t data_id, const TableBTreeNode* leaf, const uint8_t* key, bool* visible);
  const IndexInfo& index_;
  const uint16_t* prefix_chars_;  // by 1-based key column, null for none
  const BTreeKeyClass* keys_ = nullptr;
  const KeyRowReader* rows_ = nullptr;
  int64_t snapshot_stamp_ = 0;
  bool knew_ = false;       // by the check under way
  int64_t known_[2] = {};   // rows of the last two keys known (data ids are never 0)
};

// One index as an index scan of the query driver reads it, over the
// index's file and the tree call of its kind: while a range is read the
// index lock is held shared and the tree is the one under the index's root
// then; the scan lets go of both when a writer waits for the index
// exclusively (between two leaves) and finds its place again in the tree
// as it stands when it has them back. Between leaves the session is
// checked, so a killed session's scan ends. The call brings the leaf locks
// its file needs: a cached index file's block locks; none for a memory
// B-tree file, whose writers all take the index lock exclusively.
template <typename File, typename Call>
class IndexTreeReader final : public IIndexTree {
 public:
  // `index` is a tree key kind's index of `file`; `session` may be null;
  // `rows` reads the rows behind keys that need them (null: the services'
  // reader).
  // `prefix_chars` (by 1-based key column) holds the characters a text key
  // keeps, null for none.
  IndexTreeReader(File& file, IIndexKeyServices& services, IndexInfo& index, const IndexFileContext& context,
                  IScanSession* session, const KeyRowReader* rows = nullptr, const uint16_t* prefix_chars = nullptr)
      : file_(file),
        services_(services),
        context_(context),
        lock_(services, context_, &index),
        session_(session),
        rows_(rows),
        check_(index, prefix_chars) {
    state_.index = &index;
    state_.index_id = static_cast<uint32_t>(index.m_nIndexID);
    state_.key_kind = index.m_nIndexType;
  }

  CMemoryTableBTree Tree() override { return call_->tree(); }
  IIndexBlockLocks* BlockLocks() override { return call_->block_locks(); }
  uint32_t IndexId() const override { return state_.index_id; }
  const TreeContext& Context() const override { return stamps_; }
  // The driver reads each row as the statement's snapshot sees it and
  // checks it against the whole WHERE; the check passes over the entries
  // that are not that version's key.
  IScanRowCheck* RowCheck() override { return &check_; }
  IScanSession* Session() override { return session_; }
  bool WriterWaiting() override { return services_.ExclusiveWaiting(context_, state_.index); }
  // The index lock shared and the tree under the root as it is now: kOk;
  // the lock's code; the file's for the root; 1055 for a kind without a key
  // class in the nodes.
  [[nodiscard]] int32_t Hold() override {
    LetGo();
    if (!IsTreeKeyKind(state_.key_kind)) return kBtreeIndexTypeInvalid;
    stamps_ = services_.TreeStamps(context_);
    int32_t code = lock_.Take(kIndexShared);
    if (code != kOk) return code;
    uint32_t root = 0;
    code = file_.GetRootBlock(&root, state_.index_id);
    if (code == kOk) {
      // An index without keys has root 0: its scan finds nothing.
      call_.emplace(file_, context_, state_, root,
                    rows_ != nullptr ? rows_ : services_.RowReader(context_, state_.index));
      code = call_->PrepareColumns(state_);
      if (code == kOk) check_.Bind(&call_->keys(), rows_, stamps_.snapshot_stamp);
    }
    if (code != kOk) LetGo();
    return code;
  }
  void LetGo() override {
    check_.Bind(nullptr, nullptr, 0);
    call_.reset();
    lock_.Release();
  }

 private:
  File& file_;
  IIndexKeyServices& services_;
  IndexFileContext context_;
  IndexSearchState state_;
  HeldIndexLock lock_;
  TreeContext stamps_;
  IScanSession* session_;
  const KeyRowReader* rows_;
  VisibleKeyCheck check_;
  std::optional<Call> call_;  // after the lock: let go first
};

using CachedIndexTree = IndexTreeReader<CCacheIndexFile, TreeKeyCall>;
using MemoryIndexTree = IndexTreeReader<CMemoryBTreeFile, MemoryTreeCall>;

}  // namespace trelun
