// Lock-free reads of a row block: a reader notes the slot's Stamp, Link and
// State and the block's round bits, reads, and starts again when any of
// them (or the block's image) changed. Every restart loop is bounded.
#include <algorithm>
#include <cstring>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/memory_file_results.h"
#include "platform/clock.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/blocks/block_pieces.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/transaction/rollback_zone.h"
#include "server/storage/transaction/zone_bytes.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {

// Finds rows by DataID or by slot order and hands them out as a contiguous copy, as a pointer, or
// packed into a scan buffer, and also answers whether a row is visible. ReadRowCopy and
// ReadBlockRows let GetVarData pick the version, then copy the block's own pieces and compare the
// slot with what it held before. Lookups of a single DataID follow a migrated slot to the block
// its Link names, while passes over a whole block skip such slots. An absent row is normally
// reported as kOk with null data and length 0, so callers must look at the request as well as the
// result code.
constexpr int32_t kMaxReadRestarts = 1000;
// Counts moves followed, not blocks visited: depth 0 is the starting block, so a row can still be
// read after eight moves, in the ninth block.
constexpr int32_t kMaxMigrationDepth = 8;

// What a reader re-checks after reading a slot's row.
struct SlotMark {
  int64_t stamp;
  int64_t link;
  uint8_t state;
  // Belongs to the block, not the slot, so a new round voids the mark even when the slot's own
  // three fields look the same.
  uint32_t round;

  // ZoneBytesBeforeRecheck has to run ahead of the loads: the row bytes must count as read before
  // the mark is taken again, or new bytes could be paired with a mark that still looks old.
  static SlotMark Of(const uint8_t* image, const uint8_t* slot) {
    ZoneBytesBeforeRecheck();
    return {BLOCK_LOAD(slot, RecordSlot, Stamp), BLOCK_LOAD(slot, RecordSlot, Link),
            BLOCK_LOAD(slot, RecordSlot, State), LoadRoundBits(image)};
  }
  bool operator==(const SlotMark&) const = default;
};

// Clears only the result fields; data_id and check_value stay, so a restart can search for the
// same row again.
void NoRow(RowReadRequest& request) {
  request.data = nullptr;
  request.length = 0;
  request.version_row = 0;
}

// Copies a row's `length` bytes from its pieces into `out`; the bytes the
// chain lacks are zeroed. False when the chain ended or broke early.
bool CopyPieces(const uint8_t* image, int32_t first, int32_t length, uint8_t* out) {
  int32_t copied = 0;
  const PieceWalk walk = WalkSharedPieces(image, first, [&](const SharedPiece& p) {
    // The last piece may hold more than is still wanted: for a row of 100 bytes in pieces holding
    // 60 and 60, the takes are 60 and 40, and the walk stops there.
    const int32_t take = std::min(p.held, length - copied);
    ZoneCopyOut(out + copied, image + p.offset + kRowVersionHeaderSize, static_cast<size_t>(take));
    copied += take;
    return copied < length;
  });
  // With pieces holding 60 and 30 for a row of 100, copied ends at 90, the last 10 bytes are
  // zeroed and the result is false.
  if (copied < length) std::memset(out + copied, 0, static_cast<size_t>(length - copied));
  return walk != PieceWalk::kBroken && copied == length;
}

void LogBrokenChain(DataID id, int32_t length) {
  Trace("GetRecordBuffer", kLogDataPieceChainRecordBrokenReading, static_cast<long long>(id), length);
}

}  // namespace

int32_t CMemoryBlock::GetRecordBuffer(BlockContext& context, RowReadRequest& request) {
  return ReadRowCopy(context, request, 0);
}

// Each pass starts from a freshly fetched image and slot, so nothing from an abandoned pass is
// reused except broken_once. `depth` is the number of moves already followed to reach this block.
int32_t CMemoryBlock::ReadRowCopy(BlockContext& context, RowReadRequest& request, int32_t depth) {
  NoRow(request);
  bool broken_once = false;
  for (int32_t attempt = 0; attempt < kMaxReadRestarts; ++attempt) {
    DataID target = 0;
    bool migrated = false;
    {
      // The stay ends with this scope, so the reader is out of this block's gate before it sleeps
      // or enters another block.
      BlockReaderGate::Stay stay(readers_);
      uint8_t* image = GetImage();
      if (image == nullptr) return kBlockNotInFile;
      // Loaded before the slot, so a round that changes while the slot is being read shows up as a
      // difference in the later comparison.
      const uint32_t round = LoadRoundBits(image);
      const int32_t at = FindSharedSlot(image, extent_, request.data_id);
      if (at == 0) return kOk;
      const uint8_t* slot = image + at;
      const RecordSlot entry = LoadSlot(slot);
      // Built from the same loaded entry that GetVarData works on, not from a second load, so the
      // comparison covers exactly the values the read relied on.
      const SlotMark before{entry.Stamp, entry.Link, entry.State, round};
      if (SlotState(entry) == RecordState::kFree) return kOk;
      if (SlotState(entry) == RecordState::kMigrated) {
        request.check_value = entry.CheckValue;
        // Link has two meanings: in a migrated slot it is the DataID of the row's new place,
        // otherwise it leads to the row's older versions.
        target = entry.Link;
        migrated = true;
      } else {
        uint8_t state = 0;
        int64_t stamp = 0;
        int32_t piece = 0;
        const int32_t rc = GetVarData(context.rows, entry, request, image, &state, &stamp, &piece);
        // `slot` points into the image fetched above, so a replaced image ends the pass before the
        // slot is compared. If the row moved after the entry was loaded, the next pass finds the
        // migrated slot and follows it.
        if (GetImage() != image || state == StateByte(RecordState::kMigrated)) continue;
        // An error or an empty result counts only if the slot held still; otherwise it may come
        // from a half-made change, and the pass is repeated.
        const bool unchanged = SlotMark::Of(image, slot) == before;
        if (rc != kOk) {
          if (unchanged) return rc;
          continue;
        }
        if (request.data == nullptr || request.length == 0) {
          NoRow(request);
          if (unchanged) return kOk;
          continue;
        }
        // These bytes lie outside the block's pieces, so the slot comparison says nothing about
        // them. The tag in the header just before the data shows whether the version is still
        // there; a different tag means its space was reused and the snapshot can no longer be
        // served.
        if (request.result_kind != kResultBlock) {
          const uint8_t* head = request.data - kRowVersionHeaderSize;
          if (std::memcmp(head, kRowVersionTag, sizeof kRowVersionTag) != 0) {
            uint32_t found = 0;
            std::memcpy(&found, head, sizeof found);
            Trace("GetRecordBuffer", kLogRollbackZoneDataOverwritten,
                  static_cast<int32_t>(found), static_cast<int32_t>(RowVersionTagWord()));
            NoRow(request);
            return kSnapshotTooOld;
          }
          return kOk;
        }
        // A row longer than its block cannot be held by its pieces.
        const int32_t length = entry.DataLength;
        // A length that fails this test skips both the reservation and the copy, and is then
        // handled like a broken chain.
        const bool fits = length > 0 && length <= BLOCK_LOAD(image, BlockHeader, BlockSize);
        uint8_t* out = nullptr;
        if (fits) {
          if (int32_t reserved = request.reader.Reserve(length); reserved != kOk) return reserved;
          out = request.reader.scratch();
        }
        const bool whole = fits && CopyPieces(image, entry.DataOffset, length, out);
        const SlotMark after = SlotMark::Of(image, slot);
        if (!whole) {
          // A chain broken while nothing changed: read once more, then report.
          if (after.stamp != before.stamp || after.round != before.round) continue;
          if (broken_once) {
            LogBrokenChain(request.data_id, length);
            NoRow(request);
            return kReadDataIdInvalid;
          }
          // There is no restart here: control leaves the scope with `migrated` still false, which
          // leads to the short sleep and then another pass.
          broken_once = true;
        } else if (after == before && GetImage() == image) {
          // Replaces what GetVarData left in the request with the reader's scratch buffer, so the
          // caller gets one run of bytes although the block keeps the row in pieces.
          request.data = out;
          request.length = length;
          return kOk;
        } else {
          NoRow(request);
          continue;
        }
      }
    }
    if (!migrated) {
      // The first broken read: the writer may be between two steps.
      platform::SleepMs(1);
      continue;
    }
    // A migrated row is read where it went.
    if (depth >= kMaxMigrationDepth) return kReadDataIdInvalid;
    // Covers a target block that is not there yet as well as a read there that fails, with a 1 ms
    // wait before the second try.
    for (int32_t tries = 0; tries < 2; ++tries) {
      CMemoryBlock* block = context.file != nullptr ? context.file->GetBlockByDataID(target) : nullptr;
      if (block == nullptr) {
        if (tries == 0) {
          platform::SleepMs(1);
          continue;
        }
        return kBlockNotInFile;
      }
      // Set again on each try, because a failed read may have followed a further move and left a
      // different DataID. After success the caller finds the row's final place here.
      request.data_id = target;
      if (block->ReadRowCopy(context, request, depth + 1) == kOk) return kOk;
      platform::SleepMs(1);
    }
    NoRow(request);
    return kOk;
  }
  // Reached when every pass asked for another. It returns an error, so a constantly changing row
  // is not mistaken for an absent one.
  Trace("GetRecordBuffer", kLogRecordReadGaveUpAfterToo, static_cast<long long>(request.data_id));
  NoRow(request);
  return kReadDataIdInvalid;
}

// Unlike ReadRowCopy, this neither gathers the block's pieces into a buffer nor compares the slot
// afterwards; the request keeps what GetVarData put there. Moves are followed in a loop, and
// data_id ends as the last place looked at.
int32_t CMemoryBlock::GetRecordPointer(BlockContext& context, RowReadRequest& request) {
  NoRow(request);
  CMemoryBlock* block = this;
  for (int32_t depth = 0; depth <= kMaxMigrationDepth; ++depth) {
    uint8_t* image = block->GetImage();
    const int32_t at = FindSharedSlot(image, block->extent(), request.data_id);
    if (at == 0) return kOk;
    const RecordSlot entry = LoadSlot(image + at);
    if (SlotState(entry) == RecordState::kFree) return kOk;
    if (SlotState(entry) != RecordState::kMigrated) {
      uint8_t state = 0;
      int64_t stamp = 0;
      int32_t piece = 0;
      const int32_t rc = GetVarData(context.rows, entry, request, image, &state, &stamp, &piece);
      if (rc != kOk || request.length == 0) NoRow(request);
      return rc;
    }
    request.check_value = entry.CheckValue;
    request.data_id = entry.Link;
    block = context.file != nullptr ? context.file->GetBlockByDataID(entry.Link) : nullptr;
    if (block == nullptr) {
      platform::SleepMs(1);
      block = context.file != nullptr ? context.file->GetBlockByDataID(entry.Link) : nullptr;
    }
    if (block == nullptr) return kBlockNotInFile;
  }
  return kReadDataIdInvalid;
}

// Resumable: `position` is the number of slots already passed and moves only when a slot is
// finished, so after a full buffer the next call starts at the row that did not fit. `done`
// becomes 1 only when the loop ends without an early return.
int32_t CMemoryBlock::ReadBlockRows(BlockContext& context, BlockRowsBuffer& out, int32_t* position, int32_t* rows,
                                    uint8_t* done) {
  *done = 0;
  BlockReaderGate::Stay stay(readers_);
  uint8_t* image = GetImage();
  if (image == nullptr) return kBlockNotInFile;
  // Slot numbers start at 1 and the header holds the next unused one: a value of 6 means five
  // slots, and position 4 reads slot 5.
  const int32_t count = static_cast<int32_t>(BLOCK_LOAD(image, BlockHeader, NextSlotNumber)) - 1;
  const int32_t slot_end = SharedSlotTableEnd(image, extent_);
  RowReadRequest request;
  bool broken_once = false;
  // `restarts` is shared by the whole call, not renewed for each row, which bounds the total work
  // on a busy block.
  for (int32_t restarts = 0; *position >= 0 && *position < count;) {
    const int64_t offset = RecordSlotOffset(*position + 1);
    // An insert takes its slot number before the slot table grows to cover it, so the count can
    // run ahead of the table.
    if (offset + kRecordSlotSize > slot_end) break;
    const uint8_t* slot = image + offset;
    const RecordSlot entry = LoadSlot(slot);
    // A migrated row has a live slot in its new block; returning it here too would give it twice
    // to a scan of both blocks.
    if (SlotState(entry) == RecordState::kMigrated || SlotState(entry) == RecordState::kFree) {
      ++*position;
      continue;
    }
    const uint32_t round = LoadRoundBits(image);
    request.data_id = SlotDataID(image, entry.SlotId);
    request.check_value = 0;
    request.mode = kReadSnapshot;
    uint8_t state = 0;
    int64_t stamp = 0;
    int32_t piece = 0;
    if (int32_t rc = GetVarData(context.rows, entry, request, image, &state, &stamp, &piece); rc != kOk) return rc;
    if (request.data != nullptr && request.length > 0) {
      if (request.result_kind == kResultBlock && request.length > BLOCK_LOAD(image, BlockHeader, BlockSize)) {
        LogBrokenChain(request.data_id, request.length);
        return kReadDataIdInvalid;
      }
      const int32_t need = kBlockRowHeadSize + request.length;
      // An exact fit is accepted. The code depends on whether any row was counted before:
      // kInvalidCacheSize if none, otherwise kPlanSpaceTooSmall.
      if (out.capacity - out.used < need) return *rows == 0 ? kInvalidCacheSize : kPlanSpaceTooSmall;
      uint8_t* head = out.buffer + out.used;
      // Records are packed without padding, so a head may start at any address; memcpy avoids
      // misaligned stores.
      std::memcpy(head, &request.length, sizeof request.length);
      std::memcpy(head + 4, &request.data_id, sizeof request.data_id);
      if (request.result_kind == kResultBlock) {
        const bool whole = CopyPieces(image, entry.DataOffset, request.length, head + kBlockRowHeadSize);
        // A row that changed under the copy is read again.
        if (SlotMark::Of(image, slot) != SlotMark{entry.Stamp, entry.Link, entry.State, round}) {
          if (++restarts > kMaxReadRestarts) return kReadDataIdInvalid;
          continue;
        }
        // A chain broken while nothing changed: read once more, then report
        // rather than hand out the zeros that stand for the missing bytes.
        if (!whole) {
          if (broken_once) {
            LogBrokenChain(request.data_id, request.length);
            return kReadDataIdInvalid;
          }
          broken_once = true;
          continue;
        }
      } else {
        std::memcpy(head + kBlockRowHeadSize, request.data, static_cast<size_t>(request.length));
      }
      // Advanced only once the record is complete, so a restarted or broken copy is simply
      // overwritten by the next attempt.
      out.used += need;
    }
    ++*rows;
    ++*position;
    // Each row gets its own second chance at a broken chain.
    broken_once = false;
  }
  *done = 1;
  return kOk;
}

// Takes one slot per call and moves the cursor before testing it, so a free slot yields -1 and the
// next call goes on. With three slots the cursor runs 0, 1, 2 and back to 0. Migrated slots are
// reported too, since a read by DataID follows them.
int32_t CMemoryBlock::NextScanDataID(int32_t* position, DataID* id) {
  BlockReaderGate::Stay stay(readers_);
  const uint8_t* image = GetImage();
  if (image == nullptr) return kCacheManagementError;
  const int32_t count = static_cast<int32_t>(BLOCK_LOAD(image, BlockHeader, NextSlotNumber)) - 1;
  if (*position < 0 || *position >= count) {
    *position = 0;
    return -1;
  }
  const int64_t offset = RecordSlotOffset(*position + 1);
  const bool inside = offset + kRecordSlotSize <= SharedSlotTableEnd(image, extent_);
  *position = *position + 1 >= count ? 0 : *position + 1;
  if (!inside) return -1;
  const RecordSlot entry = LoadSlot(image + offset);
  if (SlotState(entry) == RecordState::kFree) return -1;
  *id = SlotDataID(image, entry.SlotId);
  return kOk;
}

// Returns 1 for a visible row, 0 for none, and 2 when the check value differs or the row's new
// place cannot be reached.
int32_t CMemoryBlock::IsRowVisible(BlockContext& context, DataID id, int16_t check_value) {
  CMemoryBlock* block = this;
  for (int32_t depth = 0; depth <= kMaxMigrationDepth; ++depth) {
    DataID target = 0;
    {
      BlockReaderGate::Stay stay(block->readers_);
      const uint8_t* image = block->GetImage();
      const int32_t at = FindSharedSlot(image, block->extent(), id);
      if (at == 0) return 0;
      const RecordSlot entry = LoadSlot(image + at);
      // Zero means the caller has no check value; row tokens start at 1, so it cannot clash with
      // one. The test holds across moves because a move copies the token to the new slot.
      if (check_value != 0 && check_value != entry.CheckValue) return 2;
      if (SlotState(entry) == RecordState::kFree) return 0;
      if (SlotState(entry) != RecordState::kMigrated) {
        const int64_t own = context.stamp();
        // When the newest version is visible its state decides, so a visible delete gives 0.
        // Otherwise an older version reached through Link may still be visible, and Link 0 means
        // there is none.
        if (entry.Stamp <= own && StampVisible(context.rows, entry.Stamp)) {
          return SlotState(entry) == RecordState::kLive ? 1 : 0;
        }
        return entry.Link != 0 && context.rows.zone != nullptr &&
                       context.rows.zone->CheckRollBackTimestamp(entry.Link, static_cast<uint16_t>(entry.CheckValue),
                                                                 own) == 1
                   ? 1
                   : 0;
      }
      target = entry.Link;
    }
    CMemoryBlock* next = context.file != nullptr ? context.file->GetBlockByDataID(target) : nullptr;
    if (next == nullptr) {
      platform::SleepMs(1);
      next = context.file != nullptr ? context.file->GetBlockByDataID(target) : nullptr;
    }
    if (next == nullptr) return 2;
    block = next;
    id = target;
  }
  return 2;
}

int32_t CMemoryBlock::CountVisibleRows(BlockContext& context) {
  const uint8_t* image = GetImage();
  if (image == nullptr) return 0;
  const int32_t count = static_cast<int32_t>(BLOCK_LOAD(image, BlockHeader, NextSlotNumber)) - 1;
  const int32_t slot_end = SharedSlotTableEnd(image, extent_);
  int32_t visible = 0;
  for (int32_t number = 1; number <= count; ++number) {
    const int64_t offset = RecordSlotOffset(number);
    if (offset + kRecordSlotSize > slot_end) break;
    const RecordSlot entry = LoadSlot(image + offset);
    if (SlotState(entry) == RecordState::kMigrated || SlotState(entry) == RecordState::kFree) continue;
    // Looks the row up again by DataID, so a row that moves meanwhile is followed. Any non-zero
    // answer counts, including 2.
    if (IsRowVisible(context, SlotDataID(image, entry.SlotId), 0) != 0) ++visible;
  }
  return visible;
}

}  // namespace trelun
