// Compaction of a row block: the rows anybody may still read are packed at
// the block end again, one piece each; slots that name no row are chained
// into the free-slot chain. In place, the block's readers are moved to a
// stable copy and waited for before the live image is rebuilt, and waited
// for again before the copy is given back.
#include <algorithm>
#include <cstring>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/memory_file_results.h"
#include "formats/row_block_access.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/blocks/block_pieces.h"
#include "server/storage/blocks/memory_block.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {

namespace {

constexpr int32_t kMaxMigrationSteps = 8;
// A block's change guard belongs to the writers of the image it lies in
// (formats/block_change_guard.h): a compaction never copies it from one
// image into another.
constexpr size_t kGuardAt = offsetof(BlockHeader, ChangeGuard);
constexpr size_t kGuardEnd = kGuardAt + sizeof(BlockHeader::ChangeGuard);
static_assert(kGuardEnd == kRowBlockHeaderSize);
constexpr uint8_t kGraphNode = 2;
constexpr uint8_t kGraphRelation = 3;

int64_t HorizonOf(const BlockContext& context) {
  const CExecuteContext* exec = context.exec();
  return exec != nullptr && exec->session != nullptr ? exec->session->snapshot.horizon : 0;
}

// The source header's bounds that every slot and piece read relies on.
struct SourceBounds {
  int32_t size;
  int32_t slot_end;

  bool DataInside(const RecordSlot& s) const {
    return s.DataOffset >= slot_end && s.DataOffset <= size - kSlotRecycleBytes;
  }
};

// A slot that still names a row somebody may read.
bool Survives(const RecordSlot& s, int32_t position, const SourceBounds& bounds, int64_t horizon) {
  if (static_cast<int32_t>(s.SlotId & 0xFFFF) != position || !bounds.DataInside(s)) return false;
  const RecordState state = SlotState(s);
  return state == RecordState::kLive || state == RecordState::kMigrated || s.Stamp >= horizon;
}

// The rebuilt image being written: its slot table and data end.
class TargetImage {
 public:
  TargetImage(uint8_t* image, int32_t length) : image_(image), length_(length) {}

  uint8_t* NextSlot() { return image_ + slot_end_; }
  void AddSlot(const RecordSlot& s) {
    std::memcpy(image_ + slot_end_, &s, sizeof s);
    slot_end_ += kRecordSlotSize;
  }
  void AddFreeSlot(int32_t position) {
    RecordSlot s{};
    s.SlotId = static_cast<uint32_t>(position);
    s.State = StateByte(RecordState::kFree);
    s.Link = first_free_;
    first_free_ = slot_end_;
    AddSlot(s);
  }
  // Room for a piece of `u` bytes below the data: its offset, 0 when none.
  int32_t TakePiece(int32_t u) {
    if (free_end_ - u <= slot_end_ + kRecordSlotSize) return 0;
    free_end_ -= u;
    return free_end_;
  }
  void Finish() {
    LAYOUT_STORE(image_, BlockHeader, SlotEnd, slot_end_);
    LAYOUT_STORE(image_, BlockHeader, FreeEnd, free_end_);
    LAYOUT_STORE(image_, BlockHeader, ReserveEnd, free_end_);
    LAYOUT_STORE(image_, BlockHeader, FirstFreeSlot, first_free_);
    LAYOUT_STORE(image_, BlockHeader, RecyclableBytes, 0);
    LAYOUT_STORE(image_, BlockHeader, Dirty, uint8_t{1});
  }
  uint8_t* image() const { return image_; }
  int32_t slot_end() const { return slot_end_; }
  int32_t free_end() const { return free_end_; }

 private:
  uint8_t* image_;
  int32_t length_;
  int32_t slot_end_ = kRowBlockHeaderSize;
  int32_t free_end_ = length_;
  int32_t first_free_ = 0;
};

// The bytes a row's pieces can hold; 0 for a damaged chain.
int32_t ChainRoom(const uint8_t* source, int32_t first) {
  int32_t room = 0;
  const PieceWalk walk = WalkSharedPieces(source, first, [&](const SharedPiece& p) {
    room += p.capacity;
    return true;
  });
  return walk == PieceWalk::kEnded ? room : 0;
}

// The one piece a row gets in the rebuilt image. A row whose change may
// still be taken back keeps the room its pieces had: the image a rollback
// writes back may be longer than the row is now, and by then the block may
// have no room left to give.
int32_t CopiedPieceSize(const uint8_t* source, const RecordSlot& s, bool keep_room) {
  const int32_t packed = FirstPieceSize(s.DataLength);
  if (!keep_room) return packed;
  const int32_t room = ChainRoom(source, s.DataOffset);
  return std::max(packed, kPieceUnit * ((room + kRowVersionHeaderSize + kPieceUnit - 1) / kPieceUnit));
}

// Copies a row's pieces into one new piece of `u` bytes; a source piece
// whose Length runs past the row is cut in the source. False when no room
// is left.
bool CopyRowInto(uint8_t* source, const RecordSlot& s, int32_t u, TargetImage& target, int32_t* piece) {
  *piece = target.TakePiece(u);
  if (*piece == 0) {
    Trace("MergeMemoryCore", kLogRecordDataError, s.DataLength, u, target.slot_end(), target.free_end() - u);
    return false;
  }
  uint8_t* out = target.image() + *piece;
  const RowVersionHeader head{{'Q', 'K', 'B', 'V'}, u - kSlotRecycleBytes, s.DataLength, 0};
  std::memcpy(out, &head, sizeof head);
  int32_t copied = 0;
  const PieceWalk walk = WalkSharedPieces(source, s.DataOffset, [&](const SharedPiece& p) {
    if (p.held == 0) return false;
    int32_t take = p.held;
    if (take > s.DataLength - copied) {
      take = s.DataLength - copied;
      BLOCK_STORE(source + p.offset, RowVersionHeader, Length, take);
    }
    std::memcpy(out + kRowVersionHeaderSize + copied, source + p.offset + kRowVersionHeaderSize,
                static_cast<size_t>(take));
    copied += take;
    return copied < s.DataLength;
  });
  // The copy keeps what the chain held, and zeros for the rest: the row's
  // damage is left in the log, as the copy no longer shows it to a reader.
  if (walk == PieceWalk::kBroken || copied < s.DataLength) {
    Trace("MergeMemoryCore", kLogDataPieceChainRecordIncomplete, s.SlotId, s.DataLength, copied);
  }
  return true;
}

}  // namespace

int32_t CMemoryBlock::NeedCompact(BlockContext& context, int32_t needed) {
  const uint8_t* image = GetImage();
  if (image == nullptr || BLOCK_LOAD(image, BlockHeader, ShareLockCount) != 0) return 0;
  const double free = GetFreeSize();
  const double size = BLOCK_LOAD(image, BlockHeader, BlockSize);
  const double migrated = BLOCK_LOAD(image, BlockHeader, MigratedBytes);
  const double recyclable = BLOCK_LOAD(image, BlockHeader, RecyclableBytes);
  if (migrated > 0.1 * size && migrated + free - 0.2 * size > needed) return 1;
  const int64_t changed = LoadSharedStamp(image + offsetof(BlockHeader, ChangeStamp));
  if (recyclable > 0.3 * size && changed < HorizonOf(context) && free + recyclable - 0.2 * size > needed) return 1;
  return 0;
}

int32_t CMemoryBlock::MergeMemoryCore(BlockContext& context, uint8_t* source, uint8_t* target, int32_t length,
                                      uint8_t round) {
  const int32_t header_size = LAYOUT_LOAD(source, BlockHeader, HeaderSize);
  const SourceBounds bounds{LAYOUT_LOAD(source, BlockHeader, BlockSize), LAYOUT_LOAD(source, BlockHeader, SlotEnd)};
  if (header_size != kRowBlockHeaderSize || length < kRowBlockHeaderSize || bounds.size < kRowBlockHeaderSize ||
      bounds.slot_end < kRowBlockHeaderSize || bounds.slot_end > bounds.size ||
      LAYOUT_LOAD(source, BlockHeader, SlotSize) != kRecordSlotSize) {
    return kBlockDataLocationIncorrect;
  }
  // The target's change guard is its own: the writers inside it (the one
  // that compacts the block in place among them) leave on that word.
  std::memset(target, 0, kGuardAt);
  std::memset(target + kGuardEnd, 0, static_cast<size_t>(length) - kGuardEnd);
  std::memcpy(target + offsetof(BlockHeader, ChangeStamp), source + offsetof(BlockHeader, ChangeStamp),
              kGuardAt - offsetof(BlockHeader, ChangeStamp));
  std::memcpy(target, kRowBlockTag, sizeof kRowBlockTag);
  const int64_t horizon = HorizonOf(context);
  uint8_t kind = context.object_kind == kGraphRelation ? kGraphNode : context.object_kind;

  const int32_t last = std::min<int32_t>(static_cast<uint16_t>(LAYOUT_LOAD(source, BlockHeader, NextSlotNumber) - 1),
                                         (bounds.slot_end - kRowBlockHeaderSize) / kRecordSlotSize);
  int32_t count = 0;
  for (int32_t position = last; position >= 1 && count == 0; --position) {
    if (Survives(LoadSlot(source + RecordSlotOffset(position)), position, bounds, horizon)) count = position;
  }

  TargetImage out(target, length);
  for (int32_t position = 1; position <= count; ++position) {
    uint8_t* slot = source + RecordSlotOffset(position);
    RecordSlot s = LoadSlot(slot);
    const bool well_formed = static_cast<int32_t>(s.SlotId & 0xFFFF) == position && bounds.DataInside(s) &&
                             s.DataLength >= 0 && s.DataLength <= bounds.size;
    if (!well_formed) {
      BLOCK_STORE(slot, RecordSlot, State, StateByte(RecordState::kFree));
      out.AddFreeSlot(position);
      continue;
    }
    switch (SlotState(s)) {
      case RecordState::kDeleted:
        if (s.Stamp < horizon) {
          out.AddFreeSlot(position);
          break;
        }
        [[fallthrough]];
      case RecordState::kLive: {
        int32_t piece = 0;
        // Written at or after the horizon: its writer may not have ended.
        const int32_t u = CopiedPieceSize(source, s, s.Stamp >= horizon);
        if (!CopyRowInto(source, s, u, out, &piece)) return kBlockDataLocationIncorrect;
        s.DataOffset = piece;
        out.AddSlot(s);
        break;
      }
      case RecordState::kMigrated: {
        if (s.Stamp >= horizon) {
          // Moved by a transaction that may still roll back: the row comes
          // home into these bytes, so they stay, with their room.
          int32_t piece = 0;
          if (!CopyRowInto(source, s, CopiedPieceSize(source, s, true), out, &piece)) {
            return kBlockDataLocationIncorrect;
          }
          s.DataOffset = piece;
          out.AddSlot(s);
          break;
        }
        int32_t steps = 0;
        if (kind != kGraphNode && CheckMigrationTarget(context, s.CheckValue, &steps, s.Link) == 3) {
          out.AddFreeSlot(position);
        } else {
          // Kept without data: the next compaction frees it.
          s.DataOffset = 0;
          out.AddSlot(s);
        }
        break;
      }
      case RecordState::kFree:
        out.AddFreeSlot(position);
        break;
      default:
        out.AddSlot(RecordSlot{});
        break;
    }
  }
  out.Finish();
  if (round != kKeepRound) {
    StoreUnaligned<uint32_t>(target, kRoundWordOffset,
                             static_cast<uint32_t>(count + 1) | (static_cast<uint32_t>(round) << 16));
  }
  LAYOUT_STORE(target, BlockHeader, BlockNumber, LAYOUT_LOAD(source, BlockHeader, BlockNumber));
  SharedByte(source, offsetof(BlockHeader, Dirty)).store(0, std::memory_order_release);
  SharedByte(source, offsetof(BlockHeader, FlushQueued)).store(0, std::memory_order_release);
  return kOk;
}

int32_t CMemoryBlock::CheckMigrationTarget(BlockContext& context, int16_t check_value, int32_t* steps,
                                           DataID target) {
  const int64_t horizon = HorizonOf(context);
  for (;;) {
    CMemoryBlock* block = context.file != nullptr ? context.file->GetBlockByDataID(target) : nullptr;
    if (block == nullptr) return 3;
    const uint8_t* image = block->GetImage();
    const int32_t at = FindSharedSlot(image, block->extent(), target);
    if (at == 0) return 3;
    const RecordSlot s = LoadSlot(image + at);
    if (s.CheckValue != check_value) return 3;
    switch (SlotState(s)) {
      case RecordState::kFree:
        return 3;
      case RecordState::kLive:
        return 0;
      case RecordState::kDeleted:
        return s.Stamp < horizon ? 3 : 2;
      case RecordState::kMigrated:
        if (++*steps > kMaxMigrationSteps) return 3;
        target = s.Link;
        break;
    }
  }
}

int32_t CMemoryBlock::CompactBlock(BlockContext& context, uint8_t round) {
  uint8_t* live = GetImage();
  if (live == nullptr) return kNullArgument;
  const int32_t size = BLOCK_LOAD(live, BlockHeader, BlockSize);
  if (size < kRowBlockHeaderSize || static_cast<size_t>(size) > extent_) return kBlockDataLocationIncorrect;
  uint8_t* copy = context.buffers != nullptr ? context.buffers->Take(size) : nullptr;
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, live, static_cast<size_t>(size));
  // Readers move to the copy; the live image is rebuilt once the last
  // reader inside it has left.
  image_.store(copy, std::memory_order_seq_cst);
  readers_.WaitForEarlierReaders();
  const int32_t rc = MergeMemoryCore(context, copy, live, size, round);
  if (rc != kOk) {
    // Put back as it was, but for the live change guard.
    std::memcpy(live, copy, kGuardAt);
    std::memcpy(live + kGuardEnd, copy + kGuardEnd, static_cast<size_t>(size) - kGuardEnd);
  }
  image_.store(live, std::memory_order_seq_cst);
  readers_.WaitForEarlierReaders();
  context.buffers->Give(copy);
  if (rc == kOk) SetBlockModified(context);
  return rc;
}

int32_t CMemoryBlock::MergeMemory(BlockContext& context, uint8_t* target, int32_t round) {
  uint8_t* image = GetImage();
  if (image == nullptr || target == nullptr || context.file == nullptr) return kNullArgument;
  if (context.stamp() == 0) {
    TraceText("MergeMemory", kLogTimestamp0BlockCollationTime);
  }
  const uint8_t clamped = round < 0 || round > kMaxBlockRound ? 0 : static_cast<uint8_t>(round);
  {
    // The spare is no block's yet: nobody is inside it, and what its word
    // counted before belongs to no change.
    formats::ClearBlockChangeGuard(target);
    BlockChangeScope source_changing(image);
    BlockChangeScope target_changing(target, BecomesRowBlock{});
    StoreSharedStamp(image + offsetof(BlockHeader, ChangeStamp), context.stamp());
    if (int32_t rc = MergeMemoryCore(context, image, target, BLOCK_LOAD(image, BlockHeader, BlockSize), clamped);
        rc != kOk) {
      return rc;
    }
  }
  if (int32_t rc = context.file->ExchangeBlock(context, this, target); rc != kOk) return rc;
  // The old image may be reused once no reader is left inside it.
  readers_.WaitForEarlierReaders();
  SetBlockModified(context);
  return kOk;
}

int32_t CMemoryBlock::CheckRound(BlockContext& context, const RoundRequest& request) {
  const uint8_t* image = GetImage();
  if (image == nullptr) return kNullArgument;
  if (BLOCK_LOAD(image, BlockHeader, BlockRound) == request.round &&
      (request.mode != 1 || GetFreeSize() >= request.needed)) {
    return kOk;
  }
  return CompactBlock(context, request.round);
}

bool CMemoryBlock::HasLiveRows() const {
  const uint8_t* image = GetImage();
  if (image == nullptr) return false;
  const int32_t size = BLOCK_LOAD(image, BlockHeader, BlockSize);
  const int32_t slot_end = SharedSlotTableEnd(image, extent_);
  for (int32_t position = 1; RecordSlotOffset(position) + kRecordSlotSize <= slot_end; ++position) {
    const RecordSlot s = LoadSlot(image + RecordSlotOffset(position));
    if (static_cast<int32_t>(s.SlotId & 0xFFFF) == position && s.DataOffset > slot_end && s.DataOffset < size &&
        SlotState(s) == RecordState::kLive) {
      return true;
    }
  }
  return false;
}

}  // namespace trelun
