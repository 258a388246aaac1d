// Blocks of a memory data file given to a table: a reusable block from the
// recycle chain (within the session's horizon; exactly the size asked, else
// the smallest larger size the scan saw) or a new one from free space. The
// block goes to the head of the table's empty-block chain and becomes the
// transaction's insert block; for a statement it is locked in mode 2 and
// its cell records how it was taken, so that a replay can repeat the choice.
#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/memory_file_recycle.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "platform/clock.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/block_context_session.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {

namespace {

// A refused lock on a block nobody else can reach yet is tried this often.
constexpr int32_t kLockTries = 3;



// Gives 0 when the context has no manager or one that is not a CTableLockManage.
uint32_t ObjectIdOf(const BlockContext& context) {
  auto* manager = dynamic_cast<CTableLockManage*>(context.manager);
  return manager != nullptr ? static_cast<uint32_t>(manager->ObjectId()) : 0;
}

}  // namespace

// Finds the running transaction's slot in the table's lock fields through the index cached in the
// execute context. Null means that the transaction holds no entry on this table, and the
// allocating methods then refuse to give it a block.
TableTransSlot* CMemoryFile::HolderEntry(BlockContext& context) const {
  auto* manager = dynamic_cast<CTableLockManage*>(context.manager);
  const CExecuteContext* exec = context.exec();
  if (manager == nullptr || manager->LockFields() == nullptr || exec == nullptr || exec->holder_cache == nullptr) {
    return nullptr;
  }
  TableTransSlot* slots = manager->LockFields()->m_pTransSlots;
  const uint16_t index = *exec->holder_cache;
  // The cached index alone proves nothing, since the slot may by now carry another transaction's
  // id. Stamp 0 is refused so that a slot with id 0 cannot match.
  if (slots == nullptr || index >= kTableTransSlotCount || exec->stamp == 0 ||
      slots[index].m_nTransactionId != exec->stamp) {
    return nullptr;
  }
  return &slots[index];
}

// Repeats TakeObjectBlock until it succeeds, fails for good or the lock wait time is over. Each
// try stands alone: nothing is kept from a round that found the file full.
int32_t CMemoryFile::AllocObjectBlock(BlockContext& context, CBsonCellList* list, int32_t size,
                                      uint32_t* block_number) {
  *block_number = 0;
  if (header_ == nullptr || context.manager == nullptr || list == nullptr) return kNullArgument;
  if (size < kRowBlockHeaderSize) return kBadArgument;
  // The deadline is tested after a try, so a wait time of 0 still gives one attempt.
  const uint64_t deadline = platform::MonotonicMs() + context.lock_wait_ms;
  for (;;) {
    bool full = false;
    {
      // The lock ends with this inner scope, before the sleep. Held across it, it would keep other
      // sessions from changing the chains this loop is waiting on.
      CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
      if (HolderEntry(context) == nullptr) return kEntryDoesNotBelongTransaction;
      if (int32_t rc = TakeObjectBlock(context, list, size, block_number, &full); rc != kOk || !full) return rc;
    }
    // Full, with recycled blocks that older transactions still pin.
    const bool through_stop = context.exec() != nullptr && WaitsThroughStop(context.exec()->session);
    if (context.waits != nullptr && context.waits->Stopping() && !through_stop) return kSystemShutDown;
    if (services_.sessions != nullptr && context.exec() != nullptr) {
      if (int32_t rc = services_.sessions->CheckSessionState(context.exec()->session); rc != kOk) return rc;
    }
    if (platform::MonotonicMs() >= deadline) return kNoRoomInMemoryFile;
    platform::SleepMs(1);
  }
}

// The variant without a cell list: the block is neither locked nor recorded in a cell, and a full
// file is reported at once instead of waited for.
int32_t CMemoryFile::AllocObjectBlock2(BlockContext& context, int32_t size, uint32_t* block_number) {
  *block_number = 0;
  if (header_ == nullptr || context.manager == nullptr) return kNullArgument;
  if (size < kRowBlockHeaderSize) return kBadArgument;
  CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
  if (HolderEntry(context) == nullptr) return kEntryDoesNotBelongTransaction;
  bool full = false;
  const int32_t rc = TakeObjectBlock(context, nullptr, size, block_number, &full);
  return rc == kOk && full ? kNoRoomInMemoryFile : rc;
}

// Both callers hold the file lock and have checked the holder entry. A result of kOk with *full
// set means that no block was taken but a later try may find one.
int32_t CMemoryFile::TakeObjectBlock(BlockContext& context, CBsonCellList* list, int32_t size,
                                     uint32_t* block_number, bool* full) {
  *full = false;
  RecycledChoice choice;
  if (int32_t rc = ChooseRecycledBlock(image(), size, HorizonOfContext(context), true, &choice); rc != kOk) return rc;
  // Entry offset 0 means that the scan found no block it could reuse.
  if (choice.entry != 0) {
    CMemoryBlock* block = GetBlock(static_cast<uint32_t>(choice.block_number));
    if (block == nullptr) return kChainBlockMissing;
    UnlinkRecycled(image(), choice);
    // The lock fields still hold what the block's last use left there. They are cleared before
    // GiveToTable, whose LockBlock would otherwise meet an old owner.
    uint8_t* bytes = block->GetImage();
    LAYOUT_STORE(bytes, BlockHeader, BlockLockMode, uint8_t{0});
    LAYOUT_STORE(bytes, BlockHeader, BlockLockOwner, int64_t{0});
    block->InitBlock(ObjectIdOf(context));
    block->SetBlockModified(context);
    if (int32_t rc = GiveToTable(context, list, *block, choice.entry, BlockLockCellState::kFromRecycleChain);
        rc != kOk) {
      AppendRecycled(choice.entry);
      return rc;
    }
    *block_number = static_cast<uint32_t>(choice.block_number);
    return kOk;
  }
  const int64_t mark = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  // A block may end exactly at the file's end: with a file size of 10000 and the mark at 9000, a
  // size of 1000 fits and 1001 does not.
  if (mark + size > LAYOUT_LOAD(header_, MemoryFileHeader, file_size)) {
    // A head below data_start stands for an empty recycle chain. No block can then become reusable
    // by waiting for older transactions, so the answer is final.
    if (LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head) < LAYOUT_LOAD(header_, MemoryFileHeader, data_start)) {
      return kNoRoomInMemoryFile;
    }
    *full = true;
    return kOk;
  }
  CMemoryBlock* block = nullptr;
  int64_t entry = 0;
  const int32_t n = LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number);
  if (int32_t rc = TakeNewBlock(context.stamp(), size, n, &block, &entry); rc != kOk) return rc;
  block->InitBlock(ObjectIdOf(context));
  if (int32_t rc = GiveToTable(context, list, *block, entry, BlockLockCellState::kFromFreeSpace); rc != kOk) {
    // The new block stays the file's: on the recycle chain, not lost.
    AppendRecycled(entry);
    return rc;
  }
  *block_number = static_cast<uint32_t>(n);
  return kOk;
}

// Locks the block and fills in its cell before AddBlock makes it reachable through the table's
// chain. The fill block and the changed mark are set last, once nothing can fail any more.
int32_t CMemoryFile::GiveToTable(BlockContext& context, CBsonCellList* list, CMemoryBlock& block, int64_t entry,
                                 BlockLockCellState state) {
  const uint32_t number = block.GetBlockNumber();
  if (list != nullptr) {
    int32_t locked = kLockWaitTimeout;
    for (int32_t attempt = 0; attempt < kLockTries && locked != kOk; ++attempt) {
      locked = block.LockBlock(context, list, kBlockLockMutex, 0);
    }
    if (locked != kOk) return state == BlockLockCellState::kFromFreeSpace ? kLockNewDataBlockFailed : locked;
    uint8_t* cell = nullptr;
    // The cell is looked up by block number after LockBlock, which is expected to have entered it
    // in the list.
    if (int32_t rc = list->FindKey(number, &cell); rc != kOk) return rc;
    if (cell == nullptr) return kBlockCellTableNotFound;
    // The block's own size: a larger recycled block keeps its size, and a
    // replay checks the recorded size against it.
    LAYOUT_STORE(cell, BlockLockCell, size, block.GetBlockSize());
    LAYOUT_STORE(cell, BlockLockCell, state, static_cast<uint8_t>(state));
    // The cell keeps only the low byte of the round: 260 is stored as 4.
    LAYOUT_STORE(cell, BlockLockCell, round,
                 static_cast<uint8_t>(LAYOUT_LOAD(block.GetImage(), BlockHeader, BlockRound) & 0xFF));
    LAYOUT_STORE(cell, BlockLockCell, object_kind, context.object_kind);
  }
  if (int32_t rc = context.manager->AddBlock(context.exec(), entry, true); rc != kOk) {
    // The block goes back to the recycle chain in the caller, so its lock must not stay behind.
    if (list != nullptr) block.ReleaseBlockLock(context, list, kBlockLockMutex);
    return rc;
  }
  if (TableTransSlot* holder = HolderEntry(context)) holder->m_nFillBlock = number;
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
  return kOk;
}

void CMemoryFile::AppendRecycled(int64_t entry) { AppendRecycled(std::span<const int64_t>(&entry, 1)); }

// Chains the given entries to each other first and then hangs the whole run on the tail with a
// single store. The recycle chain therefore keeps the order in which blocks were given back.
void CMemoryFile::AppendRecycled(std::span<const int64_t> entries) {
  if (entries.empty()) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    LAYOUT_STORE(base_ + entries[i], BlockMapEntry, next, i + 1 < entries.size() ? entries[i + 1] : int64_t{0});
  }
  const int64_t data_start = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  int64_t at = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
  if (at < data_start) {
    LAYOUT_STORE(header_, MemoryFileHeader, recycle_chain_head, entries.front());
    return;
  }
  // An upper bound on the entries the image can hold, so that a chain that loops ends the walk
  // instead of holding the file lock for ever.
  const int64_t most = MostChainEntries(image());
  for (int64_t steps = 0; steps < most; ++steps) {
    MappedBlock mapped;
    if (CheckChainEntry(image(), at, &mapped) != kOk) break;
    const int64_t next = LAYOUT_LOAD(base_ + at, BlockMapEntry, next);
    if (next < data_start) {
      LAYOUT_STORE(base_ + at, BlockMapEntry, next, entries.front());
      return;
    }
    at = next;
  }
  // A damaged chain: the blocks go to the head, in front of the damage.
  LAYOUT_STORE(base_ + entries.back(), BlockMapEntry, next,
               LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head));
  LAYOUT_STORE(header_, MemoryFileHeader, recycle_chain_head, entries.front());
}

// Turns a block number into the offset of its map entry from the start of the image. 0 means no
// entry: block number 0 or a map page that is not there.
int64_t CMemoryFile::MapEntryOf(uint32_t number) const {
  if (number == 0) return 0;
  uint8_t* page = GetMapPage(MapPageOfBlock(number));
  if (page == nullptr) return 0;
  return MapEntryOffset(page - base_, MapIndexOfBlock(number));
}

}  // namespace trelun
