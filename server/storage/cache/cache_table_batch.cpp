// Reserving the DataIDs of a statement's rows before they are written
// (slot 36): the rows fill the blocks the statement holds, each block
// keeping some headroom for the growth of its rows, then blocks the search
// finds, then new ones. A block the statement holds for compaction is
// compacted first, into a scratch cache block that then takes the copy's
// place, so that readers of the old copy never see a half-moved block.
#include <algorithm>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// Headroom kept in the first block of a batch; later blocks keep a tenth
// of their size.
constexpr int32_t kFirstBlockHeadroom = 3072;
// Beyond this many held blocks a statement may take new ones only while
// the cache's cold list holds twice as many.
constexpr int32_t kManyStatementBlocks = 1024;
// Tries of a reservation in fresh blocks before the batch gives up.
constexpr int32_t kFreshBlockTries = 4;

SessionTransaction* SessionOfContext(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->session : nullptr;
}

// The room a row of `length` bytes takes from a block's reservation.
int32_t BatchRowRoom(int32_t length) { return ((length + 16) / 32) * 32 + 64; }

// The room a row of `length` bytes that moves to another block asks for.
int32_t MigratedRowRoom(int32_t length) { return (length / 32 + 3) * 32; }
// Blocks a row that moves looks at before it takes a new one.
constexpr int32_t kMigrationSearches = 8;

int32_t BatchBlockSize(int32_t g) { return g + 204 > 16384 ? ((g + 204) / 16384 + 1) * 16384 : 16384; }

int32_t Reserved(const uint8_t* cell) { return LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes); }

void SetReserved(uint8_t* cell, int32_t bytes) {
  LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, bytes);
  LAYOUT_STORE(cell, BlockLockCell, reservation_set, uint8_t{1});
}

uint8_t ImageRound(const CTableBlock& block) {
  const uint8_t* image = block.GetImage();
  return image != nullptr ? static_cast<uint8_t>(BLOCK_LOAD(image, BlockHeader, BlockRound)) : uint8_t{0};
}

}  // namespace

int32_t CCacheTableFile::CompactForStatement(BlockContext& context, CacheBlockGuard& guard, CTableBlock& block,
                                             uint8_t* cell) {
  SessionTransaction* session = SessionOfContext(context);
  uint8_t* image = block.GetImage();
  if (image == nullptr || !guard.holds() || guard.block_number != block.GetBlockNumber()) return kNullArgument;
  CacheBlockGuard scratch(services_.cache);
  const int32_t size = block.GetBlockSize();
  if (int32_t rc = scratch.HoldBlockByNumber(session, file_number_, block.GetBlockNumber(), size); rc != kOk) {
    return rc;
  }
  if (context.stamp() == 0) {
    TraceText("MergeMemory", 0, 113005001, LocalText("块整理时时间戳为0", "The timestamp is 0 at block collation time"));
  }
  const uint8_t round = static_cast<uint8_t>((ImageRound(block) + 1) % (kMaxBlockRound + 1));
  StoreSharedStamp(image + offsetof(BlockHeader, ChangeStamp), context.stamp());
  // The compaction keeps its target's change guard; the scratch copy's
  // bytes there are another block's.
  formats::ClearBlockChangeGuard(scratch.data);
  if (int32_t rc = block.MergeMemoryCore(context, image, scratch.data, size, round); rc != kOk) return rc;
  if (int32_t rc = Exchange(*services_.cache, session, guard, scratch); rc != kOk) return rc;
  if (int32_t rc = RecordChange(context, block); rc != kOk) return rc;
  LAYOUT_STORE(cell, BlockLockCell, state, static_cast<uint8_t>(BlockLockCellState::kCompactedByStatement));
  LAYOUT_STORE(cell, BlockLockCell, round, round);
  if (auto* manager = dynamic_cast<CTableManage*>(context.manager)) {
    (void)manager->MoveBlock(context.exec(), block.GetBlockNumber(), false, false);  // a listed block: kept where it is on failure
  }
  return kOk;
}

int32_t CCacheTableFile::NewBatchBlock(BlockContext& context, CacheBlockGuard& guard, CBsonCellList* list, int32_t g,
                                       CTableBlock** block, uint8_t** cell) {
  *block = nullptr;
  *cell = nullptr;
  if (list->count() > kManyStatementBlocks && services_.cache->cold_count() < 2 * list->count()) {
    return kBufferTooSmall;
  }
  uint32_t number = 0;
  if (int32_t rc = AllocSlotBlock(context, guard, list, BatchBlockSize(g), &number); rc != kOk) return rc;
  CTableBlock* made = FindTableBlock(number);
  if (made == nullptr) return kBlockObjectNotFound;
  if (int32_t rc = list->FindKey(number, cell); rc != kOk) return rc;
  if (*cell == nullptr) return kBlockCellNotFound;
  LAYOUT_STORE(*cell, BlockLockCell, round, ImageRound(*made));
  SetReserved(*cell, std::max(made->GetFreeSize(), 1));
  *block = made;
  return kOk;
}

int32_t CCacheTableFile::AllocRecordBatch(BlockContext& context, CBsonCellList* list, BatchRow* rows, int32_t count) {
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr || header_ == nullptr || list == nullptr) return kNullArgument;
  CacheBlockGuard guard(services_.cache);
  AllocCursor cursor;
  cursor.kind = manager->object_kind();
  CTableBlock* current = nullptr;
  uint8_t* cell = nullptr;
  bool first_block = true;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t g = BatchRowRoom(rows[i].length);
    for (;;) {
      const int32_t headroom = current == nullptr || first_block ? kFirstBlockHeadroom : current->GetBlockSize() / 10;
      if (current != nullptr && Reserved(cell) >= g + headroom) break;
      if (current != nullptr) first_block = false;
      CTableBlock* found = nullptr;
      if (int32_t rc = GetBlockFromTransSlot(context, guard, list, cursor, g, &found); rc != kOk) return rc;
      if (found == nullptr) {
        if (int32_t rc = NewBatchBlock(context, guard, list, g, &current, &cell); rc != kOk) return rc;
        break;
      }
      uint8_t* found_cell = nullptr;
      if (int32_t rc = list->FindKey(found->GetBlockNumber(), &found_cell); rc != kOk) return rc;
      if (found_cell == nullptr) return kBlockCellTableNotFound;
      if (LAYOUT_LOAD(found_cell, BlockLockCell, reservation_set) == 0) {
        if (found->state().lock_mode.load(std::memory_order_acquire) == kBlockLockMerge) {
          if (int32_t rc = CompactForStatement(context, guard, *found, found_cell); rc != kOk) return rc;
        }
        LAYOUT_STORE(found_cell, BlockLockCell, size, found->GetBlockSize());
        LAYOUT_STORE(found_cell, BlockLockCell, object_kind, manager->object_kind());
        SetReserved(found_cell, std::max(found->GetFreeSize(), 1));
      }
      if (found->GetFreeSize() < g + found->GetBlockSize() / 10) {
        found->ReleaseTableBlockLock(context, list, kBlockLockMutex);
        if (g < kStatementBlocksMoreRoom) {
          if (int32_t rc = NewBatchBlock(context, guard, list, g, &current, &cell); rc != kOk) return rc;
          break;
        }
        continue;
      }
      current = found;
      cell = found_cell;
    }
    SlotRequest slot;
    slot.length = rows[i].length;
    const auto take_slot = [&context, &slot](CTableBlock* block) {
      BlockChangeScope change(block);
      return block->AllocRecordSlot(context, slot);
    };
    int32_t rc = take_slot(current);
    for (int32_t tries = 0; rc != kOk && tries < kFreshBlockTries; ++tries) {
      if (int32_t made = NewBatchBlock(context, guard, list, g, &current, &cell); made != kOk) return made;
      rc = take_slot(current);
    }
    if (rc != kOk) return rc;
    if (int32_t recorded = RecordChange(context, *current); recorded != kOk) return recorded;
    SetReserved(cell, std::max(Reserved(cell) - g, 1));
    rows[i].id = slot.id;
  }
  return kOk;
}

int32_t CCacheTableFile::ReviewTouchedBlocks(BlockContext& context, CBsonCellList* list) {
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr || list == nullptr) return kNullArgument;
  list->MoveFirst();
  while (uint8_t* cell = list->cursor()) {
    const uint32_t number = LAYOUT_LOAD(cell, BlockLockCell, block_number);
    if (number != 0 &&
        LAYOUT_LOAD(cell, BlockLockCell, state) == static_cast<uint8_t>(BlockLockCellState::kFromRecycleChain)) {
      CTableBlock* block = FindTableBlock(number);
      if (block == nullptr) return kNullArgument;
      if (block->object_id() == static_cast<uint32_t>(manager->object_id()) &&
          block->GetRecycleRatio() > kRelistRecyclableRatio) {
        if (int32_t rc = manager->MoveBlock(context.exec(), number, false, false); rc != kOk) return rc;
      }
    }
    if (int32_t rc = list->MoveNext(); rc != kOk) return rc;
  }
  return kOk;
}

int32_t CCacheTableFile::GetBlockToInsertData(BlockContext& context, CBsonCellList* list, int32_t length,
                                              CMemoryBlock** block) {
  *block = nullptr;
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  // The block found stays locked for the statement until its end, which
  // keeps its copy in the cache: without a list nothing would let it go.
  if (manager == nullptr || header_ == nullptr || list == nullptr) return kNullArgument;
  const int32_t u = MigratedRowRoom(length);
  CacheBlockGuard guard(services_.cache);
  AllocCursor cursor;
  cursor.kind = manager->object_kind();
  for (int32_t round = 0; round < kMigrationSearches; ++round) {
    CTableBlock* found = nullptr;
    if (int32_t rc = GetBlockFromTransSlot(context, guard, list, cursor, u, &found); rc != kOk) return rc;
    if (found == nullptr) break;
    uint8_t* cell = nullptr;
    if (int32_t rc = list->FindKey(found->GetBlockNumber(), &cell); rc != kOk) return rc;
    if (cell == nullptr) return kBlockCellTableNotFound;
    if (LAYOUT_LOAD(cell, BlockLockCell, reservation_set) != 0) {
      TraceText("GetBlockToInsertData", 0, 119050001,
                LocalText("行迁移锁定块信息异常！", "Row migration lock block information exception!"));
    } else {
      if (found->state().lock_mode.load(std::memory_order_acquire) == kBlockLockMerge) {
        if (int32_t rc = CompactForStatement(context, guard, *found, cell); rc != kOk) return rc;
      }
      LAYOUT_STORE(cell, BlockLockCell, free_or_new_block, found->GetFreeSize());
      SetReserved(cell, std::max(found->GetFreeSize() - found->GetBlockSize() / 10, 1));
    }
    if (Reserved(cell) < u) continue;
    SetReserved(cell, std::max(Reserved(cell) - u, 1));
    *block = found;
    return kOk;
  }
  uint32_t number = 0;
  const int32_t size = u < 16385 ? 16384 : (u / 16384 + 1) * 16384;
  if (int32_t rc = AllocSlotBlock(context, guard, list, size, &number); rc != kOk) return rc;
  CTableBlock* made = FindTableBlock(number);
  if (made == nullptr) return kDataIdToPointerFailed;
  uint8_t* cell = nullptr;
  if (int32_t rc = list->FindKey(number, &cell); rc != kOk) return rc;
  if (cell == nullptr) return kBlockCellTableNotFound;
  if (LAYOUT_LOAD(cell, BlockLockCell, reservation_set) == 0) {
    SetReserved(cell, std::max(made->GetFreeSize() - made->GetBlockSize() / 10, 1));
  }
  SetReserved(cell, std::max(Reserved(cell) - u, 1));
  *block = made;
  return kOk;
}

}  // namespace trelun
