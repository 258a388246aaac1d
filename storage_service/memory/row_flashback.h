#pragma once
// Putting a copy of a row block back to its state at a stamp T, from the
// old row images of the rollback zone. The persistence service saves a
// block that the server changed after the save stamp from such a copy, so
// the file on disk holds every row as it was at the stamp.
//
// The zone is read without a lock while the server keeps writing it: every
// offset is checked against the zone, and an image's tag and check value
// tell an image the server has overwritten meanwhile (kSnapshotTooOld) from the one
// that was asked for; an offset outside the zone gives kRollbackOffsetOutOfRange.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace trelun::storage_service {

// A mapped rollback zone: its first byte and the bytes mapped.
struct RollbackZoneView {
  const uint8_t* base = nullptr;
  size_t size = 0;
};

// FindRollbackImage results besides 0 and the zone's 1154 and 1155.
inline constexpr int32_t kRowDidNotExist = -1;
// No image at or before T carries data, nor a newer one: the block's
// present bytes stand for the row. From FlashbackBlock: a data piece was
// not where the slot says (the block changed while it was copied).
inline constexpr int32_t kBlockChangedMeanwhile = -3;
// From FlashbackBlock: a row's version at T is longer than the pieces the
// slot has now (the block was compacted after the row changed, packing its
// newer, shorter version). The copy cannot hold the block as of T, and
// copying it again does not change that.
inline constexpr int32_t kRowImageDoesNotFit = -4;

// The row's bytes as of T along the image chain from `rollback_id`: 0 with
// *row (the image's RowVersionHeader, its Length the row's length, then the
// row bytes) inside the zone; kRowDidNotExist, kBlockChangedMeanwhile,
// 1154 or 1155.
[[nodiscard]] int32_t FindRollbackImage(const RollbackZoneView& zone, int64_t rollback_id, int16_t check_value,
                                        int64_t stamp, const uint8_t** row);

// Rebuilds `copy` (one whole block) as of T: 0, 1 when it is not the block
// `block_number`, kBlockChangedMeanwhile, or kRowImageDoesNotFit. Slots
// whose images are gone (1154, 1155) are left as they are.
[[nodiscard]] int32_t FlashbackBlock(const RollbackZoneView& zone, std::span<uint8_t> copy, uint32_t block_number,
                                     int64_t stamp);

// FlashbackBlock, taking the copy again by `copy_again` after each
// kBlockChangedMeanwhile, at most 10 more times: 0, kRowImageDoesNotFit, or
// 1 (also after the tenth further change, or when `copy_again` answers
// false: no whole copy was had).
[[nodiscard]] int32_t FlashbackBlockRetry(const RollbackZoneView& zone, std::span<uint8_t> copy,
                                          const std::function<bool(std::span<uint8_t>)>& copy_again,
                                          uint32_t block_number, int64_t stamp);
// The same, copying the live block again as it is.
[[nodiscard]] int32_t FlashbackBlockRetry(const RollbackZoneView& zone, std::span<uint8_t> copy,
                                          const uint8_t* live, uint32_t block_number, int64_t stamp);

}  // namespace trelun::storage_service
