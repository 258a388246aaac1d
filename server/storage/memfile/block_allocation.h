#pragma once
// What a spare block request of a memory data file takes and gives (slot
// 62): the caller's horizon copy and how long it may wait for recycled
// blocks to become reusable when the file is full; the block taken, its
// map entry and how it was taken.
#include <atomic>
#include <cstdint>

namespace trelun {

inline constexpr uint8_t kBlockFromRecycleChain = 2;
inline constexpr uint8_t kBlockFromFreeSpace = 3;

struct BlockAllocation {
  // In: recycled blocks changed at or after this stamp are not reused.
  int64_t horizon = 0;
  // In: the session's lock wait time; a full file whose recycled blocks
  // are not yet reusable is tried again every millisecond within it.
  uint32_t wait_ms = 0;
  // In: the system manager's stop flag (null: none), tested every step.
  const std::atomic<uint8_t>* stop = nullptr;
  // Out.
  uint32_t block_number = 0;
  uint8_t* address = nullptr;
  int64_t map_entry = 0;
  uint8_t how = 0;  // kBlockFromRecycleChain or kBlockFromFreeSpace
};

}  // namespace trelun
