/*
 * Moves old row images between a block's slots and the rollback zone so that row changes can be
 * read around and undone. A slot's Stamp tells which transaction wrote the row's current state and
 * its Link leads to the image saved before that; DataBackup saves an image and then repoints both,
 * so it has to run before the row's bytes are overwritten. Readers judge the slot's Stamp and take
 * either the block's bytes or an image behind Link, while UpdateRollBack and ClearBlockData copy
 * such an image back into the block. Row bytes lie in a chain of pieces, and code that gathers or
 * overwrites them goes through WalkPieces. Returned pointers borrow from the block, the zone or
 * the request's reader.
 */
#include "server/storage/blocks/row_versions.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "formats/row_block_access.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/block_fields.h"
#include "platform/clock.h"
#include "server/storage/transaction/rollback_zone.h"
#include "server/storage/transaction/zone_bytes.h"
#include "server/system/execute_context.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {

namespace {

// Has three senses here: the row has migrated, the block is under a merge lock, or the zone found
// a version that was saved without bytes. The caller has to tell them apart by where the code came
// from.
constexpr int32_t kTryAnotherWay = -3;
constexpr int32_t kRowDeleted = -1;
constexpr uint8_t kMergeLock = 4;
// BlockVersion gives this for a slot without a Link or with another check value. When it comes
// from a migrated row's target it counts as a failed attempt, and the outer call ends in
// kBlockNotInFile.
constexpr int32_t kNothingToReturn = 1;
// A row freed by ClearBlockData gives back its bytes and its slot's share.
constexpr int32_t kFreedSlotBytes = 17;

// `offset` is where the piece's RowVersionHeader starts, so its bytes begin kRowVersionHeaderSize
// later. `held` is how much of `capacity` is in use.
struct Piece {
  int32_t offset;
  int32_t capacity;
  int32_t held;
};

// Visits a row's pieces from `first` in chain order with the checks every
// piece reader applies; `visit` returns false to stop. 0, or 25 when a
// piece leaves the block or the chain is longer than the block can hold.
template <typename Visit>
int32_t WalkPieces(const uint8_t* block, int32_t first, Visit&& visit) {
  // Offset 0 ends a chain, so a row without pieces is an empty walk that returns kOk.
  const int32_t size = LAYOUT_LOAD(block, BlockHeader, BlockSize);
  const int32_t slot_end = LAYOUT_LOAD(block, BlockHeader, SlotEnd);
  int32_t at = first;
  for (int32_t pieces = 0; at != 0; ++pieces) {
    // Stops a chain whose Next links form a loop. If size / kPieceUnit is 10, pieces 0 to 10 are
    // visited and the twelfth step fails.
    if (pieces > size / kPieceUnit) return kBadArgument;
    // A piece has to start past the slot array and leave room for its header; this must hold
    // before the header is read.
    if (at < slot_end || at > size - kRowVersionHeaderSize) return kBadArgument;
    const uint8_t* head = block + at;
    const int32_t capacity = LAYOUT_LOAD(head, RowVersionHeader, Capacity);
    const int32_t held = LAYOUT_LOAD(head, RowVersionHeader, Length);
    // The room left is computed by subtraction from values already checked, so a huge stored
    // capacity cannot overflow the comparison.
    if (capacity < 0 || capacity > size - at - kRowVersionHeaderSize || held < 0 || held > capacity) {
      return kBadArgument;
    }
    // Stopping early leaves the rest of the chain unchecked, so kOk vouches just for the pieces
    // visited.
    if (!visit(Piece{at, capacity, held})) return kOk;
    at = LAYOUT_LOAD(head, RowVersionHeader, Next);
  }
  return kOk;
}

uint8_t* SlotAt(uint8_t* block, int32_t offset) { return block + offset; }

void SetSlotLink(uint8_t* slot, int64_t link) { StoreSharedStamp(slot + offsetof(RecordSlot, Link), link); }
void SetSlotStamp(uint8_t* slot, int64_t stamp) { StoreSharedStamp(slot + offsetof(RecordSlot, Stamp), stamp); }
// The release store makes what was written earlier, such as bytes and length, visible to a thread
// that reads the new state with acquire.
void SetSlotState(uint8_t* slot, RecordState state) {
  SharedByte(slot, offsetof(RecordSlot, State)).store(static_cast<uint8_t>(state), std::memory_order_release);
}

// ChangeStamp is what ClearBlockData tests first to decide whether it can pass over the whole
// block. It is stored before Dirty, so whoever sees the flag with acquire sees the stamp too.
void MarkBlockChanged(uint8_t* block, int64_t stamp) {
  RaiseSharedStamp(block + offsetof(BlockHeader, ChangeStamp), stamp);
  SharedByte(block, offsetof(BlockHeader, Dirty)).store(1, std::memory_order_release);
}

// Without a context the result is 0, so a slot stamped 0 then counts as the caller's own in
// StampVisible and FinishedElsewhere.
int64_t OwnStamp(const RowVersionContext& rv) { return rv.context != nullptr ? rv.context->stamp : 0; }


// 1 when the transaction of `stamp` has ended and is not the session's own.
bool FinishedElsewhere(RowVersionContext& rv, int64_t stamp) {
  // With no timestamp manager nothing counts as finished, so ClearBlockData then handles every row
  // as an unfinished change.
  if (stamp == OwnStamp(rv) || rv.stamps == nullptr) return false;
  SessionTransaction* session = rv.context != nullptr ? rv.context->session : nullptr;
  return CheckTimestampVisible(*rv.stamps, session, stamp, false) == 1;
}

// Bytes the row's pieces can hold; -1 for a damaged chain.
int64_t PieceRoom(const uint8_t* block, int32_t first) {
  // Summed in 64 bits because the capacities are 32-bit values. The result -1 is below any image
  // length, so callers that test `room < length` refuse a damaged chain with the same comparison.
  int64_t room = 0;
  if (WalkPieces(block, first, [&](const Piece& p) { room += p.capacity; return true; }) != kOk) return -1;
  return room;
}

// Writes `bytes` through the row's pieces, each taking what its capacity
// allows; pieces after the end hold nothing (Length 0). The caller has
// checked the room.
void CoverPieces(uint8_t* block, int32_t first, const uint8_t* bytes, int32_t length) {
  int32_t written = 0;
  // The walk ends as it did when PieceRoom measured the room.
  (void)WalkPieces(block, first, [&](const Piece& p) {
    uint8_t* head = block + p.offset;
    // With capacities 64, 32 and 32 and a length of 80, the pieces take 64, 16 and 0 bytes.
    // Capacity is not changed, so a longer image can use the emptied pieces again.
    const int32_t take = std::min(p.capacity, length - written);
    // Readers copy these bytes without a lock: every store is atomic.
    if (take > 0) {
      ZoneCopyIn(head + kRowVersionHeaderSize, bytes + written, static_cast<size_t>(take));
      written += take;
      BLOCK_STORE(head, RowVersionHeader, Length, take);
    } else {
      BLOCK_STORE(head, RowVersionHeader, Length, 0);
    }
    return true;
  });
}

// Nothing is copied: `data` is the start of the first piece's bytes, while `length` is the slot's
// figure for the whole row. The pointer is good only while the block image stays in place.
void PointAtBlockBytes(RowReadRequest& request, const RecordSlot& slot, const uint8_t* block) {
  request.data = block + slot.DataOffset + kRowVersionHeaderSize;
  request.length = slot.DataLength;
  request.result_kind = kResultBlock;
  request.returned_id = request.data_id;
  request.version_stamp = slot.Stamp;
  request.version_row = request.data_id;
}

// Leaves version_stamp and returned_id as they were; a caller that knows the stamp sets it
// afterwards.
void NoRow(RowReadRequest& request, uint8_t kind) {
  request.data = nullptr;
  request.length = 0;
  request.version_row = 0;
  request.result_kind = kind;
}

// Copies the row's bytes into the request's private buffer.
int32_t CopyRowToRequest(const uint8_t* block, int32_t first, int32_t length, RowReadRequest& request) {
  // The buffer belongs to request.reader, so the copy lives until that reader is reused or
  // destroyed.
  if (int32_t rc = request.reader.Reserve(length); rc != kOk) return rc;
  uint8_t* out = request.reader.scratch();
  int32_t copied = 0;
  const int32_t rc = WalkPieces(block, first, [&](const Piece& p) {
    const int32_t take = std::min(p.held, length - copied);
    std::memcpy(out + copied, block + p.offset + kRowVersionHeaderSize, static_cast<size_t>(take));
    copied += take;
    return copied < length;
  });
  if (rc != kOk) return rc;
  request.data = out;
  // The count really copied, which is below the length asked for when the pieces hold fewer bytes
  // than the slot claims.
  request.length = copied;
  return kOk;
}

}  // namespace

// The row bytes of a saved image: its RowVersionHeader and what follows.
bool SplitImage(const uint8_t* data, int32_t length, const uint8_t** row, int32_t* row_length) {
  // The outputs are written only on success; BlockVersion relies on this to keep its null result
  // when an image is refused. An image with a Length of 0 is valid and gives a non-null pointer
  // with no bytes.
  if (data == nullptr || length < kRowVersionHeaderSize) return false;
  const int32_t held = LAYOUT_LOAD(data, RowVersionHeader, Length);
  if (held < 0 || held > length - kRowVersionHeaderSize) return false;
  *row = data + kRowVersionHeaderSize;
  *row_length = held;
  return true;
}

// Lacking a timestamp manager, context or session, the answer for other transactions' stamps is
// false, so a reader turns to older versions instead of seeing doubtful ones.
bool StampVisible(RowVersionContext& rv, int64_t stamp) {
  if (stamp == OwnStamp(rv)) return true;
  return rv.stamps != nullptr && rv.context != nullptr && rv.context->session != nullptr &&
         IsSnapshotVisible(*rv.stamps, *rv.context, stamp);
}

int32_t DataBackup(RowVersionContext& rv, uint8_t* block, size_t extent, DataID id, RowReadRequest* request) {
  const int32_t slot_offset = FindRecordSlot(block, extent, id);
  const bool quiet = (rv.flags & kRowQuietFlag) != 0;
  if (slot_offset == 0) {
    if (!quiet) {
      Trace("DataBackup", kLogBackupRecordIllegalDataIDValue, static_cast<long long>(id));
    }
    return kReadDataIdInvalid;
  }
  uint8_t* slot = SlotAt(block, slot_offset);
  // Decisions below use this one copy of the slot, so the saved Stamp, Link and length belong
  // together even though the slot itself is changed later.
  const RecordSlot entry = LoadUnaligned<RecordSlot>(slot, 0);
  switch (static_cast<RecordState>(entry.State)) {
    case RecordState::kFree:
      Trace("DataBackup", kLogBackupRecordSDataIDCorrespondingRecord, static_cast<long long>(id));
      return kReadDataIdInvalid;
    case RecordState::kMigrated:
      return kTryAnotherWay;
    case RecordState::kDeleted:
      return quiet ? kReadDataIdInvalid : kRowDeleted;
    case RecordState::kLive:
      break;
  }
  const int64_t own = OwnStamp(rv);
  // An empty row has no bytes to save, so no zone entry is made: the slot gets the new Stamp and
  // keeps its Link.
  if (entry.DataLength == 0) {
    if (request != nullptr) {
      NoRow(*request, kResultBlock);
      request->version_stamp = entry.Stamp;
    }
    SetSlotStamp(slot, own);
    return kOk;
  }
  // Checked before the cast to unsigned below, where a negative length would turn into an enormous
  // image size.
  if (entry.DataLength < 0) return kBadArgument;
  const auto check = static_cast<uint16_t>(entry.CheckValue);
  // When there is a request, its want_copy alone decides and rv.save_without_data is not
  // consulted. The zone entry is then made with an image length of 0.
  const bool without_data = request != nullptr ? request->want_copy != 0 : rv.save_without_data;
  const uint32_t image_length = without_data ? 0 : static_cast<uint32_t>(entry.DataLength) + kRowVersionHeaderSize;
  int32_t fill_code = kOk;
  int32_t copied = 0;
  uint8_t* image = nullptr;
  // The old Stamp and Link are handed over with the image, which keeps older versions reachable.
  // For a slot with Stamp 5 and Link A changed by transaction 9, the new entry B receives 5 and A,
  // and the slot ends with Stamp 9 and Link B.
  const int64_t link = rv.zone->InsertRollBackData(
      *rv.context, rv.statement_step, image_length, check, entry.Stamp, entry.Link, id, [&](uint8_t* data) {
        image = data;
        if (without_data) return;
        fill_code = WalkPieces(block, entry.DataOffset, [&](const Piece& p) {
          // With a DataLength of 100 and two pieces holding 60 each, the walk takes 60, then 40,
          // and stops.
          const int32_t take = std::min(p.held, entry.DataLength - copied);
          ZoneCopyIn(data + kRowVersionHeaderSize + copied, block + p.offset + kRowVersionHeaderSize,
                     static_cast<size_t>(take));
          copied += take;
          return copied < entry.DataLength;
        });
        // Written after the bytes because `copied` is known only when the walk has ended.
        const RowVersionHeader head{{'Q', 'K', 'B', 'V'}, entry.DataLength, copied, 0};
        ZoneCopyIn(data, reinterpret_cast<const uint8_t*>(&head), sizeof head);
      });
  if (link == 0) return kRollbackAreaTooSmall;
  // Returning here, or when the private copy below fails, leaves the slot with its former Link and
  // Stamp, so it never names an image that was not completed.
  if (fill_code != kOk) return fill_code;
  if (without_data) {
    if (request != nullptr) {
      if (int32_t rc = CopyRowToRequest(block, entry.DataOffset, entry.DataLength, *request); rc != kOk) return rc;
      request->version_stamp = entry.Stamp;
    }
  } else if (request != nullptr) {
    // Points into the buffer the zone gave the callback, so the old bytes stay readable through
    // the request once the block's pieces are overwritten.
    request->data = image + kRowVersionHeaderSize;
    request->length = copied;
    request->version_stamp = entry.Stamp;
  }
  {
    // The slot names the saved version and the locker together.
    BlockChangeScope changing(block);
    SetSlotLink(slot, link);
    SetSlotStamp(slot, own);
  }
  // Unlike the same code for a migrated row, this one comes after the image was saved and the slot
  // updated.
  return LAYOUT_LOAD(block, BlockHeader, BlockLockMode) == kMergeLock ? kTryAnotherWay : kOk;
}

// State, stamp and piece offset are handed out before any check, so the caller has them even on an
// error or an empty result. For a migrated row the result is kOk with no data, and `state` is what
// tells the caller to look elsewhere.
int32_t GetVarData(RowVersionContext& rv, const RecordSlot& slot, RowReadRequest& request, const uint8_t* block,
                   uint8_t* state, int64_t* stamp, int32_t* piece) {
  *state = slot.State;
  *stamp = slot.Stamp;
  *piece = slot.DataOffset;
  if (request.check_value != 0 && request.check_value != slot.CheckValue) return kDataTokenIncorrect;
  const auto row_state = static_cast<RecordState>(slot.State);
  if (slot.DataLength == 0 || slot.DataOffset == 0 || row_state == RecordState::kFree ||
      row_state == RecordState::kMigrated) {
    NoRow(request, kResultNone);
    return kOk;
  }
  const bool deleted = row_state == RecordState::kDeleted;
  request.reader.check_value = static_cast<uint16_t>(slot.CheckValue);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // The slot's first image need not name the slot's DataID: a row moved
  // to another block keeps the versions saved under the DataID it left.
  int64_t row = 0;
  int64_t zone_row = 0;  // where the snapshot's version from the zone was written
  switch (request.mode) {
    case kReadSnapshot: {
      // A visible deletion means there is no row. A deletion the snapshot cannot see falls through
      // to the zone, which may still have the version from before it.
      if (StampVisible(rv, slot.Stamp)) {
        if (deleted) {
          NoRow(request, kResultBlock);
          request.version_stamp = slot.Stamp;
        } else {
          PointAtBlockBytes(request, slot, block);
        }
        return kOk;
      }
      // Without a zone (a block read on its own) no older version exists.
      if (slot.Link == 0 || rv.zone == nullptr) {
        NoRow(request, kResultZone);
        return kOk;
      }
      const int32_t rc = rv.zone->GetRollBackData(*rv.context, slot.Link, request.reader, &data, &length, &row);
      // No saved version is visible to this snapshot, so for this reader the row does not exist;
      // that is an answer, not an error.
      if (rc == kRollbackTimestampFailed) {
        NoRow(request, kResultZone);
        return kOk;
      }
      if (rc == kTryAnotherWay) {
        // The visible version saved no bytes of its own: the block's are its.
        PointAtBlockBytes(request, slot, block);
        // Replaces the DataID that PointAtBlockBytes has just filled in: the bytes are the
        // block's, but the version is the one the zone found.
        request.version_row = request.reader.version_row;
        return kOk;
      }
      if (rc != kOk) {
        Trace("GetVarData", kLogGetRollbackZoneDataInternalError,
              rc, static_cast<long long>(OwnStamp(rv)), static_cast<long long>(slot.Stamp), slot.State,
              static_cast<long long>(slot.Link), slot.CheckValue);
        return rc;
      }
      zone_row = request.reader.version_row;
      break;
    }
    case kReadNewest:
      // A deletion by a transaction that is not visible still returns the bytes lying in the
      // block, with the deleter's stamp.
      if (deleted && StampVisible(rv, slot.Stamp)) {
        NoRow(request, kResultBlock);
      } else {
        PointAtBlockBytes(request, slot, block);
      }
      request.version_stamp = slot.Stamp;
      return kOk;
    // This mode and the two below need rv.zone whenever the slot has a Link; the snapshot mode is
    // the one that copes without a zone.
    case kReadPrevious: {
      if (slot.Link == 0) return kRollbackTimestampFailed;
      const int32_t rc = rv.zone->ReadRollBackImage(slot.Link, request.reader, &data, &length, &row);
      if (rc == kTryAnotherWay) {
        PointAtBlockBytes(request, slot, block);
        return kOk;
      }
      if (rc != kOk) return rc;
      break;
    }
    case kReadBeforeTransaction:
    case kReadBeforeStatement: {
      if (slot.Link == 0) return kRollbackTimestampFailed;
      // Step 0 asks for the image from before the transaction's first change, while a statement's
      // own step stops the search at that statement.
      const uint16_t step = request.mode == kReadBeforeStatement ? rv.statement_step : 0;
      const int32_t rc =
          rv.zone->GetRollBackDataByStep(*rv.context, slot.Link, request.reader, &data, &length, &row, step);
      if (rc == kTryAnotherWay) {
        PointAtBlockBytes(request, slot, block);
        return kOk;
      }
      if (rc != kOk) return rc;
      request.result_kind = kResultBeforeTransaction;
      break;
    }
    default:
      return kBadArgument;
  }
  const uint8_t* bytes = nullptr;
  int32_t bytes_length = 0;
  // Reached only with an image from the zone. One whose header does not fit its length is reported
  // as a version that can no longer be read.
  if (!SplitImage(data, length, &bytes, &bytes_length)) return kSnapshotTooOld;
  if (request.result_kind != kResultBeforeTransaction) request.result_kind = kResultZone;
  request.data = bytes;
  request.length = bytes_length;
  request.returned_id = slot.Link;
  request.version_stamp = request.reader.version_stamp;
  // Stays 0 for the modes that do not set zone_row, which means the DataID is not known.
  request.version_row = zone_row;
  return kOk;
}

namespace {

int32_t BlockVersion(RowVersionContext& rv, const uint8_t* block, size_t extent, RowReadRequest& request,
                     int32_t* length, const uint8_t** data, bool moved);

}  // namespace

int32_t GetBlockRollBackData(RowVersionContext& rv, const uint8_t* block, size_t extent, RowReadRequest& request,
                             int32_t* length, const uint8_t** data) {
  return BlockVersion(rv, block, extent, request, length, data, false);
}

namespace {

// `moved`: the block is a migrated row's target, whose slot is never
// followed further (two slots pointing at each other would not end).
int32_t BlockVersion(RowVersionContext& rv, const uint8_t* block, size_t extent, RowReadRequest& request,
                     int32_t* length, const uint8_t** data, bool moved) {
  *length = 0;
  *data = nullptr;
  int32_t slot_offset = FindRecordSlot(block, extent, request.data_id);
  if (slot_offset == 0) {
    Trace("GetBlockRollBackData", kLogDataIDNotValidRetrievingRollbackZone, static_cast<long long>(request.data_id));
    return kReadDataIdInvalid;
  }
  RecordSlot slot = LoadUnaligned<RecordSlot>(block, static_cast<size_t>(slot_offset));
  if (request.check_value != 0 && request.check_value != slot.CheckValue) return kNothingToReturn;
  if (slot.State == static_cast<uint8_t>(RecordState::kMigrated)) {
    if (moved) return kBlockNotInFile;
    // In a migrated slot Link holds the DataID of the row's new place, not a rollback id.
    const DataID target = slot.Link;
    // Looks the target up at most twice with a 1 ms pause between. Any failure in the target, a
    // missing block, or a target in this same block uses up an attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
      size_t target_extent = 0;
      uint8_t* other = rv.blocks != nullptr ? rv.blocks->FindBlock(target, &target_extent) : nullptr;
      if (other != nullptr && other != block) {
        RowReadRequest moved_request;
        moved_request.data_id = target;
        moved_request.check_value = request.check_value;
        if (BlockVersion(rv, other, target_extent, moved_request, length, data, true) == kOk) {
          // The bytes may lie in the target's scratch, which ends here.
          if (*data != nullptr) {
            if (int32_t rc = request.reader.Reserve(*length); rc != kOk) return rc;
            std::memcpy(request.reader.scratch(), *data, static_cast<size_t>(*length));
            *data = request.reader.scratch();
          }
          return kOk;
        }
      }
      if (attempt == 0) platform::SleepMs(1);
    }
    return kBlockNotInFile;
  }
  if (slot.Link == 0) return kNothingToReturn;
  request.reader.check_value = static_cast<uint16_t>(slot.CheckValue);
  const uint8_t* image = nullptr;
  int32_t image_length = 0;
  int64_t row = 0;  // a moved row's versions name the DataID it left
  // Any zone error or unusable image falls through to the block's own bytes. ClearBlockData
  // recognises that case by the pointer lying inside the block.
  if (rv.zone->GetRollBackData(*rv.context, slot.Link, request.reader, &image, &image_length, &row) == kOk &&
      SplitImage(image, image_length, data, length)) {
    return kOk;
  }
  // The offset is checked before the header is read. If it is out of range the result is kOk with
  // null data, so callers must test the pointer as well as the code.
  if (slot.DataOffset != 0 && slot.DataOffset >= LAYOUT_LOAD(block, BlockHeader, SlotEnd) &&
      slot.DataOffset <= LAYOUT_LOAD(block, BlockHeader, BlockSize) - kRowVersionHeaderSize) {
    const uint8_t* head = block + slot.DataOffset;
    *data = head + kRowVersionHeaderSize;
    *length = std::max(0, LAYOUT_LOAD(head, RowVersionHeader, Length));
  }
  return kOk;
}

}  // namespace

int32_t UpdateRollBack(RowVersionContext& rv, uint8_t* block, size_t extent, RowReadRequest& request,
                       int64_t restore_stamp, uint16_t step) {
  const int32_t slot_offset = FindRecordSlot(block, extent, request.data_id);
  if (slot_offset == 0) return kUpdateDataIdInvalid;
  uint8_t* slot = SlotAt(block, slot_offset);
  const RecordSlot entry = LoadUnaligned<RecordSlot>(slot, 0);
  request.reader.check_value = static_cast<uint16_t>(entry.CheckValue);
  const uint8_t* image = nullptr;
  int32_t image_length = 0;
  int64_t row = request.data_id;
  int32_t rc = rv.zone->GetRollBackDataByStep(*rv.context, entry.Link, request.reader, &image, &image_length, &row,
                                              step);
  // The saved version has no bytes of its own, so there is nothing to write back and the block is
  // left alone.
  if (rc == kTryAnotherWay) {
    Trace("UpdateRollBack", kLogFindOldestRollbackBackupFailedModifying,
          static_cast<long long>(request.data_id), static_cast<long long>(entry.Link));
    return rc;
  }
  if (rc != kOk) return rc;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (!SplitImage(image, image_length, &bytes, &length)) return kSnapshotTooOld;
  // The row's pieces must hold the whole image; a row never goes live with
  // bytes it does not hold.
  if (PieceRoom(block, entry.DataOffset) < length) {
    Trace("UpdateRollBack", kLogInsufficientSpaceFoundDuringModificationRollback,
          static_cast<long long>(request.data_id), entry.DataLength, length);
    return kNoSpaceInBlock;
  }
  CoverPieces(block, entry.DataOffset, bytes, length);
  BLOCK_STORE(slot, RecordSlot, DataLength, length);
  // The row gets the stamp the caller wants restored, while the block is marked below with the
  // stamp of the transaction doing the rollback. The state turns live last, after bytes, length
  // and stamp are in place.
  SetSlotStamp(slot, restore_stamp);
  SetSlotState(slot, RecordState::kLive);
  MarkBlockChanged(block, OwnStamp(rv));
  return kOk;
}

void ClearBlockData(RowVersionContext& rv, uint8_t* block, size_t extent) {
  if (!RowBlockIsSound(block, extent)) return;
  // Leaves the whole block alone when its last recorded change belongs to another transaction that
  // has ended.
  if (FinishedElsewhere(rv, LoadSharedStamp(block + offsetof(BlockHeader, ChangeStamp)))) return;
  const int32_t next_slot = LAYOUT_LOAD(block, BlockHeader, NextSlotNumber);
  const int32_t slot_end = LAYOUT_LOAD(block, BlockHeader, SlotEnd);
  const uint32_t block_number = LAYOUT_LOAD(block, BlockHeader, BlockNumber);
  const uint8_t file_number = LAYOUT_LOAD(block, BlockHeader, FileNumber);
  RowReadRequest request;
  // Slot numbers start at 1. The offset test below also ends the loop if NextSlotNumber reaches
  // beyond the slot array.
  for (int32_t number = 1; number < next_slot; ++number) {
    const int64_t offset = RecordSlotOffset(number);
    if (offset + kRecordSlotSize > slot_end) break;
    uint8_t* slot = block + offset;
    const RecordSlot entry = LoadUnaligned<RecordSlot>(slot, 0);
    const auto state = static_cast<RecordState>(entry.State);
    if (state == RecordState::kFree || state == RecordState::kMigrated) continue;
    if (FinishedElsewhere(rv, entry.Stamp)) continue;
    if (entry.DataOffset == 0 || entry.DataLength <= 0) continue;
    // No saved version means the unfinished transaction created the row, so undoing it removes the
    // row. With 40 recyclable bytes and a row of 100, the new total is 40 + 100 + 17 = 157.
    if (entry.Link == 0) {
      SetSlotState(slot, RecordState::kDeleted);
      const int32_t recyclable = LAYOUT_LOAD(block, BlockHeader, RecyclableBytes);
      LAYOUT_STORE(block, BlockHeader, RecyclableBytes, recyclable + entry.DataLength + kFreedSlotBytes);
      continue;
    }
    request.data_id = RowDataID(block_number, file_number, entry.SlotId);
    request.check_value = 0;
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    const int32_t rc = GetBlockRollBackData(rv, block, extent, request, &length, &bytes);
    // A row that cannot be restored is traced and skipped, so one failure does not stop the
    // cleaning of the others.
    if (rc != kOk || bytes == nullptr) {
      Trace("ClearBlockData", kLogFailedRetrieveDataRollbackAreaCleaning, rc);
      continue;
    }
    if (bytes >= block && bytes < block + extent) continue;  // the block's own bytes: nothing to restore
    // A damaged chain or too little room leaves the row's current bytes as they are rather than
    // writing part of an image.
    if (PieceRoom(block, entry.DataOffset) < length) {
      Trace("ClearBlockData", kLogInsufficientSpaceFoundDuringModificationRollback,
            static_cast<long long>(request.data_id), entry.DataLength, length);
      continue;
    }
    CoverPieces(block, entry.DataOffset, bytes, length);
    LAYOUT_STORE(slot, RecordSlot, DataLength, length);
  }
}

}  // namespace trelun
