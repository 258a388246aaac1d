// A statement's row changes in a memory data file: each finds the row's
// block in the block map, runs the block's own row operation (which marks
// the block changed) and keeps the table's two chains as the block fills
// or empties; the file is marked changed so that the next save takes it.
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/block_context_session.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// A block taken from the recycle chain whose compaction would give this
// much back goes to the tail of the insert chain once the statement ends.
constexpr double kReviewRecycleRatio = 0.45;

// The save looks at the header's changed byte; a row change writes it
// only when it is clear, so that writers do not share its cache line.
void NoteFileChanged(uint8_t* header) {
  if (header == nullptr) return;
  std::atomic_ref<uint8_t> changed = SharedByte(header, offsetof(MemoryFileHeader, changed));
  if (changed.load(std::memory_order_relaxed) == 0) changed.store(1, std::memory_order_release);
}

// Runs one block's row change on the table's block of `id`, inside the
// block's change guard and that of `other` (a second block the change
// writes, or null), and marks the file.
template <typename Change>
int32_t ChangeRowBlock(CMemoryFile& file, BlockContext& context, DataID id, const CMemoryBlock* other,
                       Change change) {
  CMemoryBlock* block = file.TableBlockOfDataID(context, id);
  if (block == nullptr) return kBlockNotInFile;
  {
    BlockChangeScope changing(block);
    BlockChangeScope other_changing(other != block ? other : nullptr);
    if (int32_t rc = change(*block); rc != kOk) return rc;
  }
  NoteFileChanged(file.GetFileHeader());
  return kOk;
}

}  // namespace

int32_t CMemoryFile::AllocRecordBatch(BlockContext& context, CBsonCellList* list, BatchRow* rows, int32_t count) {
  const int32_t rc = PlaceRows(context, list, rows, count);
  if (rc == kOk) NoteFileChanged(header_);
  return rc;
}

bool CMemoryFile::NotTheTablesOnTakeBack(const BlockContext& context, const CMemoryBlock& block) {
  constexpr uint32_t kTakingBackOnReplay = kContextReplay | kContextTakingBack;
  const CExecuteContext* exec = context.exec();
  if (exec == nullptr || (exec->flags & kTakingBackOnReplay) != kTakingBackOnReplay || context.manager == nullptr) {
    return false;
  }
  return !context.manager->HasBlock(block.GetBlockNumber(), 0);
}

CMemoryBlock* CMemoryFile::TableBlockOfDataID(const BlockContext& context, DataID id) const {
  CMemoryBlock* block = GetBlockByDataID(id);
  return block != nullptr && !NotTheTablesOnTakeBack(context, *block) ? block : nullptr;
}

int32_t CMemoryFile::UpdateData(BlockContext& context, const RowWrite& row) {
  CMemoryBlock* block = TableBlockOfDataID(context, row.id);
  if (block == nullptr) return kBlockNotInFile;
  const bool was_empty_listed = block->IsBlockClass(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks));
  {
    BlockChangeScope changing(block);
    if (int32_t rc = block->UpdateData(context, row, false); rc != kOk) return rc;
  }
  NoteFileChanged(header_);
  return KeepBlockListed(context, *block, was_empty_listed);
}

int32_t CMemoryFile::DeleteData(BlockContext& context, DataID id) {
  return ChangeRowBlock(*this, context, id, nullptr,
                        [&](CMemoryBlock& block) { return block.DeleteData(context, id); });
}

int32_t CMemoryFile::FreeData(BlockContext& context, DataID id) {
  return ChangeRowBlock(*this, context, id, nullptr,
                        [&](CMemoryBlock& block) { return block.FreeSlot(context, id); });
}

int32_t CMemoryFile::RestoreData(BlockContext& context, DataID id, int64_t stamp) {
  return ChangeRowBlock(*this, context, id, nullptr,
                        [&](CMemoryBlock& block) { return block.RestoreData(context, id, stamp); });
}

// The block's own writes (a reservation, a slot taken in another block)
// enter their guards inside: the placement may wait for a block lock.
int32_t CMemoryFile::BindUpdateDataID(BlockContext& context, CBsonCellList* list, int32_t length, DataID id,
                                      DataID* new_id) {
  *new_id = 0;
  CMemoryBlock* block = TableBlockOfDataID(context, id);
  if (block == nullptr) return kBlockNotInFile;
  if (int32_t rc = block->BindUpdateDataID(context, list, length, id, new_id); rc != kOk) return rc;
  NoteFileChanged(header_);
  return kOk;
}

int32_t CMemoryFile::MoveData(BlockContext& context, RowWrite row, DataID old_id) {
  const CMemoryBlock* target = GetBlockByDataID(row.id);
  if (target == nullptr) return kBlockNotInFile;
  return ChangeRowBlock(*this, context, old_id, target,
                        [&](CMemoryBlock& block) { return block.RecordRemove(context, row, old_id, row.id); });
}

int32_t CMemoryFile::TakeBackMove(BlockContext& context, RowWrite row, DataID moved_to) {
  // A moved-to block that is not there, or not the table's, held nothing
  // of the row.
  CMemoryBlock* target = TableBlockOfDataID(context, moved_to);
  return ChangeRowBlock(*this, context, row.id, target,
                        [&](CMemoryBlock& block) { return block.TakeBackMove(context, row, target, moved_to); });
}

int32_t CMemoryFile::ReadRecord(BlockContext& context, RowReadRequest& request) {
  CMemoryBlock* block = GetBlockByDataID(request.data_id);
  if (block == nullptr) return kBlockNotInFile;
  return block->GetRecordBuffer(context, request);
}

int32_t CMemoryFile::LockRecord(BlockContext& context, DataID* id, uint8_t type, uint16_t wait_s) {
  if (type < kRowLockSessionWait || type > kRowLockGivenWait) return kBadArgument;
  uint32_t wait_ms = 0;
  if (type == kRowLockSessionWait) {
    const SessionTransaction* session = context.exec() != nullptr ? context.exec()->session : nullptr;
    const SessionInfo* info = session != nullptr ? SessionOf(const_cast<SessionTransaction*>(session)) : nullptr;
    wait_ms = (info != nullptr ? info->settings.lock_wait_timeout : SessionSettings{}.lock_wait_timeout) * 1000u;
  } else if (type == kRowLockGivenWait) {
    wait_ms = uint32_t{wait_s} * 1000u;
  }
  CMemoryBlock* block = GetBlockByDataID(*id);
  if (block == nullptr) return kBlockNotInFile;
  RowReadRequest request;
  return block->LockRecord(context, nullptr, request, id, wait_ms);
}

int32_t CMemoryFile::ReleaseStatementBlock(BlockContext& context, CBsonCellList* list, uint32_t block_number) {
  CMemoryBlock* block = GetBlock(block_number);
  if (block == nullptr) return kBlockNotInFile;
  block->ReleaseBlockLock(context, list, kBlockLockMutex);
  return kOk;
}

int32_t CMemoryFile::ReviewTouchedBlocks(BlockContext& context, CBsonCellList* list) {
  if (context.manager == nullptr || list == nullptr) return kNullArgument;
  list->MoveFirst();
  while (uint8_t* cell = list->cursor()) {
    const uint32_t number = LAYOUT_LOAD(cell, BlockLockCell, block_number);
    if (number != 0 &&
        LAYOUT_LOAD(cell, BlockLockCell, state) == static_cast<uint8_t>(BlockLockCellState::kFromRecycleChain)) {
      CMemoryBlock* block = GetBlock(number);
      if (block == nullptr) return kBlockNotInFile;
      if (block->GetRecycleRatio() > kReviewRecycleRatio) {
        CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
        if (context.manager->HasBlock(number, 0)) {
          if (int32_t rc = context.manager->MoveBlock(context.exec(), number, false, false); rc != kOk) return rc;
        }
      }
    }
    if (int32_t rc = list->MoveNext(); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CMemoryFile::AdjustObjectCounters(BlockContext& context, int64_t added, int64_t subtracted) {
  if (context.manager == nullptr || header_ == nullptr) return kNullArgument;
  context.manager->UpdateObjectCounters(context.exec(), added, subtracted);
  NoteFileChanged(header_);
  return kOk;
}

int32_t CMemoryFile::NoteRowsChanged(BlockContext& context) { return AdjustObjectCounters(context, 0, 0); }

int32_t CMemoryFile::CountTableRecords(BlockContext& context, int64_t* count) {
  *count = 0;
  if (context.manager == nullptr) return kNullArgument;
  const BlockListNode* node = nullptr;
  {
    CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
    node = context.manager->GetFirstBlock();
  }
  while (node != nullptr) {
    CMemoryBlock* block = GetBlock(node->block_number);
    if (block == nullptr) return kBlockNotInFile;
    *count += block->CountVisibleRows(context);
    // The list may grow meanwhile (under the lock).
    CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
    node = node->next;
  }
  return kOk;
}

int32_t CMemoryFile::RecoverRowSlot(BlockContext& context, DataID id, uint8_t state, int32_t length) {
  const int32_t rc = RecoverDataID(context, id, state, length);
  if (rc == kOk) NoteFileChanged(header_);
  return rc;
}

int32_t CMemoryFile::ReplayRecordedBlock(BlockContext& context, const BlockLockCell& cell) {
  return AllocBlock(context, cell, false);
}

}  // namespace trelun
