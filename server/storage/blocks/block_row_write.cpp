// The writing operations of a row block: slot choice, piece allocation,
// insert, overwrite, update, delete, restore, free and row migration.
// Readers read the block meanwhile without a lock, so a new row's slot is
// completed (State 0) only after its bytes are in place, and an overwrite
// takes every piece it needs before it touches a byte.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "formats/row_block_access.h"
#include "platform/clock.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/blocks/block_pieces.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/storage/transaction/zone_bytes.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {

constexpr int32_t kNewSlotMargin = kRecordSlotSize - kRowVersionHeaderSize;
// Migrated slots followed before a chain counts as broken.
constexpr int32_t kMaxMigrationHops = 8;

// A fresh row token from the monotonic clock: 1 to 32765, never 0.
int16_t NewRowToken() { return static_cast<int16_t>(platform::MonotonicNs() % 32765 + 1); }

uint8_t* SlotAt(uint8_t* image, int32_t offset) { return image + offset; }

// The slot at the position a DataID names, whatever its SlotId: 0 when the
// position lies outside the slot table.
int32_t SlotAtPosition(const uint8_t* image, size_t extent, DataID id) {
  const int64_t number = DataIDRecord(id) & 0xFFFF;
  if (image == nullptr || number == 0) return 0;
  const int64_t offset = RecordSlotOffset(number);
  if (offset + kRecordSlotSize > SharedSlotTableEnd(image, extent)) return 0;
  return static_cast<int32_t>(offset);
}

// Total capacity of a row's pieces, -1 for a chain that cannot be walked,
// and the last piece (0 for none).
int64_t ChainCapacity(const uint8_t* image, int32_t first, int32_t* last) {
  int64_t capacity = 0;
  *last = 0;
  if (WalkSharedPieces(image, first, [&](const SharedPiece& p) {
        capacity += p.capacity;
        *last = p.offset;
        return true;
      }) != PieceWalk::kEnded) {
    return -1;
  }
  return capacity;
}

// Writes the row's bytes through the chain from `first` (whose capacity
// the caller has checked); pieces after the end keep Length 0.
void WritePieces(uint8_t* image, int32_t first, const uint8_t* bytes, int32_t length) {
  int32_t written = 0;
  // The chain is the one whose capacity was measured: the walk ends as then.
  (void)WalkSharedPieces(image, first, [&](const SharedPiece& p) {
    uint8_t* head = image + p.offset;
    const int32_t take = std::clamp(length - written, 0, p.capacity);
    if (take > 0) ZoneCopyIn(head + kRowVersionHeaderSize, bytes + written, static_cast<size_t>(take));
    BLOCK_STORE(head, RowVersionHeader, Length, take);
    written += take;
    return true;
  });
}

void LogMigrated(const char* name, LogEntry entry, DataID id, int64_t link) {
  Trace(name, entry, static_cast<long long>(id), static_cast<long long>(link));
}

}  // namespace

int32_t CMemoryBlock::AddRecyclable(uint8_t* image, int32_t bytes) {
  const int32_t now = BLOCK_LOAD(image, BlockHeader, RecyclableBytes) + bytes;
  BLOCK_STORE(image, BlockHeader, RecyclableBytes, now);
  return now;
}

int32_t CMemoryBlock::ReserveBlockSpace(int32_t size, int32_t margin) {
  uint8_t* image = GetImage();
  if (!SharedBlockIsSound(image, extent_)) return 0;
  const std::lock_guard guard(space_lock_);
  return ReserveHeld(image, size, margin);
}

int32_t CMemoryBlock::ReserveHeld(uint8_t* image, int32_t size, int32_t margin) {
  const int32_t table_end =
      std::max<int32_t>(kCommonBlockHeaderSize + kRecordSlotSize * BLOCK_LOAD(image, BlockHeader, NextSlotNumber),
                        BLOCK_LOAD(image, BlockHeader, SlotEnd));
  const int32_t free_end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
  int32_t reserve_end = BLOCK_LOAD(image, BlockHeader, ReserveEnd);
  if (reserve_end == 0 || reserve_end > free_end) {
    reserve_end = free_end;
    BLOCK_STORE(image, BlockHeader, ReserveEnd, reserve_end);
  }
  const int32_t free = reserve_end - table_end - kRowVersionHeaderSize;
  if (free < size + margin) return 0;
  BLOCK_STORE(image, BlockHeader, ReserveEnd, reserve_end - size);
  return free;
}

int32_t CMemoryBlock::AllocVarData(BlockContext& context, int32_t n, bool first_piece, int32_t* piece_size) {
  uint8_t* image = GetImage();
  if (!SharedBlockIsSound(image, extent_) || context.manager == nullptr || n < 0) return 0;
  const std::lock_guard guard(space_lock_);
  return TakePiece(image, n, first_piece, piece_size);
}

int32_t CMemoryBlock::TakePiece(uint8_t* image, int32_t n, bool first_piece, int32_t* piece_size) {
  const int32_t size = PieceSizeFor(n, first_piece);
  *piece_size = size;
  const int32_t free_end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
  if (free_end - BLOCK_LOAD(image, BlockHeader, SlotEnd) <= size) return 0;
  const int32_t piece = free_end - size;
  StorePieceHeader(image, piece, size - kRowVersionHeaderSize, n, 0);
  BLOCK_STORE(image, BlockHeader, FreeEnd, piece);
  return piece;
}

int32_t CMemoryBlock::AllocBlockNewData(BlockContext& context, int32_t length, DataID id) {
  uint8_t* image = GetImage();
  if (!SharedBlockIsSound(image, extent_)) return 0;
  const uint8_t slot_size = BLOCK_LOAD(image, BlockHeader, SlotSize);
  if (slot_size != kRecordSlotSize) {
    Trace("AllocBlockNewData", kLogAllocatingSpaceRecordsVariableLengthData, slot_size, kRecordSlotSize);
    return 0;
  }
  const int64_t number = DataIDRecord(id) & 0xFFFF;
  // A DataID without a slot part is refused before a piece is taken for it.
  if (id == 0 || number == 0) return 0;
  // Rows of one block may be placed by several transactions at once (single
  // inserts take no block lock): the slot table's end and the positions it
  // skips are read and written under the block's space lock, or one writer's
  // skipped positions overwrite another's new slot.
  if (context.manager == nullptr || length < 0) return 0;
  const std::lock_guard guard(space_lock_);
  int32_t piece_size = 0;
  const int32_t piece = TakePiece(image, length, true, &piece_size);
  if (piece == 0) return 0;
  const int64_t offset = RecordSlotOffset(number);
  const int32_t free_end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
  if (offset > free_end - kRecordSlotSize) {
    Trace("AllocBlockNewData", kLogRecordAllocateSpaceSpaceNotCorrect,
          static_cast<int32_t>(offset), free_end, kRecordSlotSize);
    return 0;
  }
  const int32_t slot_end = BLOCK_LOAD(image, BlockHeader, SlotEnd);
  const int32_t block_size = BLOCK_LOAD(image, BlockHeader, BlockSize);
  if (offset < slot_end) {
    const RecordSlot old = LoadSlot(image + offset);
    const bool live = SlotState(old) == RecordState::kLive && old.DataOffset > free_end &&
                      old.DataOffset < block_size && old.DataLength > 0 &&
                      static_cast<int64_t>(old.DataOffset) + old.DataLength < block_size &&
                      AtomicFieldLoad<uint32_t>(image, static_cast<size_t>(old.DataOffset)) == RowVersionTagWord();
    if (live) {
      const uint32_t block_number = BLOCK_LOAD(image, BlockHeader, BlockNumber);
      if (!context.applying) {
        AddRecyclable(image, piece_size);
        Trace("AllocBlockNewData", kLogDistributingDataFoundDataAlreadyExists,
              block_number, old.SlotId, static_cast<int32_t>(offset));
        return 0;
      }
      Trace("AllocBlockNewData", kLogAssigningDataFoundDataAlreadyExisted,
            block_number, old.SlotId, static_cast<int32_t>(offset));
    }
  }
  RecordSlot entry{};
  entry.SlotId = DataIDRecord(id);
  entry.State = StateByte(RecordState::kFree);
  entry.DataOffset = piece;
  entry.DataLength = length;
  if (offset >= slot_end) {
    // Positions skipped on the way are free but not chained.
    for (int64_t at = slot_end; at < offset; at += kRecordSlotSize) {
      RecordSlot skipped{};
      skipped.State = StateByte(RecordState::kFree);
      StoreSlot(image + at, skipped);
    }
    StoreSlot(image + offset, entry);
    BLOCK_STORE(image, BlockHeader, SlotEnd, static_cast<int32_t>(offset + kRecordSlotSize));
    const uint32_t word = LoadRoundWord(image);
    if (number >= (word & 0xFFFF)) StoreRoundWord(image, (word & 0xFFFF0000u) | static_cast<uint32_t>(number + 1));
  } else {
    StoreSlot(image + offset, entry);
  }
  return static_cast<int32_t>(offset);
}

int32_t CMemoryBlock::AllocRecordSlot(BlockContext& context, SlotRequest& request) {
  uint8_t* image = GetImage();
  if (context.manager == nullptr || image == nullptr) return kNullArgument;
  // The free bytes count a 16-byte header's slack; an appended slot takes
  // 32, so a row is accepted only when its slot fits beside its piece.
  if (!SharedBlockIsSound(image, extent_)) return kTryAnotherBlock;
  const std::lock_guard guard(space_lock_);
  if (ReserveHeld(image, FirstPieceSize(request.length), kNewSlotMargin) == 0) return kTryAnotherBlock;
  const uint32_t block_number = BLOCK_LOAD(image, BlockHeader, BlockNumber);
  const uint8_t file_number = BLOCK_LOAD(image, BlockHeader, FileNumber);
  const int32_t first_free = BLOCK_LOAD(image, BlockHeader, FirstFreeSlot);
  if (first_free != 0 && first_free < BLOCK_LOAD(image, BlockHeader, FreeEnd)) {
    const bool inside = first_free >= kRowBlockHeaderSize &&
                        first_free + kRecordSlotSize <= SharedSlotTableEnd(image, extent_);
    uint8_t* slot = inside ? SlotAt(image, first_free) : nullptr;
    const uint32_t number = slot != nullptr ? BLOCK_LOAD(slot, RecordSlot, SlotId) & 0xFFFF : 0;
    if (number != 0 && RecordSlotOffset(number) == first_free) {
      const uint32_t slot_id = (static_cast<uint32_t>(BLOCK_LOAD(image, BlockHeader, BlockRound) & 0xF) << 16) | number;
      BLOCK_STORE(image, BlockHeader, FirstFreeSlot, static_cast<int32_t>(BLOCK_LOAD(slot, RecordSlot, Link)));
      BLOCK_STORE(slot, RecordSlot, Link, int64_t{0});
      BLOCK_STORE(slot, RecordSlot, DataOffset, 0);
      BLOCK_STORE(slot, RecordSlot, SlotId, slot_id);
      request.flags &= static_cast<uint8_t>(~kSlotAppended);
      request.id = MakeDataID(static_cast<int32_t>(block_number), slot_id, file_number);
      return kOk;
    }
    // A damaged chain: append now, and let compaction rebuild the chain soon.
    BLOCK_STORE(image, BlockHeader, FirstFreeSlot, 0);
    BLOCK_STORE(image, BlockHeader, RecyclableBytes, BLOCK_LOAD(image, BlockHeader, BlockSize) / 2);
  }
  const uint32_t word = LoadRoundWord(image);
  if ((word & 0xFFFF) == 0) return kTryAnotherBlock;
  request.id = MakeDataID(static_cast<int32_t>(block_number), word & kSlotIdMask, file_number);
  // The slot count alone grows: the round half of the word never takes a carry.
  StoreRoundWord(image, (word & 0xFFFF0000u) | ((word + 1) & 0xFFFF));
  request.flags |= kSlotAppended;
  return kOk;
}

int32_t CMemoryBlock::RecoverSlot(BlockContext& context, uint32_t slot_id, bool appended, int32_t length) {
  uint8_t* image = GetImage();
  if (context.manager == nullptr || image == nullptr) return kNullArgument;
  // Best effort: a block without the room reserves nothing, and placing the
  // row's data finds that out itself.
  (void)ReserveBlockSpace(FirstPieceSize(length));
  const std::lock_guard guard(space_lock_);
  const uint32_t number = slot_id & 0xFFFF;
  if (appended) {
    const uint32_t word = LoadRoundWord(image);
    if ((word & 0xFFFF) <= number && number < 0xFFFF) StoreRoundWord(image, (word & 0xFFFF0000u) | (number + 1));
    return kOk;
  }
  UnchainFreeSlot(slot_id);
  return kOk;
}

void CMemoryBlock::UnchainFreeSlot(uint32_t slot_id) {
  uint8_t* image = GetImage();
  const uint32_t number = slot_id & 0xFFFF;
  const int32_t header = BLOCK_LOAD(image, BlockHeader, HeaderSize);
  const int32_t free_end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
  const int32_t slot_end = SharedSlotTableEnd(image, extent_);
  int32_t previous = 0;
  int32_t at = BLOCK_LOAD(image, BlockHeader, FirstFreeSlot);
  // Slot 1 lies right after the header.
  for (int32_t steps = 0; at >= header && at < free_end && at + kRecordSlotSize <= slot_end && steps < 0xFFFF; ++steps) {
    uint8_t* slot = SlotAt(image, at);
    const int64_t link = BLOCK_LOAD(slot, RecordSlot, Link);
    if ((BLOCK_LOAD(slot, RecordSlot, SlotId) & 0xFFFF) == number) {
      if (previous == 0) {
        BLOCK_STORE(image, BlockHeader, FirstFreeSlot, static_cast<int32_t>(link));
      } else {
        BLOCK_STORE(SlotAt(image, previous), RecordSlot, Link, link);
      }
      BLOCK_STORE(slot, RecordSlot, Link, int64_t{0});
      BLOCK_STORE(slot, RecordSlot, SlotId, slot_id);
      break;
    }
    previous = at;
    at = static_cast<int32_t>(link);
  }
}

int32_t CMemoryBlock::PutRecordData(BlockContext& context, const RowWrite& row) {
  uint8_t* image = GetImage();
  if (image == nullptr) return kNoSpaceInBlock;
  int32_t slot_offset = FindSharedSlot(image, extent_, row.id);
  if (slot_offset != 0 && BLOCK_LOAD(image + slot_offset, RecordSlot, DataOffset) != 0) {
    RowWrite cover = row;
    if (int32_t rc = CoverData(context, cover); rc != kOk) return rc;
    image = GetImage();
    slot_offset = FindSharedSlot(image, extent_, cover.id);
    if (slot_offset == 0) return kOk;  // written in the block the row moved to
  } else {
    slot_offset = AllocBlockNewData(context, row.length, row.id);
    if (slot_offset == 0) return kNoSpaceInBlock;
    uint8_t* slot = SlotAt(image, slot_offset);
    const int32_t piece = BLOCK_LOAD(slot, RecordSlot, DataOffset);
    if (row.length > 0) ZoneCopyIn(image + piece + kRowVersionHeaderSize, row.data, static_cast<size_t>(row.length));
    BLOCK_STORE(slot, RecordSlot, DataLength, row.length);
    BLOCK_STORE(slot, RecordSlot, CheckValue, NewRowToken());
  }
  uint8_t* slot = SlotAt(image, slot_offset);
  BLOCK_STORE(slot, RecordSlot, Stamp, context.stamp());
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kLive));
  SetBlockModified(context);
  return kOk;
}

// Takes the pieces the row needs beyond its chain, then writes; nothing is
// changed when a piece cannot be had.
int32_t CMemoryBlock::WriteRowPieces(BlockContext& context, uint8_t* image, int32_t slot_offset, const RowWrite& row,
                                     bool continuation_sizing) {
  uint8_t* slot = SlotAt(image, slot_offset);
  const int32_t first = BLOCK_LOAD(slot, RecordSlot, DataOffset);
  int32_t last = 0;
  const int64_t capacity = ChainCapacity(image, first, &last);
  if (capacity < 0) return kUpdateDataSizeInvalid;
  int32_t extra = 0;
  const int64_t missing = row.length - capacity;
  if (missing > 0) {
    int32_t asked = 0;
    extra = AllocVarData(context, static_cast<int32_t>(missing), !continuation_sizing, &asked);
    if (extra == 0) {
      if (continuation_sizing) {
        Trace("UpdateData", kLogFailedAllocateNewDataUpdatingRecords,
              static_cast<long long>(row.id), row.length, static_cast<int32_t>(missing),
              BLOCK_LOAD(image, BlockHeader, SlotEnd), BLOCK_LOAD(image, BlockHeader, FreeEnd));
      } else {
        Trace("CoverData", kLogOverwritingDataDataIDCorrespondingRecordAllocation,
              static_cast<long long>(row.id), asked);
      }
      return kNoSpaceInBlock;
    }
    // The new piece joins the chain before any byte moves; it holds nothing
    // until the write below reaches it.
    BLOCK_STORE(image + extra, RowVersionHeader, Length, 0);
    if (last == 0) {
      BLOCK_STORE(slot, RecordSlot, DataOffset, extra);
    } else {
      BLOCK_STORE(image + last, RowVersionHeader, Next, extra);
    }
  }
  // Readers that copy a byte written below see the slot changes made
  // before it (the row lock's Stamp, or State 3) when they check again.
  ZoneClaimBeforeBytes();
  WritePieces(image, BLOCK_LOAD(slot, RecordSlot, DataOffset), row.data, row.length);
  BLOCK_STORE(slot, RecordSlot, DataLength, row.length);
  return kOk;
}

int32_t CMemoryBlock::CoverData(BlockContext& context, RowWrite& row) {
  uint8_t* image = GetImage();
  const int32_t slot_offset = FindSharedSlot(image, extent_, row.id);
  if (slot_offset == 0) return kUpdateDataIdInvalid;
  return CoverSlot(context, image, slot_offset, row);
}

int32_t CMemoryBlock::CoverSlot(BlockContext& context, uint8_t* image, int32_t slot_offset, RowWrite& row) {
  uint8_t* slot = SlotAt(image, slot_offset);
  if (SlotState(LoadSlot(slot)) == RecordState::kMigrated) {
    const int64_t link = BLOCK_LOAD(slot, RecordSlot, Link);
    LogMigrated("CoverData", kLogDataOverwrittenDataIDCorrespondingRecordRow, row.id, link);
    DataID target = link;
    CMemoryBlock* block = nullptr;
    for (int32_t hop = 0; hop < kMaxMigrationHops; ++hop) {
      block = context.file != nullptr ? context.file->GetBlockByDataID(target) : nullptr;
      if (block == nullptr) return kBlockNotInFile;
      uint8_t* other = block->GetImage();
      const int32_t at = FindSharedSlot(other, block->extent(), target);
      if (at == 0) return kUpdateDataIdInvalid;
      if (SlotState(LoadSlot(other + at)) != RecordState::kMigrated) {
        row.id = target;
        return block->CoverSlot(context, other, at, row);
      }
      target = BLOCK_LOAD(other + at, RecordSlot, Link);
    }
    return kReadDataIdInvalid;
  }
  if (BLOCK_LOAD(slot, RecordSlot, DataOffset) == 0) {
    int32_t asked = 0;
    const int32_t piece = AllocVarData(context, row.length, true, &asked);
    if (piece == 0) return kNoSpaceInBlock;
    BLOCK_STORE(image + piece, RowVersionHeader, Length, 0);
    BLOCK_STORE(slot, RecordSlot, DataLength, 0);
    BLOCK_STORE(slot, RecordSlot, DataOffset, piece);
  }
  // Readers see no row while the pieces are rewritten.
  const uint8_t state = BLOCK_LOAD(slot, RecordSlot, State);
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kFree));
  if (int32_t rc = WriteRowPieces(context, image, slot_offset, row, false); rc != kOk) {
    BLOCK_STORE(slot, RecordSlot, State, state);
    return rc;
  }
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::UpdateData(BlockContext& context, const RowWrite& row, bool drop_versions) {
  uint8_t* image = GetImage();
  const int32_t slot_offset = FindSharedSlot(image, extent_, row.id);
  if (slot_offset == 0) return kUpdateDataIdInvalid;
  uint8_t* slot = SlotAt(image, slot_offset);
  const RecordSlot entry = LoadSlot(slot);
  switch (SlotState(entry)) {
    case RecordState::kFree:
      return kUpdateDataIdInvalid;
    case RecordState::kDeleted:
      return kOk;
    case RecordState::kMigrated:
      Trace("UpdateData", kLogRecordUpdatedDataIDCorrespondsRecordRow,
            static_cast<long long>(row.id), static_cast<long long>(entry.Link),
            static_cast<long long>(context.stamp()));
      return kReadDataIdInvalid;
    case RecordState::kLive:
      break;
  }
  if (int32_t rc = WriteRowPieces(context, image, slot_offset, row, true); rc != kOk) {
    if (rc == kUpdateDataSizeInvalid) {
      Trace("UpdateData", kLogFailedAllocateNewDataUpdatingRecordsInUpdateData,
            static_cast<long long>(row.id), row.length, 0);
    }
    return rc;
  }
  if (drop_versions) BLOCK_STORE(slot, RecordSlot, Link, int64_t{0});
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::DeleteData(BlockContext& context, DataID id) {
  uint8_t* image = GetImage();
  const int32_t slot_offset = FindSharedSlot(image, extent_, id);
  if (slot_offset == 0) return kDeleteDataIdInvalid;
  uint8_t* slot = SlotAt(image, slot_offset);
  const RecordSlot entry = LoadSlot(slot);
  switch (SlotState(entry)) {
    case RecordState::kFree:
      return kDeleteDataIdInvalid;
    case RecordState::kMigrated:
      LogMigrated("DeleteData", kLogRecordsDeletedDataIDCorrespondsRowMigration, id, entry.Link);
      return kReadDataIdInvalid;
    case RecordState::kLive: {
      const std::lock_guard guard(space_lock_);
      BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kDeleted));
      AddRecyclable(image, entry.DataLength + kSlotRecycleBytes);
      break;
    }
    case RecordState::kDeleted:
      break;
  }
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::RestoreData(BlockContext& context, DataID id, int64_t stamp) {
  uint8_t* image = GetImage();
  const int32_t slot_offset = FindSharedSlot(image, extent_, id);
  if (slot_offset == 0) return kDeleteDataIdInvalid;
  uint8_t* slot = SlotAt(image, slot_offset);
  BLOCK_STORE(slot, RecordSlot, Stamp, stamp);
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kLive));
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::FreeSlot(BlockContext& context, DataID id) {
  uint8_t* image = GetImage();
  const int32_t slot_offset = FindSharedSlot(image, extent_, id);
  if (slot_offset == 0) return kInsertDataIdInvalid;
  uint8_t* slot = SlotAt(image, slot_offset);
  // A slot freed twice gives its bytes back once.
  if (SlotState(LoadSlot(slot)) != RecordState::kFree) {
    const std::lock_guard guard(space_lock_);
    BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kFree));
    BLOCK_STORE(slot, RecordSlot, Stamp, int64_t{0});
    AddRecyclable(image, BLOCK_LOAD(slot, RecordSlot, DataLength) + kSlotRecycleBytes);
  }
  SetBlockModified(context);
  return kOk;
}

void CMemoryBlock::CloseFreeGap(BlockContext& context) {
  uint8_t* image = GetImage();
  if (!SharedBlockIsSound(image, extent_) || context.manager == nullptr) return;
  if (BLOCK_LOAD(image, BlockHeader, FreeEnd) - BLOCK_LOAD(image, BlockHeader, SlotEnd) <= 64) return;
  const std::lock_guard guard(space_lock_);
  const int32_t table_end = kCommonBlockHeaderSize + kRecordSlotSize * BLOCK_LOAD(image, BlockHeader, NextSlotNumber);
  const int32_t free_end = BLOCK_LOAD(image, BlockHeader, FreeEnd);
  if (free_end - table_end <= 64) return;
  AddRecyclable(image, free_end - table_end);
  BLOCK_STORE(image, BlockHeader, FreeEnd, table_end + 64);
  BLOCK_STORE(image, BlockHeader, ReserveEnd, table_end + 64);
}

int32_t CMemoryBlock::RecordRemove(BlockContext& context, RowWrite& row, DataID old_id, DataID new_id) {
  uint8_t* image = GetImage();
  const int32_t slot_offset = SlotAtPosition(image, extent_, old_id);
  if (slot_offset == 0) return kUpdateDataIdInvalid;
  uint8_t* slot = SlotAt(image, slot_offset);
  const RecordSlot entry = LoadSlot(slot);
  switch (SlotState(entry)) {
    case RecordState::kFree:
      return kUpdateDataIdInvalid;
    case RecordState::kDeleted:
      return kOk;
    case RecordState::kMigrated:
      LogMigrated("RecordRemove", kLogRowMigrationOccursDataIDCorrespondsRecord, old_id, entry.Link);
      return kReadDataIdInvalid;
    case RecordState::kLive:
      break;
  }
  if (entry.SlotId != DataIDRecord(old_id)) {
    Trace("RecordRemove", kLogNumberRecordRoundsIncorrectDuringRow,
          static_cast<int32_t>(DataIDRecord(old_id) >> 16), static_cast<int32_t>(entry.SlotId >> 16),
          static_cast<int32_t>(BLOCK_LOAD(image, BlockHeader, BlockRound)));
    return kReadDataIdInvalid;
  }
  CMemoryBlock* target = context.file != nullptr ? context.file->GetBlockByDataID(new_id) : nullptr;
  if (target == nullptr || target == this) return kBlockNotInFile;
  row.check_value = entry.CheckValue;
  // A replay may apply a move again to a block that still holds the bytes
  // of its first application: it may compact the block to reclaim them.
  const bool replaying = context.exec() != nullptr && (context.exec()->flags & kContextReplay) != 0;
  if (int32_t rc = target->RemoveData(context, row, new_id, entry.Link, replaying); rc != kOk) return rc;
  BLOCK_STORE(slot, RecordSlot, Link, static_cast<int64_t>(new_id));
  // The move's stamp: while its transaction may still roll back, the slot
  // keeps the row's old bytes, which bring the row home in place.
  BLOCK_STORE(slot, RecordSlot, Stamp, context.stamp());
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kMigrated));
  {
    const std::lock_guard guard(space_lock_);
    AddRecyclable(image, entry.DataLength);
    const int32_t migrated = BLOCK_LOAD(image, BlockHeader, MigratedBytes) + entry.DataLength;
    BLOCK_STORE(image, BlockHeader, MigratedBytes, static_cast<uint16_t>(std::min(migrated, 0xFFFF)));
  }
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::ReclaimForSlot(BlockContext& context, DataID id) {
  const int32_t rc = CompactBlock(context, static_cast<uint8_t>(BLOCK_LOAD(GetImage(), BlockHeader, BlockRound)));
  if (rc != kOk) return rc;
  // The compaction chains every free slot, this one too: taken off the
  // chain again, it cannot be handed to a later insert while it holds the row.
  const std::lock_guard guard(space_lock_);
  UnchainFreeSlot(DataIDRecord(id));
  return kOk;
}

int32_t CMemoryBlock::RemoveData(BlockContext& context, const RowWrite& row, DataID new_id, int64_t link,
                                 bool reclaim) {
  int32_t slot_offset = AllocBlockNewData(context, row.length, new_id);
  // The block may still hold the bytes of the same row placed there before
  // and given back (recovery takes a move back and applies it again; a
  // rollback brings a moved row home): those bytes are only recyclable
  // until a compaction reclaims them.
  if (slot_offset == 0 && reclaim && ReclaimForSlot(context, new_id) == kOk) {
    slot_offset = AllocBlockNewData(context, row.length, new_id);
  }
  uint8_t* image = GetImage();
  if (slot_offset == 0) {
    Trace("RemoveData", kLogFailedAllocateSpaceInRemoveData,
          static_cast<long long>(new_id), row.length, static_cast<int32_t>(image ? LoadRoundWord(image) : 0),
          image ? BLOCK_LOAD(image, BlockHeader, SlotEnd) : 0, image ? BLOCK_LOAD(image, BlockHeader, FreeEnd) : 0);
    return kNoSpaceInBlock;
  }
  uint8_t* slot = SlotAt(image, slot_offset);
  const int32_t piece = BLOCK_LOAD(slot, RecordSlot, DataOffset);
  if (row.length > 0) ZoneCopyIn(image + piece + kRowVersionHeaderSize, row.data, static_cast<size_t>(row.length));
  BLOCK_STORE(slot, RecordSlot, CheckValue, row.check_value);
  BLOCK_STORE(slot, RecordSlot, Link, link);
  BLOCK_STORE(slot, RecordSlot, Stamp, context.stamp());
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kLive));
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::ReturnIntoOwnPieces(BlockContext& context, uint8_t* image, int32_t slot_offset,
                                          const RowWrite& row, int64_t link) {
  uint8_t* slot = SlotAt(image, slot_offset);
  const RecordSlot entry = LoadSlot(slot);
  if (entry.DataOffset == 0) return kNoSpaceInBlock;
  int32_t last = 0;
  const int64_t capacity = ChainCapacity(image, entry.DataOffset, &last);
  if (capacity < row.length) return kNoSpaceInBlock;
  // Readers of a migrated slot follow its link: it names no row while the
  // link turns back into the row's version chain.
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kFree));
  ZoneClaimBeforeBytes();
  WritePieces(image, entry.DataOffset, row.data, row.length);
  BLOCK_STORE(slot, RecordSlot, DataLength, row.length);
  BLOCK_STORE(slot, RecordSlot, CheckValue, row.check_value);
  BLOCK_STORE(slot, RecordSlot, Link, link);
  BLOCK_STORE(slot, RecordSlot, Stamp, context.stamp());
  BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kLive));
  {
    // The bytes the move counted as given up are the row's again.
    const std::lock_guard guard(space_lock_);
    AddRecyclable(image, -std::min(entry.DataLength, BLOCK_LOAD(image, BlockHeader, RecyclableBytes)));
    const int32_t migrated = BLOCK_LOAD(image, BlockHeader, MigratedBytes) - entry.DataLength;
    BLOCK_STORE(image, BlockHeader, MigratedBytes, static_cast<uint16_t>(std::max(migrated, 0)));
  }
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::TakeBackMove(BlockContext& context, RowWrite& row, CMemoryBlock* target, DataID moved_to) {
  uint8_t* image = GetImage();
  const int32_t slot_offset = FindSharedSlot(image, extent_, row.id);
  if (slot_offset == 0) return kUpdateDataIdInvalid;
  const RecordSlot entry = LoadSlot(SlotAt(image, slot_offset));
  // The moved row carries the versions the row had; they come back with it.
  int32_t moved_at = 0;
  uint8_t* moved_image = target != nullptr && target != this ? target->GetImage() : nullptr;
  if (moved_image != nullptr) moved_at = FindSharedSlot(moved_image, target->extent(), moved_to);
  const RecordSlot moved = moved_at != 0 ? LoadSlot(moved_image + moved_at) : RecordSlot{};
  const bool moved_live = moved_at != 0 && SlotState(moved) == RecordState::kLive;
  int32_t rc = kOk;
  switch (SlotState(entry)) {
    case RecordState::kLive:
      // The move never left this slot: the old image is written in place.
      rc = UpdateData(context, row, false);
      break;
    case RecordState::kMigrated: {
      row.check_value = entry.CheckValue;
      const int64_t link = moved_live ? moved.Link : 0;
      rc = ReturnIntoOwnPieces(context, image, slot_offset, row, link);
      if (rc == kNoSpaceInBlock) rc = RemoveData(context, row, row.id, link, true);
      break;
    }
    case RecordState::kFree:
    case RecordState::kDeleted:
      return kUpdateDataIdInvalid;
  }
  if (rc != kOk) return rc;
  if (moved_at == 0 || SlotState(moved) == RecordState::kFree) return kOk;
  return target->FreeSlot(context, moved_to);
}

int32_t CMemoryBlock::BindUpdateDataID(BlockContext& context, CBsonCellList* list, int32_t new_length, DataID id,
                                       DataID* new_id) {
  *new_id = 0;
  uint8_t* image = GetImage();
  const int32_t slot_offset = SlotAtPosition(image, extent_, id);
  if (slot_offset == 0) return kUpdateDataIdInvalid;
  const RecordSlot entry = LoadSlot(SlotAt(image, slot_offset));
  switch (SlotState(entry)) {
    case RecordState::kFree:
      return kUpdateDataIdInvalid;
    case RecordState::kDeleted:
      return kOk;
    case RecordState::kMigrated:
      LogMigrated("BindUpdateDataID", kLogRecordBoundUpdateRowMigrationOccurs, id, entry.Link);
      return kReadDataIdInvalid;
    case RecordState::kLive:
      break;
  }
  if (entry.SlotId != DataIDRecord(id)) {
    Trace("BindUpdateDataID", kLogNumberRecordRoundsIncorrectBindingUpdates,
          static_cast<int32_t>(DataIDRecord(id) >> 16), static_cast<int32_t>(entry.SlotId >> 16),
          static_cast<int32_t>(BLOCK_LOAD(image, BlockHeader, BlockRound)));
    return kReadDataIdInvalid;
  }
  int32_t last = 0;
  const int64_t capacity = ChainCapacity(image, entry.DataOffset, &last);
  if (capacity < 0) return kUpdateDataSizeInvalid;
  if (new_length <= capacity) return kOk;
  if (context.manager == nullptr) return kNullArgument;
  const int32_t growth = ContinuationPieceSize(static_cast<int32_t>(new_length - capacity));
  if (const int32_t free = ReserveBlockSpace(growth); free > 0) {
    uint8_t* cell = nullptr;
    if (list != nullptr && list->FindKey(BLOCK_LOAD(image, BlockHeader, BlockNumber), &cell) == kOk &&
        cell != nullptr) {
      LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, free - growth);
    }
    return kOk;
  }
  // The row moves: first to a block the statement already holds with room
  // enough, then to one the placement hands out.
  if (list != nullptr) {
    const int32_t wanted = ContinuationPieceSize(new_length);
    list->MoveFirst();
    for (uint8_t* cell = list->cursor(); cell != nullptr; cell = list->cursor()) {
      if (int32_t rc = TryCellBlock(context, cell, wanted, new_length, new_id); rc != kTryAnotherBlock) return rc;
      if (int32_t rc = list->MoveNext(); rc != kOk) return rc;
    }
  }
  for (int32_t tries = 0; tries < kMaxMigrationHops; ++tries) {
    CMemoryBlock* block = nullptr;
    if (context.file == nullptr) return kBlockNotInFile;
    if (int32_t rc = context.file->GetBlockToInsertData(context, list, new_length, &block); rc != kOk) return rc;
    if (block == nullptr || block == this) return kBlockNotInFile;
    SlotRequest request;
    request.length = new_length;
    int32_t rc = kOk;
    {
      BlockChangeScope changing(block);
      rc = block->AllocRecordSlot(context, request);
    }
    if (rc == kOk) {
      *new_id = request.id;
      return kOk;
    }
    if (rc != kTryAnotherBlock) return rc;
  }
  return kNoSpaceInBlock;
}

// A cell of the statement's block-lock list as the new place of a row:
// chosen when its reserved bytes exceed `wanted` and a tenth of the block;
// 0 with *new_id, -3 to try the next cell, 1016 for a block the file lacks.
int32_t CMemoryBlock::TryCellBlock(BlockContext& context, uint8_t* cell, int32_t wanted, int32_t new_length,
                                   DataID* new_id) {
  const uint32_t number = LAYOUT_LOAD(cell, BlockLockCell, block_number);
  if (number == 0 || number == GetBlockNumber() || context.file == nullptr) return kTryAnotherBlock;
  CMemoryBlock* block =
      context.file->GetBlockByDataID(MakeDataID(static_cast<int32_t>(number), 0, BLOCK_LOAD(GetImage(), BlockHeader, FileNumber)));
  if (block == nullptr) return kBlockNotInFile;
  int32_t reserved = LAYOUT_LOAD(cell, BlockLockCell, reserved_bytes);
  if (reserved == 0) reserved = block->GetFreeSize();
  const int32_t size = LAYOUT_LOAD(cell, BlockLockCell, size);
  if (reserved <= wanted + size / 10) {
    LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, reserved);
    return kTryAnotherBlock;
  }
  LAYOUT_STORE(cell, BlockLockCell, reserved_bytes, reserved - wanted);
  SlotRequest request;
  request.length = new_length;
  BlockChangeScope changing(block);
  const int32_t rc = block->AllocRecordSlot(context, request);
  if (rc == kOk) *new_id = request.id;
  return rc;
}

int32_t CMemoryBlock::ResolveMigratedDataID(BlockContext& context, DataID* id) {
  CMemoryBlock* block = this;
  for (int32_t hop = 0; hop <= kMaxMigrationHops; ++hop) {
    uint8_t* image = block->GetImage();
    const int32_t at = FindSharedSlot(image, block->extent(), *id);
    if (at == 0) return kBlockNotInFile;
    const RecordSlot entry = LoadSlot(image + at);
    if (SlotState(entry) != RecordState::kMigrated) return kOk;
    *id = entry.Link;
    block = context.file != nullptr ? context.file->GetBlockByDataID(*id) : nullptr;
    if (block == nullptr) return kBlockNotInFile;
  }
  return kReadDataIdInvalid;
}

}  // namespace trelun
