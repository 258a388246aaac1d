/*
 * Turns a copied row block back to how its rows stood at a stamp, using the old row images in the
 * rollback zone. FlashbackBlock walks the slots, asks FindRollbackImage for the version of each
 * slot changed after the stamp, and has WriteRowIntoPieces put a found row into the pieces the
 * slot already has. FlashbackBlockRetry repeats this on a new copy while the block keeps changing.
 * The zone is only read; the copy is changed in place, so after a nonzero result it may be partly
 * rebuilt.
 */
#include "storage_service/memory/row_flashback.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/rollback_zone.h"
#include "formats/row_block.h"

namespace trelun::storage_service {
namespace {

constexpr int32_t kMoreTries = 10;

// The zone's own bounds, never beyond the mapping.
struct ZoneBounds {
  // Both stay 0 when the zone is missing or too small for its header; Holds then refuses every
  // request of one byte or more.
  uint64_t data_start = 0;
  uint64_t end = 0;
  bool Holds(uint64_t offset, uint64_t length) const {
    // The length is compared with end - offset, since offset + length could wrap for a huge offset
    // read from the zone. The test offset <= end has to come first to keep the subtraction from
    // wrapping. With end 1000, offset 990 and length 20, only 10 bytes are left and the request is
    // refused.
    return offset >= data_start && offset <= end && length <= end - offset;
  }
};

ZoneBounds BoundsOf(const RollbackZoneView& zone) {
  ZoneBounds bounds;
  if (zone.base == nullptr || zone.size < sizeof(RollbackZoneHeader)) return bounds;
  // The header's numbers can narrow the area but not widen it: a stored start below
  // kRollbackDataStart is raised to it.
  bounds.data_start = std::max<uint64_t>(LAYOUT_LOAD(zone.base, RollbackZoneHeader, DataStart), kRollbackDataStart);
  bounds.end = std::min<uint64_t>(LAYOUT_LOAD(zone.base, RollbackZoneHeader, ZoneSize), zone.size);
  return bounds;
}

// 0 with the image at the id's offset; 1155 outside the zone, 1154 for a
// foreign tag.
int32_t ImageAt(const RollbackZoneView& zone, const ZoneBounds& bounds, int64_t id, const uint8_t** image) {
  const uint64_t offset = RollbackIdOffset(id);
  // The whole head must lie in the zone before its tag is compared, or memcmp could read past the
  // mapping.
  if (!bounds.Holds(offset, kRollbackImageHeadSize)) return kRollbackOffsetOutOfRange;
  *image = zone.base + offset;
  return std::memcmp(*image, kRollbackImageTag, sizeof kRollbackImageTag) == 0 ? kOk : kSnapshotTooOld;
}

// The row of an image with data, when its data part lies in the zone.
int32_t RowOf(const RollbackZoneView& zone, const ZoneBounds& bounds, const uint8_t* image, const uint8_t** row) {
  const uint64_t offset = static_cast<uint64_t>(image - zone.base) + kRollbackImageHeadSize;
  const uint32_t length = LAYOUT_LOAD(image, RollbackImageHead, DataLength);
  // The data part must have room for a row header before that header's Length is read; the
  // unsigned subtraction below also relies on this to stay at 0 or above.
  if (length < static_cast<uint32_t>(kRowVersionHeaderSize) || !bounds.Holds(offset, length)) {
    return kRollbackOffsetOutOfRange;
  }
  const int32_t row_length = LAYOUT_LOAD(zone.base + offset, RowVersionHeader, Length);
  if (row_length < 0 || static_cast<uint32_t>(row_length) > length - kRowVersionHeaderSize) {
    return kSnapshotTooOld;
  }
  *row = zone.base + offset;
  return kOk;
}

// Writes the row into the slot's existing pieces; kBlockChangedMeanwhile
// when a piece is not one, kRowImageDoesNotFit when the pieces hold less
// than the row (a slot whose length says more than its pieces hold is a
// broken row to every reader).
int32_t WriteRowIntoPieces(std::span<uint8_t> copy, uint8_t* slot, const uint8_t* row) {
  const int32_t size = static_cast<int32_t>(copy.size());
  const int32_t row_length = LAYOUT_LOAD(row, RowVersionHeader, Length);
  const uint8_t* bytes = row + kRowVersionHeaderSize;
  // State and length are set before any piece is checked, so a failure further down leaves the
  // slot half changed and the copy unfit to use.
  LAYOUT_STORE(slot, RecordSlot, State, static_cast<uint8_t>(RecordState::kLive));
  LAYOUT_STORE(slot, RecordSlot, DataLength, row_length);
  int32_t piece = LAYOUT_LOAD(slot, RecordSlot, DataOffset);
  int32_t left = row_length;
  // Follows the chain to its end even when the whole row is placed, so that surplus pieces get
  // Length 0. A row of 100 bytes over pieces with room for 64, 64 and 32 stores lengths 64, 36 and
  // 0. The count of pieces stops a chain that loops.
  for (int32_t pieces = 0; piece != 0; ++pieces) {
    if (pieces > size / kPieceUnit || piece < kRowBlockHeaderSize || piece > size - kRowVersionHeaderSize) {
      return kBlockChangedMeanwhile;
    }
    uint8_t* head = copy.data() + piece;
    if (std::memcmp(head, kRowVersionTag, sizeof kRowVersionTag) != 0) return kBlockChangedMeanwhile;
    // The clamp keeps the memcpy inside the copy, whatever the stored Capacity says.
    const int32_t capacity = std::clamp(LAYOUT_LOAD(head, RowVersionHeader, Capacity), 0,
                                        size - piece - kRowVersionHeaderSize);
    const int32_t take = std::min(left, capacity);
    std::memcpy(head + kRowVersionHeaderSize, bytes + (row_length - left), static_cast<size_t>(take));
    LAYOUT_STORE(head, RowVersionHeader, Length, take);
    left -= take;
    piece = LAYOUT_LOAD(head, RowVersionHeader, Next);
  }
  return left == 0 ? kOk : kRowImageDoesNotFit;
}

// The block's recyclable bytes with a slot's row and slot head added; the
// stored numbers are not trusted to stay within range.
int32_t GrownRecyclable(const uint8_t* block, const uint8_t* slot) {
  const int64_t grown = int64_t{LAYOUT_LOAD(block, BlockHeader, RecyclableBytes)} +
                        LAYOUT_LOAD(slot, RecordSlot, DataLength) + 17;
  return static_cast<int32_t>(std::clamp<int64_t>(grown, INT32_MIN, INT32_MAX));
}

}  // namespace

// Goes from the given image to older ones until one is at or before the stamp. With stamp 50 and
// images stamped 80 and 60 with data and 40 without, the row of 60 is returned; if 40 had data,
// its own row would be. If the chain ended at 60, the result would be kRowDidNotExist.
int32_t FindRollbackImage(const RollbackZoneView& zone, int64_t rollback_id, int16_t check_value, int64_t stamp,
                          const uint8_t** row) {
  *row = nullptr;
  if (rollback_id == 0) return kRowDidNotExist;
  const ZoneBounds bounds = BoundsOf(zone);
  const uint8_t* image = nullptr;
  if (int32_t rc = ImageAt(zone, bounds, rollback_id, &image); rc != kOk) return rc;
  const uint8_t* newer_with_data = nullptr;
  // Each image takes at least its head, so a longer chain is a loop.
  for (uint64_t steps = 0; steps <= bounds.end / kRollbackImageHeadSize; ++steps) {
    // Tested on each image, not just the first, because an older link can lead to space that now
    // holds another row's image.
    if (static_cast<int16_t>(LAYOUT_LOAD(image, RollbackImageHead, CheckValue)) != check_value) {
      return kSnapshotTooOld;
    }
    const bool has_data = LAYOUT_LOAD(image, RollbackImageHead, DataLength) != 0;
    if (LAYOUT_LOAD(image, RollbackImageHead, VersionStamp) <= stamp) {
      if (has_data) return RowOf(zone, bounds, image, row);
      if (newer_with_data != nullptr) return RowOf(zone, bounds, newer_with_data, row);
      return kBlockChangedMeanwhile;
    }
    // Replaced at each step, so it ends as the last data image passed before the stamp was
    // reached.
    if (has_data) newer_with_data = image;
    const int64_t older = LAYOUT_LOAD(image, RollbackImageHead, OlderRollbackId);
    if (older == 0) return kRowDidNotExist;
    if (int32_t rc = ImageAt(zone, bounds, older, &image); rc != kOk) return rc;
  }
  return kSnapshotTooOld;
}

int32_t FlashbackBlock(const RollbackZoneView& zone, std::span<uint8_t> copy, uint32_t block_number, int64_t stamp) {
  if (copy.size() < static_cast<size_t>(kRowBlockHeaderSize)) return 1;
  uint8_t* block = copy.data();
  LAYOUT_STORE(block, BlockHeader, BlockLockMode, uint8_t{0});
  LAYOUT_STORE(block, BlockHeader, Dirty, uint8_t{0});
  LAYOUT_STORE(block, BlockHeader, ChangeStamp, stamp);
  if (LAYOUT_LOAD(block, BlockHeader, BlockNumber) != block_number) return 1;
  // The stored slot count is limited to what the copy has room for. Numbers start at 1, hence the
  // + 1: room for 3 slots gives 4, and slots 1 to 3 are visited.
  const int64_t slots = std::min<int64_t>(LAYOUT_LOAD(block, BlockHeader, NextSlotNumber),
                                          (static_cast<int64_t>(copy.size()) - kRowBlockHeaderSize) / kRecordSlotSize + 1);
  for (int64_t number = 1; number < slots; ++number) {
    uint8_t* slot = block + RecordSlotOffset(number);
    const auto state = static_cast<RecordState>(LAYOUT_LOAD(slot, RecordSlot, State));
    // A slot last changed at or before the stamp already holds the right version. Deleted slots
    // are looked up too, since a row deleted after the stamp has to come back.
    if (LAYOUT_LOAD(slot, RecordSlot, Stamp) <= stamp ||
        (state != RecordState::kLive && state != RecordState::kDeleted)) {
      continue;
    }
    const uint8_t* row = nullptr;
    switch (FindRollbackImage(zone, LAYOUT_LOAD(slot, RecordSlot, Link), LAYOUT_LOAD(slot, RecordSlot, CheckValue),
                              stamp, &row)) {
      case kBlockChangedMeanwhile:
        // Here the result does not call for a new copy: no image has data, so the slot's bytes
        // stand and just its state goes back to live. Only WriteRowIntoPieces makes this function
        // return kBlockChangedMeanwhile.
        LAYOUT_STORE(slot, RecordSlot, State, static_cast<uint8_t>(RecordState::kLive));
        break;
      case kRowDidNotExist:
        // DataLength is left in place, as GrownRecyclable adds it to the block's recyclable bytes.
        LAYOUT_STORE(slot, RecordSlot, State, static_cast<uint8_t>(RecordState::kDeleted));
        LAYOUT_STORE(slot, RecordSlot, Link, int64_t{0});
        LAYOUT_STORE(slot, RecordSlot, Stamp, int64_t{0});
        LAYOUT_STORE(block, BlockHeader, RecyclableBytes, GrownRecyclable(block, slot));
        break;
      case kOk:
        if (int32_t rc = WriteRowIntoPieces(copy, slot, row); rc != kOk) return rc;
        break;
      default:  // the images are gone: the slot keeps its newer version
        break;
    }
  }
  return kOk;
}

int32_t FlashbackBlockRetry(const RollbackZoneView& zone, std::span<uint8_t> copy,
                            const std::function<bool(std::span<uint8_t>)>& copy_again, uint32_t block_number,
                            int64_t stamp) {
  int32_t rc = FlashbackBlock(zone, copy, block_number, stamp);
  for (int32_t more = 0; rc == kBlockChangedMeanwhile; ++more) {
    // A new copy is needed for each try because the failed pass has already altered slots and
    // pieces in the old one. FlashbackBlock runs at most 11 times.
    if (more == kMoreTries || !copy_again(copy)) return 1;
    rc = FlashbackBlock(zone, copy, block_number, stamp);
  }
  return rc;
}

int32_t FlashbackBlockRetry(const RollbackZoneView& zone, std::span<uint8_t> copy, const uint8_t* live,
                            uint32_t block_number, int64_t stamp) {
  const auto copy_again = [live](std::span<uint8_t> again) {
    // The whole span is refilled, so `live` must have at least copy.size() readable bytes.
    std::memcpy(again.data(), live, again.size());
    return true;
  };
  return FlashbackBlockRetry(zone, copy, copy_again, block_number, stamp);
}

}  // namespace trelun::storage_service
