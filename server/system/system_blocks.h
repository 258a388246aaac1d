#pragma once
// The system manager's hold on the record blocks of the attached system
// file: its block map (block number to block), the taking of space for a
// record and the lookup of a record by its DataID. The allocation rule
// itself lives in formats/; here it runs whole under the manager's first
// lock pair, so that two writers of different kinds cannot race on the
// file's chains or on the count of kinds in use, and a snapshot of the
// header and map taken under the same lock never sees a map half-updated.
#include <cstdint>
#include <span>

#include "core/locks/lock_pair.h"
#include "core/maps/locked_chain_map.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"

namespace trelun {

class SystemBlocks {
 public:
  // `allocation_lock` is the manager's first lock pair.
  explicit SystemBlocks(LockPair& allocation_lock) : lock_(allocation_lock) {}
  SystemBlocks(const SystemBlocks&) = delete;
  SystemBlocks& operator=(const SystemBlocks&) = delete;

  // Points the blocks at an attached image (null: detached) and empties the
  // block map with one bucket per block the file can hold.
  [[nodiscard]] int32_t Reset(const SystemFileImage* image);
  const SystemFileImage* image() const { return image_; }

  // Enters a block under its number; kOk or kOutOfMemory.
  [[nodiscard]] int32_t Enter(const SystemBlockRef& block);
  // The block with this number, null when the map does not hold it. Takes
  // no lock.
  uint8_t* Find(int32_t number) const;
  CMapSimple& block_map() { return map_; }

  // A block of `kind` with more than `bytes` free; a kind outside 1 to 99
  // gives kOk and a null block, nothing changed. 17, 4 (not attached), 20,
  // 21 or 11 as the allocation rule gives them, each failure logged.
  [[nodiscard]] int32_t GetSystemFreeBlock(int64_t stamp, OBJECTID kind, int32_t bytes, SystemBlockRef* block);

  // The block and the offset in it of a record; both zeroed first. 7 for a
  // DataID of another file (no lookup), 8 for an unknown block, 9 for a
  // record the block does not hold; each logged.
  [[nodiscard]] int32_t ConvertDataID2Offset(DataID id, int32_t* offset, uint8_t** block) const;

  // Compacts one block under the lock; kOk, or the compaction's failure.
  [[nodiscard]] int32_t CompactSystemBlock(uint8_t* block, OBJECTID kind, int64_t stamp, bool force);

  // The header and map copies the persistence service saves from, taken
  // under the lock so that they agree with each other.
  [[nodiscard]] int32_t TakeHeaderSnapshot(std::span<uint8_t> copy);

 private:
  LockPair& lock_;
  const SystemFileImage* image_ = nullptr;
  CMapSimple map_;
};

}  // namespace trelun
