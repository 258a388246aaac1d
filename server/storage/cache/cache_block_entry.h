#pragma once
// The server's directory entry of one 16 KiB block of the buffer cache
// region, and the names of its states. Fields that other threads read as
// hints without the owning lock are atomics; each is changed only under
// the lock named beside it.
#include <atomic>
#include <cstdint>

namespace trelun {

enum class CacheListState : uint8_t { kNone = 0, kCold = 1, kHot = 2, kTrunk = 3, kSystem = 4 };

enum class CacheBlockKind : uint8_t { kNone = 0, kIndexLeaf = 1, kIndexTrunk = 2, kIndexKeyBlock = 10, kTableData = 11 };

// The load state of a cache copy.
inline constexpr uint8_t kCopyLoading = 0;
inline constexpr uint8_t kCopyLoaded = 1;
inline constexpr uint8_t kCopyFree = 2;

// What a guard or a descriptor holds.
inline constexpr uint8_t kHoldNothing = 0;
inline constexpr uint8_t kHoldLruSlot = 1;
inline constexpr uint8_t kHoldFifoPiece = 2;

struct CacheBlockEntry {
  std::atomic<CacheListState> list_state{CacheListState::kNone};  // list lock
  std::atomic<CacheBlockKind> kind{CacheBlockKind::kNone};        // allocation lock
  std::atomic<uint8_t> heat{0};
  // The slot: which file block the copy holds (line lock).
  std::atomic<uint8_t> file_number{0};  // 0 = free
  uint8_t load_state = kCopyFree;       // through std::atomic_ref: the load map reads it by address
  std::atomic<uint16_t> pins{0};
  // Reads posted into the copy whose end the load map has not seen yet
  // (line lock). Such a copy is never handed to another block: the late
  // read would land in that block's bytes.
  std::atomic<uint8_t> reads_in_flight{0};
  std::atomic<uint32_t> block_number{0};  // 0 = none, or released while pinned
  int32_t chain_previous = 0;             // directory lock
  int32_t index = 0;                      // the block's own number
  std::atomic<int32_t> use_count{0};
  std::atomic<int32_t> last_use{0};        // seconds since the manager started
  // The manager's count of moves to the hot list's head when this copy
  // made the last one (list lock to write).
  std::atomic<uint32_t> hot_stamp{0};
  std::atomic<CacheBlockEntry*> previous{nullptr};  // list lock
  std::atomic<CacheBlockEntry*> next{nullptr};      // list lock

  uint8_t LoadState() const {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(load_state)).load(std::memory_order_acquire);
  }
  void SetLoadState(uint8_t state) { std::atomic_ref<uint8_t>(load_state).store(state, std::memory_order_release); }
  bool Holds(uint8_t file, uint32_t block) const {
    return file_number.load(std::memory_order_acquire) == file && block_number.load(std::memory_order_acquire) == block;
  }
  bool IsFree() const { return file_number.load(std::memory_order_acquire) == 0; }
};

}  // namespace trelun
