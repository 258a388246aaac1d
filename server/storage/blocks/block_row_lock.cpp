// Row locks and block locks of a memory row block. A row is locked by
// writing the locking transaction's stamp into its slot after its current
// image has been saved; there is no lock table for rows. The block lock in
// share mode comes first, through the table's object manager.
#include "core/locks/session_lock_guard.h"
#include "formats/memory_file_results.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/blocks/table_row_file.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/sessions/row_lock_wait.h"

namespace trelun {

namespace {

constexpr int32_t kTryAnotherWay = -3;
constexpr uint8_t kShareBlockLock = 3;
constexpr int32_t kMaxMigrationHops = 8;

// The statement locks rows it already holds without asking again.
bool HoldsRowsAlready(const CExecuteContext& exec) {
  return StatementHeadField<uint8_t>(exec, offsetof(StatementHeadRecord, lock_mode)) != 0;
}

// A locking SELECT outside a transaction (its stamp is a snapshot's, not
// its session's own transaction's) waits for a holder but keeps no lock.
bool IsSelectWithoutTransaction(const CExecuteContext& exec) {
  const auto kind = StatementHeadField<uint8_t>(exec, offsetof(StatementHeadRecord, statement_class));
  return kind == static_cast<uint8_t>(StatementClass::kSelect) &&
         (exec.session == nullptr || exec.session->own_stamp.load(std::memory_order_acquire) != exec.stamp);
}

// The one attempt WaitRowLock repeats; an error of the attempt ends the
// wait as a grant and is kept for the caller.
class RowLockAttempt final : public IRowLockTest {
 public:
  RowLockAttempt(CMemoryBlock& block, BlockContext& context, DataID id, RowReadRequest& request)
      : block_(block), context_(context), id_(id), request_(request) {}
  bool TestRow(int64_t* holder_stamp) override {
    bool acquired = false;
    code_ = block_.TryRowLock(context_, id_, request_, &acquired, holder_stamp);
    return acquired || code_ != kOk;
  }
  int32_t code() const { return code_; }

 private:
  CMemoryBlock& block_;
  BlockContext& context_;
  DataID id_;
  RowReadRequest& request_;
  int32_t code_ = kOk;
};

// The row-lock mutex of a row: one of four per table, by the DataID.
LockPair* RowMutex(BlockContext& context, DataID id) {
  ObjectInfo* table = context.exec() != nullptr ? context.exec()->current_object : nullptr;
  return table != nullptr ? &table->m_locks[id & 3] : nullptr;
}

}  // namespace

int32_t CMemoryBlock::TryRowLock(BlockContext& context, DataID id, RowReadRequest& request, bool* acquired,
                                 int64_t* owner) {
  *acquired = false;
  *owner = 0;
  CExecuteContext* exec = context.exec();
  LockPair* mutex = RowMutex(context, id);
  uint8_t* image = GetImage();
  const int32_t at = FindSharedSlot(image, extent_, id);
  if (at == 0 || exec == nullptr || mutex == nullptr) return at == 0 ? kBlockNotInFile : kNullArgument;
  uint8_t* slot = image + at;
  {
    CSessionCriticalPtr guard(*mutex, exec->session != nullptr ? exec->session->core : nullptr);
    if (BLOCK_LOAD(slot, RecordSlot, LockPending) != 0) {
      if (row_locks_in_flight_.load(std::memory_order_acquire) != 0) return kOk;
      BLOCK_STORE(slot, RecordSlot, LockPending, uint8_t{0});
    }
    const int64_t stamp = BLOCK_LOAD(slot, RecordSlot, Stamp);
    if (stamp != exec->stamp && context.WriterRunning(stamp, true)) {
      *owner = stamp;
      return kOk;
    }
    row_locks_in_flight_.fetch_add(1, std::memory_order_acq_rel);
    BLOCK_STORE(slot, RecordSlot, LockPending, uint8_t{1});
  }
  int32_t rc = kOk;
  if (!IsSelectWithoutTransaction(*exec)) {
    request.data_id = id;
    rc = DataBackup(context.rows, image, extent_, id, &request);
  }
  BLOCK_STORE(slot, RecordSlot, LockPending, uint8_t{0});
  row_locks_in_flight_.fetch_sub(1, std::memory_order_acq_rel);
  if (rc != kOk) return rc;
  *acquired = true;
  return kOk;
}

int32_t CMemoryBlock::LockRecord(BlockContext& context, CBsonCellList* list, RowReadRequest& request, DataID* id,
                                 uint32_t wait_ms) {
  CExecuteContext* exec = context.exec();
  if (exec == nullptr || context.waits == nullptr) return kNullArgument;
  CMemoryBlock* block = this;
  DataID current = *id;
  for (int32_t hop = 0; hop <= kMaxMigrationHops; ++hop) {
    const uint8_t* image = block->GetImage();
    const int32_t at = FindSharedSlot(image, block->extent(), current);
    if (at == 0) return kBlockNotInFile;
    const RecordSlot entry = LoadSlot(image + at);
    bool follow = SlotState(entry) == RecordState::kMigrated;
    if (!follow) {
      if (HoldsRowsAlready(*exec) && entry.Stamp == exec->stamp) {
        *id = current;
        return kOk;
      }
      uint8_t* cell = nullptr;
      if (list != nullptr) {
        if (int32_t rc = list->FindKey(block->GetBlockNumber(), &cell); rc != kOk) return rc;
        if (cell == nullptr) {
          if (int32_t rc = block->LockBlock(context, list, kShareBlockLock, wait_ms); rc != kOk) return rc;
        }
      }
      RowLockAttempt attempt(*block, context, current, request);
      int64_t holder = 0;
      const RowWaitRequest wait{static_cast<int64_t>(current), nullptr, wait_ms};
      int32_t rc = WaitRowLock(*exec, attempt, wait, &holder, *context.waits);
      if (rc == kOk) rc = attempt.code();
      const uint8_t* now_image = block->GetImage();
      const int32_t now_at = FindSharedSlot(now_image, block->extent(), current);
      // The row was deleted by the holder waited for and its slot given
      // back since (blocks are compacted as soon as nobody reads the
      // deleted row): for the locker it is a row deleted meanwhile, which
      // the statement's read passes over, not a DataID that never was.
      if (rc == kReadDataIdInvalid && now_at != 0 && SlotState(LoadSlot(now_image + now_at)) == RecordState::kFree) {
        return ITableRowFile::kRowLockRowDeleted;
      }
      if (rc != kOk && rc != kTryAnotherWay) return rc;
      if (now_at == 0) return kBlockNotInFile;
      follow = SlotState(LoadSlot(now_image + now_at)) == RecordState::kMigrated;
      if (!follow) {
        if (rc == kTryAnotherWay) return kReadDataIdInvalid;
        *id = current;
        return kOk;
      }
      current = BLOCK_LOAD(now_image + now_at, RecordSlot, Link);
    } else {
      current = entry.Link;
    }
    block = context.file != nullptr ? context.file->GetBlockByDataID(current) : nullptr;
    if (block == nullptr) return kBlockNotInFile;
  }
  return kReadDataIdInvalid;
}

int32_t CMemoryBlock::GetRowLockState(BlockContext& context, DataID id, uint8_t* state, int64_t* stamp) {
  CMemoryBlock* block = this;
  for (int32_t hop = 0; hop <= kMaxMigrationHops; ++hop) {
    const uint8_t* image = block->GetImage();
    const int32_t at = FindSharedSlot(image, block->extent(), id);
    if (at == 0) return kNullArgument;
    const RecordSlot entry = LoadSlot(image + at);
    *state = 0;
    *stamp = 0;
    if (SlotState(entry) == RecordState::kFree) return kOk;
    if (SlotState(entry) != RecordState::kMigrated) {
      if (context.WriterRunning(entry.Stamp, false)) {
        *state = 2;
        *stamp = entry.Stamp;
      }
      return kOk;
    }
    id = entry.Link;
    block = context.file != nullptr ? context.file->GetBlockByDataID(id) : nullptr;
    if (block == nullptr) return kNullArgument;
  }
  return kNullArgument;
}

int32_t CMemoryBlock::LockBlock(BlockContext& context, CBsonCellList* list, uint8_t mode, uint32_t wait_ms) {
  uint8_t* image = GetImage();
  if (image == nullptr || context.manager == nullptr || context.waits == nullptr || context.exec() == nullptr) {
    return kNullArgument;
  }
  const RowLockTarget target{context.manager, list, static_cast<int32_t>(GetObjectId()), mode, wait_ms};
  return LockMemoryRow(*context.exec(), target, reinterpret_cast<BlockHeader*>(image), 0, *context.waits);
}

void CMemoryBlock::ReleaseBlockLock(BlockContext& context, CBsonCellList* list, uint8_t mode) {
  uint8_t* image = GetImage();
  if (image == nullptr || context.manager == nullptr) return;
  context.manager->UnlockObjectBlock(context.exec(), list, reinterpret_cast<BlockHeader*>(image), mode,
                                     context.waits != nullptr ? context.waits->queues : nullptr);
}

}  // namespace trelun
