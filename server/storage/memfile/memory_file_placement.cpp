// Which block of a memory table takes a new row. A transaction keeps
// filling its insert block (its holder entry names it) while that block
// offers room; otherwise the table's empty-block chain is walked from the
// table's next-candidate cursor, passing over blocks that other
// transactions fill and blocks the statement already holds, and a block is
// taken only when its lock is had without waiting, so transactions that
// insert at once fill different blocks. A block that offers room only once
// compacted is locked in merge mode and compacted into a spare first.
// Nothing found: a new block. Single inserts take no block lock but keep
// to their transaction's block the same way and pass over blocks that
// other transactions fill, so that sessions inserting at once seldom
// change the same block.
#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/block_context_session.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {

namespace {

// A statement holding more blocks than this takes a new one at once.
constexpr int32_t kStatementBlocksBeforeNew = 8;
// Holder entries whose insert blocks a walk passes over.
constexpr int32_t kWatchedHolders = 16;
constexpr int32_t kSearchAttempts = 1024;
constexpr int32_t kSimpleSearchAttempts = 64;
// Rounds of the single-row choice before it takes a new block.
constexpr int32_t kChoiceRounds = 64;



// The room a block offers new rows: its free bytes less a fifth of it,
// kept for the growth of the rows already there.
int32_t OfferedRoom(const CMemoryBlock& block) {
  return block.GetFreeSize() - static_cast<int32_t>(0.2 * block.GetBlockSize());
}
int32_t StatementShare(const CMemoryBlock& block) {
  return block.GetFreeSize() - static_cast<int32_t>(0.1 * block.GetBlockSize());
}

bool GiveUpSearch(int32_t attempt, int32_t need, int32_t above_4k, int32_t above_8k) {
  return (attempt > above_4k && need > 4096) || (attempt > above_8k && need > 8192);
}

// Whether a holder entry other than `own` names block `number` as the
// block its transaction fills.
bool FilledByAnother(const TableTransSlot* slots, const TableTransSlot* own, uint32_t number) {
  for (int32_t i = 0; i < kWatchedHolders && slots != nullptr; ++i) {
    if (&slots[i] != own && static_cast<uint32_t>(slots[i].m_nFillBlock) == number) return true;
  }
  return false;
}

bool HeldByStatement(CBsonCellList* list, uint32_t number) {
  uint8_t* cell = nullptr;
  return list != nullptr && list->FindKey(number, &cell) == kOk && cell != nullptr;
}

}  // namespace

int64_t CMemoryFile::NextChainEntry(int64_t entry) const {
  MappedBlock mapped;
  if (CheckChainEntry(image(), entry, &mapped) != kOk) return 0;
  return LAYOUT_LOAD(base_ + entry, BlockMapEntry, next);
}

bool CMemoryFile::TryInsertBlock(BlockContext& context, CBsonCellList* list, CMemoryBlock& block, uint8_t mode) {
  const uint8_t* image = block.GetImage();
  if (image == nullptr) return false;
  const int64_t owner = LAYOUT_LOAD(image, BlockHeader, BlockLockOwner);
  if (LAYOUT_LOAD(image, BlockHeader, BlockLockMode) != 0 && owner != context.stamp() &&
      owner >= HorizonOfContext(context)) {
    return false;
  }
  return block.LockBlock(context, list, mode, 0) == kOk;
}

int32_t CMemoryFile::GetBlockFromTransSlot(BlockContext& context, CBsonCellList* list, PlacementRequest& request,
                                           int32_t need, CMemoryBlock** found) {
  *found = nullptr;
  if (list != nullptr && list->count() > kStatementBlocksBeforeNew) return kOk;
  auto* manager = dynamic_cast<CObjectManage*>(context.manager);
  if (manager == nullptr || header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
  TableTransSlot* holder = HolderEntry(context);
  if (holder == nullptr) return kEntryDoesNotBelongTransaction;
  const auto* entry = manager->GetObjectEntry();
  if (entry == nullptr) return kNullArgument;
  const int64_t data_start = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  for (int32_t attempt = 1; attempt <= kSearchAttempts; ++attempt) {
    if (GiveUpSearch(attempt, need, 128, 32)) return kOk;
    const auto current = static_cast<uint32_t>(holder->m_nFillBlock);
    if (request.restart && request.cursor == 0 && current != 0) {
      const BlockListNode* node = manager->FindBlock(current);
      CMemoryBlock* block = node != nullptr ? GetBlock(current) : nullptr;
      if (node == nullptr) {
        holder->m_nFillBlock = 0;  // the block left the table
        continue;
      }
      if (block == nullptr) return kBlockNotInFile;
      if (OfferedRoom(*block) < need) {
        holder->m_nFillBlock = 0;
        continue;
      }
      request.block = current;
      request.cursor = node->map_entry;
      request.mode = kBlockLockMutex;
      if (!request.lock || TryInsertBlock(context, list, *block, kBlockLockMutex)) {
        *found = block;
        return kOk;
      }
      holder->m_nFillBlock = 0;
      continue;
    }
    // A walk of the empty-block chain to the first block not passed over.
    const int64_t head = LAYOUT_LOAD(entry, ObjectDirectoryEntry, empty_chain);
    int64_t at = request.cursor;
    if (request.restart) {
      request.restart = false;
      at = manager->next_candidate();
      if (at < data_start) {
        at = head;
        request.wrapped = true;
      }
    }
    const TableTransSlot* slots = manager->LockFields() != nullptr ? manager->LockFields()->m_pTransSlots : nullptr;
    const int64_t most = MostChainEntries(image()) + 1;
    MappedBlock mapped;
    bool chosen = false;
    for (int64_t steps = 0; steps <= most && !chosen; ++steps) {
      if (at < data_start) {
        if (request.wrapped) break;
        request.wrapped = true;
        at = head;
        continue;
      }
      if (CheckChainEntry(image(), at, &mapped) != kOk) return kMemoryFileDamaged;
      const auto number = static_cast<uint32_t>(mapped.block_number);
      const bool passed = HeldByStatement(list, number) || FilledByAnother(slots, holder, number);
      if (!passed) {
        chosen = true;
        break;
      }
      at = LAYOUT_LOAD(base_ + at, BlockMapEntry, next);
    }
    if (!chosen) {
      manager->set_next_candidate(0);
      return kOk;
    }
    const int64_t next = LAYOUT_LOAD(base_ + at, BlockMapEntry, next);
    request.cursor = next;
    manager->set_next_candidate(next);
    CMemoryBlock* block = GetBlock(static_cast<uint32_t>(mapped.block_number));
    if (block == nullptr) return kBlockNotInFile;
    uint8_t mode = kBlockLockMutex;
    if (OfferedRoom(*block) < need) {
      if (block->NeedCompact(context, need) != 1) continue;
      mode = kBlockLockMerge;
    }
    request.block = static_cast<uint32_t>(mapped.block_number);
    request.mode = mode;
    if (!request.lock || TryInsertBlock(context, list, *block, mode)) {
      holder->m_nFillBlock = mapped.block_number;
      *found = block;
      return kOk;
    }
  }
  return kOk;
}

int32_t CMemoryFile::GetBlockFromTransSlot2(BlockContext& context, PlacementRequest& request, int32_t need,
                                            CMemoryBlock** found) {
  *found = nullptr;
  auto* manager = dynamic_cast<CObjectManage*>(context.manager);
  if (manager == nullptr || header_ == nullptr || manager->GetObjectEntry() == nullptr) return kNullArgument;
  TableTransSlot* holder = HolderEntry(context);
  // First the block this transaction filled last, while it is still on the
  // table's empty-block chain: single inserts of one transaction keep to
  // one block, so transactions inserting at once rarely share one. Only
  // the transaction itself writes its holder entry, and the table's block
  // map and the chain class are read without a lock, so this takes none.
  if (request.restart && !request.lock && !request.fill_tried) {
    request.fill_tried = true;
    const auto current = holder != nullptr ? static_cast<uint32_t>(holder->m_nFillBlock) : 0u;
    CMemoryBlock* block = current != 0 && manager->FindBlock(current) != nullptr ? GetBlock(current) : nullptr;
    if (block != nullptr && block->IsBlockClass(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks))) {
      request.block = current;
      *found = block;
      return kOk;
    }
  }
  CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
  const TableTransSlot* slots = manager->LockFields() != nullptr ? manager->LockFields()->m_pTransSlots : nullptr;
  const int64_t data_start = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  if (request.restart) {
    request.restart = false;
    request.cursor = LAYOUT_LOAD(manager->GetObjectEntry(), ObjectDirectoryEntry, empty_chain);
  }
  for (int32_t attempt = 1; attempt <= kSimpleSearchAttempts; ++attempt) {
    if (GiveUpSearch(attempt, need, 16, 4)) return kOk;
    if (request.cursor < data_start) return kOk;
    MappedBlock mapped;
    if (CheckChainEntry(image(), request.cursor, &mapped) != kOk) return kMemoryFileDamaged;
    CMemoryBlock* block = GetBlock(static_cast<uint32_t>(mapped.block_number));
    if (block == nullptr) return kBlockNotInFile;
    request.block = static_cast<uint32_t>(mapped.block_number);
    request.cursor = LAYOUT_LOAD(base_ + mapped.entry_offset, BlockMapEntry, next);
    if (!request.lock) {
      // A block another transaction fills is passed over; with none left,
      // the caller takes a new block.
      if (holder != nullptr && FilledByAnother(slots, holder, request.block)) continue;
      if (holder != nullptr) holder->m_nFillBlock = request.block;
      *found = block;
      return kOk;
    }
    if ((OfferedRoom(*block) >= need || block->NeedCompact(context, need) == 1) &&
        TryInsertBlock(context, nullptr, *block, kBlockLockMutex)) {
      *found = block;
      return kOk;
    }
  }
  return kOk;
}

int32_t CMemoryFile::PrepareCell(BlockContext& context, CBsonCellList* list, CMemoryBlock& block, uint8_t** cell) {
  const uint8_t* image = block.GetImage();
  if (LAYOUT_LOAD(image, BlockHeader, BlockLockMode) == kBlockLockMerge &&
      LAYOUT_LOAD(image, BlockHeader, BlockLockOwner) == context.stamp()) {
    if (int32_t rc = CompactIntoSpare(context, block, *cell); rc != kOk) return rc;
  } else if (LAYOUT_LOAD(*cell, BlockLockCell, state) == 0) {
    // A cell that already says how the statement took the block (from the
    // recycle chain, new, compacted) keeps it: a replay repeats that.
    LAYOUT_STORE(*cell, BlockLockCell, state, static_cast<uint8_t>(BlockLockCellState::kUsedAsItWas));
    LAYOUT_STORE(*cell, BlockLockCell, free_or_new_block, block.GetFreeSize());
  }
  image = block.GetImage();
  LAYOUT_STORE(*cell, BlockLockCell, round, static_cast<uint8_t>(LAYOUT_LOAD(image, BlockHeader, BlockRound) & 0xFF));
  LAYOUT_STORE(*cell, BlockLockCell, size, block.GetBlockSize());
  LAYOUT_STORE(*cell, BlockLockCell, object_kind, context.object_kind);
  (void)list;
  return kOk;
}

int32_t CMemoryFile::CompactIntoSpare(BlockContext& context, CMemoryBlock& block, uint8_t* cell) {
  BlockAllocation spare;
  spare.horizon = HorizonOfContext(context);
  spare.wait_ms = context.lock_wait_ms;
  const StorageCallContext call{context.stamp(), CoreOfContext(context), nullptr};
  if (int32_t rc = AllocBlockOfSize(call, block.GetBlockSize(), &spare); rc != kOk) return rc;
  {
    CSessionCriticalPtr lock(file_lock_, call.session);
    try {
      pending_spares_.push_back(PendingSpare{spare.address, spare.block_number, spare.map_entry});
    } catch (const std::bad_alloc&) {
      AppendRecycled(spare.map_entry);
      return kOutOfMemory;
    }
  }
  const int32_t round = LAYOUT_LOAD(block.GetImage(), BlockHeader, BlockRound) + 1;
  const int32_t rc = block.MergeMemory(context, spare.address, round);
  {
    CSessionCriticalPtr lock(file_lock_, call.session);
    for (size_t i = 0; i < pending_spares_.size(); ++i) {
      if (pending_spares_[i].image != spare.address) continue;
      // Not exchanged: the spare goes back to the recycle chain.
      AppendRecycled(pending_spares_[i].map_entry);
      pending_spares_.erase(pending_spares_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (rc != kOk) return rc;
  if (context.manager == nullptr) return kNullArgument;
  {
    // Compacted: the statement goes on holding the block as a writer.
    CSessionCriticalPtr guard(context.manager->GetObjectLock(), call.session);
    LAYOUT_STORE(block.GetImage(), BlockHeader, BlockLockMode, kBlockLockMutex);
  }
  LAYOUT_STORE(cell, BlockLockCell, state,
               static_cast<uint8_t>(spare.how == kBlockFromRecycleChain ? BlockLockCellState::kCompactedIntoRecycled
                                                                        : BlockLockCellState::kCompactedIntoNew));
  LAYOUT_STORE(cell, BlockLockCell, free_or_new_block, static_cast<int32_t>(spare.block_number));
  return context.manager->MoveBlock(context.exec(), block.GetBlockNumber(), false, true);
}

int32_t CMemoryFile::NewBlockWithRoom(BlockContext& context, CBsonCellList* list, int32_t need,
                                      CMemoryBlock** block, uint8_t** cell) {
  uint32_t number = 0;
  if (int32_t rc = AllocObjectBlock(context, list, NewMemoryBlockSize(need), &number); rc != kOk) return rc;
  *block = GetBlock(number);
  if (*block == nullptr) return kBlockNotInFile;
  if (int32_t rc = list->FindKey(number, cell); rc != kOk) return rc;
  return *cell != nullptr ? kOk : kBlockCellTableNotFound;
}

int32_t CMemoryFile::GetBlockToInsertData(BlockContext& context, CBsonCellList* list, int32_t length,
                                          uint32_t* block_number) {
  *block_number = 0;
  if (list == nullptr || length < 0) return kBadArgument;
  const int32_t need = SingleRowNeed(length);
  PlacementRequest request;
  for (int32_t round = 0; round < kChoiceRounds; ++round) {
    CMemoryBlock* block = nullptr;
    if (int32_t rc = GetBlockFromTransSlot(context, list, request, need, &block); rc != kOk) return rc;
    if (block == nullptr) break;
    uint8_t* cell = nullptr;
    if (int32_t rc = list->FindKey(block->GetBlockNumber(), &cell); rc != kOk) return rc;
    if (cell == nullptr) break;
    if (int32_t rc = PrepareCell(context, list, *block, &cell); rc != kOk) return rc;
    // A block the statement already reserved in keeps what is left of
    // its share; a block new to the statement gets its share now.
    int32_t reserved = LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes);
    if (reserved == 0) reserved = StatementShare(*block);
    if (reserved >= need) {
      LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, reserved - need);
      *block_number = block->GetBlockNumber();
      return kOk;
    }
    LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, reserved);
  }
  CMemoryBlock* block = nullptr;
  uint8_t* cell = nullptr;
  if (int32_t rc = NewBlockWithRoom(context, list, need, &block, &cell); rc != kOk) return rc;
  int32_t reserved = LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes);
  if (reserved == 0) reserved = StatementShare(*block);
  LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, reserved - need);
  *block_number = block->GetBlockNumber();
  return kOk;
}

int32_t CMemoryFile::GetBlockToInsertData(BlockContext& context, CBsonCellList* list, int32_t length,
                                          CMemoryBlock** block) {
  uint32_t number = 0;
  const int32_t rc = GetBlockToInsertData(context, list, length, &number);
  *block = rc == kOk ? GetBlock(number) : nullptr;
  return rc != kOk ? rc : *block != nullptr ? kOk : kBlockNotInFile;
}

int32_t CMemoryFile::PlaceRows(BlockContext& context, CBsonCellList* list, PlacedRow* rows, int32_t count) {
  if (list == nullptr || (rows == nullptr && count > 0)) return kBadArgument;
  CMemoryBlock* current = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    rows[i].id = 0;
    for (int32_t round = 0; round < kChoiceRounds && rows[i].id == 0; ++round) {
      if (current == nullptr) {
        uint32_t number = 0;
        if (int32_t rc = GetBlockToInsertData(context, list, rows[i].length, &number); rc != kOk) return rc;
        current = GetBlock(number);
        if (current == nullptr) return kBlockObjectNotFound;
      }
      SlotRequest slot;
      slot.length = rows[i].length;
      int32_t rc = kOk;
      {
        BlockChangeScope changing(current);
        rc = current->AllocRecordSlot(context, slot);
      }
      if (rc == kTryAnotherBlock) {
        current = nullptr;
        continue;
      }
      if (rc != kOk) return rc;
      rows[i].id = slot.id;
    }
    if (rows[i].id == 0) return kAllocateRowSpaceFailed;
  }
  return kOk;
}

}  // namespace trelun
