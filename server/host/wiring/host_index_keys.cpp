#include "server/host/wiring/host_index_keys.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/cached_block_context.h"
#include "server/host/wiring/host_data_file.h"
#include "server/sql/exec/engine/table_row_access.h"
#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/exec/memory_table_rows.h"
#include "server/sql/exec/stored_row_key_reader.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/table_btree_node.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/index/base_index_file.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/records/stored_record_key.h"
#include "server/system/sessions/row_lock_wait.h"

namespace trelun {
namespace {

CExecuteContext ExecuteContextOf(const IndexFileContext& context) {
  CExecuteContext exec;
  exec.stamp = context.stamp;
  exec.session = context.session;
  return exec;
}

IndexLockView ViewOf(IndexInfo* index, IndexLockState* state) {
  IndexLockView view;
  view.lock = state;
  view.index_id = index->m_nIndexID;
  view.table_name = index->m_pObject != nullptr ? index->m_pObject->m_sObjectName : nullptr;
  view.index_name = index->m_sIndexName;
  return view;
}

class EndedTest final : public ITransactionEndTest {
 public:
  explicit EndedTest(IIndexLockStamps& stamps) : stamps_(stamps) {}
  bool Finished(int64_t stamp) override { return !stamps_.TransactionRunning(stamp); }

 private:
  IIndexLockStamps& stamps_;
};

// The caller of one key operation and the table of its index, kept for
// the rows the operation reads.
class KeyOperationTable {
 public:
  void Prepare(const IndexFileContext& context, IndexInfo* index, const HostIndexKeyParts& parts) {
    exec_ = ExecuteContextOf(context);
    table_ = index != nullptr ? index->m_pObject : nullptr;
    // The check of a running writer's saved versions reads them by the table.
    exec_.current_object = index != nullptr ? index->m_pObject : nullptr;
    parts_ = &parts;
  }

 protected:
  // The table's data file and manager and the parts of a read by the
  // caller (no saved versions: the row's slot and its newest version are
  // read): false for a table of a file kind that holds no rows, or none.
  bool TableFiles(TableRowAccess* access, CachedBlockParts* block_parts) const {
    if (table_ == nullptr || parts_ == nullptr || !TableRowsOf(*table_, access)) return false;
    block_parts->context = &exec_;
    block_parts->stamps = parts_->stamps;
    block_parts->zone = parts_->zone ? parts_->zone() : nullptr;
    return true;
  }

  mutable CExecuteContext exec_;
  const ObjectInfo* table_ = nullptr;
  const HostIndexKeyParts* parts_ = nullptr;
};

// The block of the row an equal key names: a cached table's pinned by
// `guard`, a memory table's from its block map. Null with kOk when the
// table no longer has the block (it holds no row in the way).
int32_t RowBlockOf(const TableRowAccess& access, SessionTransaction* session, CacheBlockGuard& guard, DataID id,
                   CMemoryBlock** block) {
  *block = nullptr;
  if (access.memory != nullptr) {
    *block = access.memory->GetBlockByDataID(id);
    return kOk;
  }
  CTableBlock* loaded = nullptr;
  const int32_t code =
      access.cached->LoadTableBlock(session, guard, static_cast<uint32_t>(DataIDBlock(id)), &loaded);
  if (code == kDataIdToPointerFailed || code == kNullArgument) return kOk;
  *block = loaded;
  return code;
}

// Whether the row an equal key names stands in the way, read in the
// table's data file: a live row of an ended transaction or of the
// caller's own does; a running writer's row is waited for. A deleted key
// stands in no one's way once its deleter has ended, but while the
// deleter runs the check waits for it: a rollback would put the key back.
class TableRowTest final : public IUniqueRowTest, public KeyOperationTable {
 public:
  int32_t CheckUnique(int64_t data_id, uint8_t area, bool* duplicate, int64_t* wait_stamp) override {
    *duplicate = false;
    *wait_stamp = 0;
    const uint8_t mode = area == kNewKeyArea ? kUniqueFindRow : kUniqueWaitsOnly;
    UniqueCheck out;
    if (const int32_t code = WithRowBlock(data_id, [&](CMemoryBlock& block, BlockContext& context) {
          // The key is not compared: any version its running writer saved
          // may hold it, so the check waits rather than guess.
          return block.CheckUnique(context, static_cast<DataID>(data_id), RowKey{}, mode, &out);
        });
        code != kOk) {
      return code;
    }
    *wait_stamp = out.wait_for;
    *duplicate = mode == kUniqueFindRow && out.wait_for == 0 && out.not_found == 0;
    return kOk;
  }

  int32_t KeyRemovalSettled(int64_t data_id, int64_t horizon, bool* settled) override {
    *settled = true;  // a row whose block is gone needs no key
    return WithRowBlock(data_id, [&](CMemoryBlock& block, BlockContext& context) {
      return block.RemovalSettled(context, static_cast<DataID>(data_id), horizon, settled);
    });
  }

 private:
  // Runs `use` on the row's block, read from its slot alone; 0 without
  // running it when the table no longer has the block.
  template <typename Use>
  int32_t WithRowBlock(int64_t data_id, Use use) {
    TableRowAccess access;
    CachedBlockParts block_parts;
    if (!TableFiles(&access, &block_parts)) return kNullArgument;
    block_parts.waits = &parts_->waits;
    BlockContext block_context = TableBlockContext(block_parts, access);
    CacheBlockGuard guard(access.cached != nullptr ? access.cached->cache() : nullptr);
    CMemoryBlock* block = nullptr;
    if (const int32_t code = RowBlockOf(access, exec_.session, guard, static_cast<DataID>(data_id), &block);
        code != kOk || block == nullptr) {
      return code;
    }
    return use(*block, block_context);
  }
};

thread_local TableRowTest row_test;

// The newest version of the row behind a key, read in the table's data
// file: what a key operation that is not a scan (the uniqueness check, an
// estimate, the largest key) needs to tell an integer column's NULL from
// its smallest value, whatever snapshot the caller reads with.
class NewestRowColumn final : public KeyRowReader, public KeyOperationTable {
 public:
  int32_t ReadRowColumn(int64_t data_id, int32_t row_column, ValueCell& cell) const override {
    TableRowAccess access;
    CachedBlockParts block_parts;
    if (!TableFiles(&access, &block_parts)) return kNullArgument;
    const BlockContext block_context = TableBlockContext(block_parts, access);
    pool_.Reset();
    if (access.cached != nullptr) return ReadNewest(CachedTableRecords(*access.cached, block_context), data_id,
                                                    row_column, cell);
    return ReadNewest(TableRowRecords(*access.rows, block_context), data_id, row_column, cell);
  }

 private:
  int32_t ReadNewest(INewestRecordSource&& records, int64_t data_id, int32_t row_column, ValueCell& cell) const {
    records.ReadNewestNext(static_cast<DataID>(data_id));
    const StoredRowKeyReader reader(&records, table_, &pool_);
    return reader.ReadRowColumn(data_id, row_column, cell);
  }

  mutable CTrelunBufferPool pool_;
};

thread_local NewestRowColumn newest_rows;

}  // namespace

HostIndexKeys::HostIndexKeys(const HostIndexKeyParts& parts) : parts_(parts) {
  if (parts_.stamps != nullptr) lock_stamps_ = std::make_unique<TimestampLockStamps>(*parts_.stamps);
}

IndexLockState* HostIndexKeys::FindIndexLock(int32_t index_id) {
  IndexInfo* index = parts_.find_index ? parts_.find_index(index_id) : nullptr;
  return index != nullptr ? &index->m_lockState : nullptr;
}

int32_t HostIndexKeys::LockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode,
                                 uint32_t timeout_ms) {
  if (index == nullptr || lock_stamps_ == nullptr) return kNullArgument;
  CExecuteContext exec = ExecuteContextOf(context);
  return trelun::LockIndex(exec, ViewOf(index, &index->m_lockState), mode, timeout_ms, false, *lock_stamps_,
                           parts_.waits);
}

void HostIndexKeys::UnlockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode) {
  if (index == nullptr || parts_.waits.queues == nullptr) return;
  CExecuteContext exec = ExecuteContextOf(context);
  trelun::UnlockIndex(exec, mode, ViewOf(index, &index->m_lockState), *parts_.waits.queues);
}

bool HostIndexKeys::ExclusiveWaiting(const IndexFileContext&, IndexInfo* index) {
  return index != nullptr && ExclusiveWaiterQueued(index->m_lockState);
}

int32_t HostIndexKeys::WaitTransactionEnd(const IndexFileContext& context, int64_t stamp) {
  if (lock_stamps_ == nullptr) return kNullArgument;
  CExecuteContext exec = ExecuteContextOf(context);
  EndedTest ended(*lock_stamps_);
  return trelun::WaitTransactionEnd(exec, stamp, ended, parts_.waits);
}

TreeContext HostIndexKeys::TreeStamps(const IndexFileContext& context) {
  TreeContext stamps;
  stamps.transaction_stamp = context.stamp;
  // A reader passes over a leaf's deleted keys only when its snapshot sees
  // every deletion there: the deleting transactions had all ended when the
  // snapshot was taken (they lie below its low stamp). A deletion by a
  // transaction still open then, even one that began earlier, leaves the
  // row for the snapshot to read.
  const int64_t low = context.session != nullptr ? context.session->snapshot.low : 0;
  stamps.snapshot_stamp = low > 0 && low < context.stamp ? low : context.stamp;
  stamps.oldest_active_stamp = parts_.stamps != nullptr ? parts_.stamps->Horizon() : 0;
  return stamps;
}

KeyUniqueCheck HostIndexKeys::UniqueCheck(const IndexFileContext& context, IndexInfo* index) {
  row_test.Prepare(context, index, parts_);
  KeyUniqueCheck check;
  check.rows = &row_test;
  // No leaf is trusted to hold only committed keys: every equal key's row
  // is read.
  check.snapshot_low_bound = 0;
  return check;
}

const KeyRowReader* HostIndexKeys::RowReader(const IndexFileContext& context, IndexInfo* index) {
  newest_rows.Prepare(context, index, parts_);
  return &newest_rows;
}

}  // namespace trelun
