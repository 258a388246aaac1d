// The blocks a statement fills with new rows. The statement's entry in
// its table's holder table is its insert slot: it names the transaction
// and the block the transaction fills now. A search tries that block
// first, then walks the table's free-space chain from where the last
// search stopped, passing over the blocks the statement already holds and
// those other statements fill; a block is claimed for the transaction
// under the file lock before the lock is let go to load it, so two
// transactions never fill one block, and it is locked for the statement
// before the claim ends. A statement that holds many blocks asks for more
// room, and past a limit it takes new blocks without searching.
#include <algorithm>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/layout_field.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {
namespace {

using formats::MapEntry;
using formats::TableObjectEntry;

// Blocks of the first insert slots that a search passes over.
constexpr int32_t kWatchedInsertSlots = 16;

SessionTransaction* SessionOfContext(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->session : nullptr;
}

// Claims older than the session's horizon belong to ended transactions.
int64_t OldestRunning(const BlockContext& context) {
  SessionTransaction* session = SessionOfContext(context);
  return session != nullptr ? session->snapshot.horizon : 0;
}

// Rounds of the walk for r bytes.
int32_t TransSearchRounds(int32_t r) { return r > 8192 ? 16 : r > 4096 ? 64 : 256; }

// The room a block offers new rows: its free room less a fifth of its
// size, kept for the growth of the rows already in it.
int32_t OfferedRoom(const CTableBlock& block) { return block.GetFreeSize() - block.GetBlockSize() / 5; }

bool HeldByStatement(CBsonCellList* list, uint32_t number) {
  uint8_t* cell = nullptr;
  return list != nullptr && list->FindKey(number, &cell) == kOk && cell != nullptr;
}

void LogForeignBlock(LogEntry entry, uint32_t number, int32_t table, uint32_t owner) {
  Trace("CCacheTableFile::GetBlockFromTransSlot", entry, static_cast<int32_t>(number), table,
        static_cast<int32_t>(owner));
}

}  // namespace

TableTransSlot* CCacheTableFile::InsertSlotOf(BlockContext& context, CTableManage& manager) const {
  TableTransSlot* slots = manager.insert_slots();
  const CExecuteContext* exec = context.exec();
  if (slots == nullptr || exec == nullptr || exec->holder_cache == nullptr || exec->stamp == 0) return nullptr;
  const uint16_t index = *exec->holder_cache;
  if (index >= kTableTransSlotCount || slots[index].m_nTransactionId != exec->stamp) return nullptr;
  return &slots[index];
}

void CCacheTableFile::SetSlotBlock(BlockContext& context, CTableManage& manager, uint32_t block_number) {
  CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOfContext(context)));
  if (TableTransSlot* slot = InsertSlotOf(context, manager)) slot->m_nFillBlock = block_number;
}

int32_t CCacheTableFile::GetBlockFromTransSlot(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list,
                                               AllocCursor& cursor, int32_t n, CTableBlock** found) {
  *found = nullptr;
  const int32_t held = list != nullptr ? list->count() : 0;
  if (held >= kStatementBlocksNoSearch) return kOk;
  cursor.needed = held >= kStatementBlocksAskMore ? std::max(n, kStatementBlocksMoreRoom) : n;
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr || header_ == nullptr) return kNullArgument;
  if (InsertSlotOf(context, *manager) == nullptr) return kEntryDoesNotBelongTransaction;
  if (cursor.first_call && cursor.next_candidate == 0 && cursor.claim) {
    if (int32_t rc = TrySlotBlock(context, guard, list, *manager, cursor, found); rc != kOk || *found != nullptr) {
      cursor.first_call = false;
      return rc;
    }
  }
  const int32_t rounds = TransSearchRounds(cursor.needed);
  for (int32_t round = 0; round < rounds; ++round) {
    CTableBlock* candidate = nullptr;
    if (int32_t rc = NextTransCandidate(context, list, *manager, cursor, &candidate); rc != kOk) return rc;
    cursor.first_call = false;
    if (candidate == nullptr) return kOk;
    if (!cursor.claim) {
      *found = candidate;
      return kOk;
    }
    if (int32_t rc = TakeCandidate(context, guard, list, *manager, cursor, *candidate, false, found);
        rc != kOk || *found != nullptr) {
      return rc;
    }
  }
  return kOk;
}

int32_t CCacheTableFile::TrySlotBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list,
                                      CTableManage& manager, AllocCursor& cursor, CTableBlock** found) {
  CTableBlock* block = nullptr;
  {
    CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOfContext(context)));
    TableTransSlot* slot = InsertSlotOf(context, manager);
    const auto number = slot != nullptr ? static_cast<uint32_t>(slot->m_nFillBlock) : 0u;
    if (number == 0) return kOk;
    if (manager.FindNode(number) == nullptr) {
      slot->m_nFillBlock = 0;
      return kOk;
    }
    block = FindTableBlock(number);
    if (block == nullptr) return kDataIdToPointerFailed;
    std::byte* entry = MapEntryOf(number);
    const uint32_t owner = entry != nullptr ? BYTE_LAYOUT_LOAD(entry, MapEntry, OwnerTableId) : 0;
    if (owner != static_cast<uint32_t>(manager.object_id())) {
      LogForeignBlock(kLogWrongTableIdAllocatingBlockInLogForeignBlock1, number, manager.object_id(), owner);
      slot->m_nFillBlock = 0;
      cursor.next_candidate = entry != nullptr ? BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber) : 0;
      return kOk;
    }
  }
  if (!ClaimBlock(*block, context.stamp(), OldestRunning(context))) return kOk;
  return TakeCandidate(context, guard, list, manager, cursor, *block, true, found);
}

int32_t CCacheTableFile::NextTransCandidate(BlockContext& context, CBsonCellList* list, CTableManage& manager,
                                            AllocCursor& cursor, CTableBlock** candidate) {
  *candidate = nullptr;
  CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOfContext(context)));
  TableTransSlot* slot = InsertSlotOf(context, manager);
  if (slot == nullptr) return kEntryDoesNotBelongTransaction;
  std::byte* table = manager.entry();
  const auto head = [&] { return static_cast<uint32_t>(BYTE_LAYOUT_LOAD(table, TableObjectEntry, FreeSpaceChainHead)); };
  uint32_t at = cursor.next_candidate;
  if (cursor.first_call && at == 0) at = manager.free_space_hint() != 0 ? manager.free_space_hint() : head();
  TableTransSlot* slots = manager.insert_slots();
  std::byte* previous = nullptr;  // the Map entry before `at` on the chain, when known
  const uint32_t bound = static_cast<uint32_t>(blocks_.Count()) + 2;
  for (uint32_t steps = 0; steps <= bound; ++steps) {
    if (at == 0) {
      if (cursor.wrapped) {
        cursor.next_candidate = 0;
        manager.set_free_space_hint(0);
        return kOk;
      }
      cursor.wrapped = true;
      previous = nullptr;
      at = head();
      if (at == 0) return kOk;
    }
    std::byte* entry = MapEntryOf(at);
    CTableBlock* block = FindTableBlock(at);
    if (entry == nullptr || manager.FindNode(at) == nullptr) {
      cursor.next_candidate = 0;
      return kOk;
    }
    if (block == nullptr) return kDataIdToPointerFailed;
    const uint32_t next = BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber);
    const uint32_t owner = BYTE_LAYOUT_LOAD(entry, MapEntry, OwnerTableId);
    if (owner != static_cast<uint32_t>(manager.object_id())) {
      // A foreign block leaves the chain: its predecessor takes its successor.
      LogForeignBlock(kLogWrongTableIdAllocatingBlockInLogForeignBlock, at, manager.object_id(), owner);
      if (previous != nullptr) {
        BYTE_LAYOUT_STORE(previous, MapEntry, NextBlockNumber, next);
      } else if (head() == at) {
        BYTE_LAYOUT_STORE(table, TableObjectEntry, FreeSpaceChainHead, static_cast<int32_t>(next));
      }
      MarkHeaderChanged(context.stamp());
      if (static_cast<uint32_t>(slot->m_nFillBlock) == at) slot->m_nFillBlock = 0;
      at = next;
      continue;
    }
    bool passed = HeldByStatement(list, at);
    for (int32_t i = 0; i < kWatchedInsertSlots && !passed && slots != nullptr; ++i) {
      passed = &slots[i] != slot && static_cast<uint32_t>(slots[i].m_nFillBlock) == at;
    }
    if (passed || (cursor.claim && !ClaimBlock(*block, context.stamp(), OldestRunning(context)))) {
      previous = entry;
      at = next;
      continue;
    }
    manager.set_free_space_hint(next);
    cursor.next_candidate = next;
    *candidate = block;
    return kOk;
  }
  cursor.next_candidate = 0;
  return kOk;
}

int32_t CCacheTableFile::TakeCandidate(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list,
                                       CTableManage& manager, AllocCursor& cursor, CTableBlock& block,
                                       bool from_slot, CTableBlock** found) {
  const uint32_t number = block.GetBlockNumber();
  CTableBlock* loaded = nullptr;
  if (int32_t rc = LoadTableBlock(SessionOfContext(context), guard, number, &loaded); rc != kOk) {
    Unclaim(block);
    return rc;
  }
  const bool usable = OfferedRoom(block) >= cursor.needed;
  if (CTableManage::HeldAloneBy(block, context.stamp())) {
    Unclaim(block);
    if (!usable) return kOk;
    cursor.chosen = number;
    *found = &block;
    return kOk;
  }
  uint8_t mode = usable ? kBlockLockMutex : 0;
  if (mode == 0 && !from_slot && block.NeedCompact(context, cursor.needed) == 1) mode = kBlockLockMerge;
  const bool locked = mode != 0 && block.LockBlock(context, list, mode, 0) == kOk;
  Unclaim(block);
  if (!locked) {
    if (from_slot && !usable) SetSlotBlock(context, manager, 0);
    return kOk;
  }
  SetSlotBlock(context, manager, number);
  cursor.chosen = number;
  *found = &block;
  return kOk;
}

int32_t CCacheTableFile::AllocSlotBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list, int32_t n,
                                        uint32_t* block_number) {
  *block_number = 0;
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr || header_ == nullptr || list == nullptr) return kNullArgument;
  if (InsertSlotOf(context, *manager) == nullptr) return kEntryDoesNotBelongTransaction;
  uint32_t number = 0;
  bool recycled = false;
  if (int32_t rc = AllocFileBlock(context, guard, *manager, n, &number, &recycled); rc != kOk) return rc;
  CTableBlock* block = FindTableBlock(number);
  if (block == nullptr) return kBlockObjectNotFound;
  SetSlotBlock(context, *manager, number);
  const int32_t locked = block->LockBlock(context, list, kBlockLockMutex, 0);
  Unclaim(*block);
  if (locked != kOk) return kLockNewDataBlockFailed;
  uint8_t* cell = nullptr;
  if (int32_t rc = list->FindKey(number, &cell); rc != kOk) return rc;
  if (cell == nullptr) return kBlockCellTableNotFound;
  LAYOUT_STORE(cell, BlockLockCell, size, block->GetBlockSize());
  LAYOUT_STORE(cell, BlockLockCell, state,
               static_cast<uint8_t>(recycled ? BlockLockCellState::kFromRecycleChain : BlockLockCellState::kAppended));
  LAYOUT_STORE(cell, BlockLockCell, object_kind, manager->object_kind());
  *block_number = number;
  return kOk;
}

}  // namespace trelun
