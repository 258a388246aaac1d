// Replay of a statement's block cells in a cached table file: a replayed
// insert must land in the very block the logged statement used, so before
// its rows are written each cell of its block list makes the file agree:
// the block exists with the cell's number and size and belongs to the
// statement's table. A block another table still keeps rows in is never
// taken from it; a block found nowhere is appended at its number, with the
// Map block it needs, and the next block number moves past it.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "platform/clock.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/cache/cached_file_growth.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::MapEntry;

constexpr const char* kReplayName = "AllocBlock";
// Passes over one cell: each takeover or wait for growth starts one.
constexpr int32_t kReplayPasses = 1000;
constexpr uint32_t kGrowthPauseMs = 16;

// What a cell's `state` asks for, and the operation a pass carries on with. kCompacted has no case
// in the switch: it is served only while the table holds the block, and otherwise ends in a
// refusal.
enum : uint8_t { kUsedAsFound = 0, kUsedWithRoom = 1, kRecycled = 2, kAppended = 3, kCompacted = 10 };

SessionTransaction* SessionOf(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->session : nullptr;
}

}  // namespace

// Runs as a small state machine. Each pass first asks whether the table already holds the block;
// if not, the current operation takes it over, recycles it or appends it, and may name another
// operation for the next pass. A cell of state 1 whose block has no descriptor turns to kAppended
// and is appended one pass later. The caller's guard ends up on the block when the replay
// succeeds.
int32_t CCacheTableFile::ReplayBlockCell(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                                         const BlockLockCell& cell) {
  if (header_ == nullptr) return kNullArgument;
  const uint32_t number = cell.block_number;
  uint8_t operation = cell.state;
  if (number == 0 || cell.size <= 0) return kBadArgument;
  if (!CacheCanHold(cell.size)) return kRowLargerThanCache;
  // A compaction works on rows the table already has, so a block it does not hold cannot be
  // rebuilt by recycling or appending.
  if (operation == kCompacted && !manager.HasBlock(number, 0)) {
    Trace(kReplayName, kLogSortingOutDataBlock, static_cast<int32_t>(number));
    return kDataBlockOwnedElsewhere;
  }
  for (int32_t pass = 0; pass < kReplayPasses; ++pass) {
    // Tested anew on each pass, since the table may have come to hold the block while the last
    // pass waited or worked without the file lock.
    if (manager.HasBlock(number, 0)) {
      CTableBlock* block = FindTableBlock(number);
      if (block == nullptr) return kNullArgument;
      if (block->GetBlockSize() != cell.size) return kRecycledBlockSizeIncorrect;
      CTableBlock* loaded = nullptr;
      if (int32_t rc = LoadTableBlock(SessionOf(context), guard, number, &loaded); rc != kOk) return rc;
      // A block at another round than the statement saw (its compaction
      // did not reach the disk, or a later one did), or without the room
      // the statement reserved, is compacted to the cell's round; a
      // compacted copy is saved with the statement's other changes.
      const bool in_line = BlockRoundOf(*loaded) == cell.round &&
                           (cell.state != kUsedWithRoom || loaded->GetFreeSize() >= cell.reserved_bytes);
      // `in_line` is read before CheckRound, which can change both the round and the free room;
      // read afterwards, it would hide a compaction that still has to be recorded.
      BlockChangeScope change(loaded);
      const int32_t rc = loaded->CheckRound(context, RoundRequest{cell.reserved_bytes,
                                                                  static_cast<uint8_t>(cell.state == kUsedWithRoom),
                                                                  cell.round});
      if (rc != kOk || in_line) return rc;
      return RecordChange(context, *loaded);
    }
    int32_t rc = kOk;
    ReplayStep step = ReplayStep::kDone;
    CTableBlock* block = FindTableBlock(number);
    switch (operation) {
      case kUsedAsFound:
      case kUsedWithRoom:
        if (block == nullptr) {
          operation = kAppended;
          step = ReplayStep::kAgain;
        } else if (ManagerOfBlock(*block) != nullptr && ManagerOfBlock(*block)->HasBlock(number, 0)) {
          step = ReplayTakeOver(context, manager, *block, kDataBlockOwnedElsewhere, &rc);
        } else {
          operation = kRecycled;
          step = ReplayStep::kAgain;
        }
        break;
      case kRecycled:
        step = ReplayRecycled(context, guard, manager, cell, &rc);
        break;
      case kAppended:
        step = ReplayAppend(context, guard, manager, cell, &rc);
        break;
      default:
        Trace(kReplayName, kLogFailedCheckBlockStatusSlaveNodeInCacheTableBlockReplay,
              static_cast<int32_t>(number), int{operation}, int{cell.object_kind});
        return kDataBlockUsedByTransaction;
    }
    // kAgain keeps the operation as the switch left it, including a change made there; only
    // kAppend and kRecycle replace it here.
    if (step == ReplayStep::kDone) return rc;
    if (step == ReplayStep::kAppend) operation = kAppended;
    if (step == ReplayStep::kRecycle) operation = kRecycled;
  }
  // Reached when the passes run out with no step done, for example when the file stays busy
  // growing: 1000 pauses of 16 ms, about 16 seconds.
  return kFailed;
}

// A block without an image counts as round 0, the same value a real round can have.
uint8_t CCacheTableFile::BlockRoundOf(const CTableBlock& block) {
  const uint8_t* image = block.DataAddress();
  if (image == nullptr) return 0;
  return static_cast<uint8_t>(LAYOUT_LOAD(image, BlockHeader, BlockRound));
}

// Detaches an empty block from the table that lists it and leaves it without an owner, for
// ReplayRecycled to hand over on the next pass. Takes the file lock itself, so callers release
// theirs first. `refusal` is the result when the block still holds rows.
CCacheTableFile::ReplayStep CCacheTableFile::ReplayTakeOver(BlockContext& context, CTableManage& manager,
                                                            CTableBlock& block, int32_t refusal, int32_t* rc) {
  CTableManage* owner = ManagerOfBlock(block);
  // The owner changed since the caller looked, or is this very table: nothing to take, and the
  // next pass judges the block afresh.
  if (owner == nullptr || owner == &manager) return ReplayStep::kAgain;
  // A guard of its own, so that the caller's guard stays free for the block's new image.
  CacheBlockGuard held(services_.cache);
  CTableBlock* loaded = nullptr;
  const uint32_t number = block.GetBlockNumber();
  if (int32_t code = LoadTableBlock(SessionOf(context), held, number, &loaded); code != kOk) {
    Trace(kReplayName, kLogFailedLoadDiskData, static_cast<int32_t>(number));
    *rc = code;
    return ReplayStep::kDone;
  }
  // Only the block's loaded copy tells whether rows are left; the Map entry and the owner's list
  // do not. This check must come before the block leaves its owner's list.
  if (RowBlockHoldsRows(loaded->DataAddress(), static_cast<size_t>(loaded->GetBlockSize()))) {
    Trace(kReplayName,
          refusal == kDataBlockOwnedElsewhere ? kLogBlockAllocationRefusedWhenOwnedElsewhere
              : kLogBlockAllocationRefused, static_cast<int32_t>(number));
    *rc = refusal;
    return ReplayStep::kDone;
  }
  // The owner's list lets go first: if that fails, the Map entry and the descriptor still name the
  // owner and nothing has changed hands.
  if (int32_t code = owner->RemoveBlock(context.exec(), &block); code != kOk) {
    Trace(kReplayName, kLogFailedDeleteBlockLinkedListOriginalInCacheTableBlockReplay, static_cast<int32_t>(number));
    *rc = code;
    return ReplayStep::kDone;
  }
  {
    CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOf(context)));
    if (std::byte* entry = MapEntryOf(number); entry != nullptr) {
      BYTE_LAYOUT_STORE(entry, MapEntry, OwnerTableId, uint32_t{0});
      MarkMapChanged(MapBlockOf(number), context.stamp());
    }
    // With the id at 0, ReplayRecycled skips its owner check and does not come back here.
    block.set_object_id(0);
  }
  return ReplayStep::kRecycle;
}

// Takes the block off the free chain if it is there, gives it to the table under the file lock,
// then makes its image ready with the lock released. Answers kAppend when the block has neither a
// descriptor nor a place on the chain.
CCacheTableFile::ReplayStep CCacheTableFile::ReplayRecycled(BlockContext& context, CacheBlockGuard& guard,
                                                            CTableManage& manager, const BlockLockCell& cell,
                                                            int32_t* rc) {
  const uint32_t number = cell.block_number;
  const int64_t stamp = context.stamp();
  CTableBlock* block = nullptr;
  {
    CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOf(context)));
    block = FindTableBlock(number);
    if (block != nullptr && block->object_id() != 0) {
      CTableManage* owner = ManagerOfBlock(*block);
      if (owner != nullptr && owner->HasBlock(number, 0)) {
        // ReplayTakeOver locks the file again and may read the block from disk.
        hold.Unlock();
        return ReplayTakeOver(context, manager, *block, kDataBlockHoldsLiveRows, rc);
      }
    }
    // Walk the recycle chain of the size class for the block.
    const int32_t size_class = SizeClass(cell.size);
    const uint32_t bound = BlockNumberEnd() + 1;
    std::byte* previous = nullptr;
    bool on_chain = false;
    // The step bound ends the walk on a chain that loops back on itself, as no sound chain has
    // more links than there are block numbers.
    for (uint32_t current = FreeChainHead(size_class), steps = 0; current != 0 && steps <= bound; ++steps) {
      std::byte* entry = MapEntryOf(current);
      if (entry == nullptr) {
        *rc = kNullArgument;
        return ReplayStep::kDone;
      }
      // An owned entry means the chain has left the free blocks, so nothing behind it is trusted
      // as a free block.
      if (BYTE_LAYOUT_LOAD(entry, MapEntry, OwnerTableId) != 0) break;
      const uint32_t next = BYTE_LAYOUT_LOAD(entry, MapEntry, NextBlockNumber);
      if (current == number) {
        if (block == nullptr) {
          Trace(kReplayName, kLogNoCorrespondingDataBlockFoundExistingInCacheTableBlockReplay,
                static_cast<int32_t>(number));
          *rc = kBlockMissingFromMap;
          return ReplayStep::kDone;
        }
        if (BYTE_LAYOUT_LOAD(entry, MapEntry, Size) != cell.size) break;  // reported below
        if (previous == nullptr) {
          // The new head and this entry's cleared link are marked as changed by GiveBlockTo below;
          // an entry before it can lie in another Map block, so that one is marked on the spot.
          SetFreeChainHead(size_class, next);
        } else {
          BYTE_LAYOUT_STORE(previous, MapEntry, NextBlockNumber, next);
          MarkMapChanged(MapBlockOf(BYTE_LAYOUT_LOAD(previous, MapEntry, BlockNumber)), stamp);
        }
        BYTE_LAYOUT_STORE(entry, MapEntry, NextBlockNumber, uint32_t{0});
        on_chain = true;
        break;
      }
      previous = entry;
      current = next;
    }
    if (block == nullptr) {
      Trace(kReplayName, kLogSpecifiedBlockFoundNeitherRecycleChain, static_cast<int32_t>(number));
      return ReplayStep::kAppend;
    }
    // Compares the descriptor's size, which also covers the chain entry of another size that ended
    // the walk: a cell of 32768 bytes is refused on a block of 16384.
    if (block->GetBlockSize() != cell.size) {
      Trace(kReplayName, kLogExistingDataBlockDoesNotMatchInCacheTableBlockReplay, cell.size, block->GetBlockSize());
      *rc = kRecycledBlockSizeIncorrect;
      return ReplayStep::kDone;
    }
    // Traced but not refused: a block that ReplayTakeOver has just emptied has no owner, yet was
    // never linked into a chain.
    if (!on_chain) {
      Trace(kReplayName, kLogSpecifiedBlockNotFoundRecycleChain, static_cast<int32_t>(number));
    }
    std::byte* entry = MapEntryOf(number);
    if (entry == nullptr) {
      *rc = kNullArgument;
      return ReplayStep::kDone;
    }
    GiveBlockTo(manager, *block, entry, stamp);
  }
  *rc = ReplayMakeReady(context, guard, manager, *block);
  return ReplayStep::kDone;
}

// Creates the block at the cell's number, not at the file's next one. With the next number at 41
// and a cell for 45, the next number becomes 46 and 41 to 44 stay without descriptors; a later
// cell for 42 is still appended here and leaves 46 as it is.
CCacheTableFile::ReplayStep CCacheTableFile::ReplayAppend(BlockContext& context, CacheBlockGuard& guard,
                                                          CTableManage& manager, const BlockLockCell& cell,
                                                          int32_t* rc) {
  const uint32_t number = cell.block_number;
  CTableBlock* block = nullptr;
  {
    CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOf(context)));
    if (CTableBlock* found = FindTableBlock(number); found != nullptr) {
      CTableManage* owner = found->object_id() != 0 ? ManagerOfBlock(*found) : nullptr;
      hold.Unlock();
      if (owner != nullptr && owner->HasBlock(number, 0)) {
        return ReplayTakeOver(context, manager, *found, kDataBlockHoldsLiveRows, rc);
      }
      // The block exists after all and no table lists it, so it is reused; a second descriptor
      // under the same number must not be made.
      return ReplayStep::kRecycle;
    }
    const int64_t size = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, FileSize);
    if (NeedsExtension(size, BYTE_LAYOUT_LOAD(header_, CachedFileHeader, UsedEnd), cell.size)) {
      bool retry = false;
      // A failed growth does not end the replay: PlaceBlock compares the exact room, and the block
      // may still fit in what is left.
      GrowFile(cell.size, &retry);
      if (retry) {
        hold.Unlock();
        platform::SleepMs(kGrowthPauseMs);  // another thread grows the file
        return ReplayStep::kAgain;
      }
    }
    const formats::MapPlace place = formats::MapPlaceOf(number);
    // PlaceBlock adds one Map block at most, so the one before it must exist; otherwise the row of
    // Map blocks would have a gap.
    if (map_blocks_.Find(place.map_number) == nullptr && map_blocks_.Find(place.map_number - 1) == nullptr) {
      Trace(kReplayName, kLogPreviousFileMapBlockCouldNot, static_cast<int32_t>(place.map_number - 1));
      *rc = kNullArgument;
      return ReplayStep::kDone;
    }
    int32_t used_entries = 0;
    if (int32_t code = PlaceBlock(context, manager, number, cell.size, &block, &used_entries); code != kOk) {
      if (code == kDataFileNoEmptyBlocks) {
        Trace(kReplayName, kLogInsufficientSpaceAllocateDataBlock, cell.size, int{file_number_});
      }
      *rc = code;
      return ReplayStep::kDone;
    }
  }
  *rc = ReplayMakeReady(context, guard, manager, *block);
  return ReplayStep::kDone;
}

// Call without the file lock, which GiveBackNewBlock takes. The image is made before the table
// lists the block, so a scan cannot meet it unfilled.
int32_t CCacheTableFile::ReplayMakeReady(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                                         CTableBlock& block) {
  int32_t rc = PrepareNewBlock(context, guard, block, block.GetBlockSize());
  if (rc == kOk) rc = manager.AddBlock(context.exec(), block.GetBlockNumber(), true);
  if (rc != kOk) {
    Trace(kReplayName, kLogFailedAllocateDataBlockCache, static_cast<int32_t>(block.GetBlockNumber()));
    // Puts the block on the free chain of its size class, an appended one too: it keeps its number
    // and its place in the file, and a later replay finds it there.
    GiveBackNewBlock(context, block);
  }
  return rc;
}

}  // namespace trelun
