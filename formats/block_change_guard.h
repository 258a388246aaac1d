#pragma once
// The meeting point of the writers of a cached row block and the flush
// that copies the block to its file. The copy is taken with nothing keeping
// writers out, and a row change touches several places of a block (its
// slot, its pieces, the header's ends) one after the other: a copy taken in
// the middle could hold a slot that names a piece the copy does not hold
// yet, and after a kill of both services that torn block is what the start
// reads.
//
// A writer enters before it touches the block and leaves once the block is
// whole again; writers of different rows of one block may be inside
// together. The word counts writers inside (low 16 bits) and changes that
// ended (high 16 bits, wrapping): a copy is whole when no writer was inside
// when it began and the word is the same when it ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/row_block.h"

namespace trelun::formats {

inline constexpr uint32_t kBlockWritersInside = 0xFFFF;
inline constexpr uint32_t kBlockChangeEnded = 0x10000;

inline std::atomic_ref<uint32_t> BlockChangeGuard(void* block) {
  return std::atomic_ref<uint32_t>(
      *reinterpret_cast<uint32_t*>(static_cast<std::byte*>(block) + offsetof(BlockHeader, ChangeGuard)));
}

// Acquire: none of the writer's stores to the block can come before it.
inline void EnterBlockChange(void* block) { BlockChangeGuard(block).fetch_add(1, std::memory_order_acq_rel); }

// Release: every store of the change is visible before the word moves.
inline void LeaveBlockChange(void* block) {
  BlockChangeGuard(block).fetch_add(kBlockChangeEnded - 1, std::memory_order_acq_rel);
}

// Row blocks of a table file carry the guard; the bytes at its place
// belong to the node in an index block, and a table block not yet made a
// row block has nothing to guard.
inline bool CarriesChangeGuard(const void* block, bool table_file) {
  const auto* header = static_cast<const std::byte*>(block) + offsetof(BlockHeader, HeaderSize);
  int32_t header_size = 0;
  std::memcpy(&header_size, header, sizeof header_size);
  return table_file && header_size == kRowBlockHeaderSize;
}

inline bool NoWriterInside(uint32_t guard) { return (guard & kBlockWritersInside) == 0; }

// Before a copy: the word to compare after it.
inline uint32_t GuardBeforeCopy(void* block) { return BlockChangeGuard(block).load(std::memory_order_acquire); }

// After a copy: true when the copy is whole.
inline bool CopyWasWhole(void* block, uint32_t before) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return NoWriterInside(before) && BlockChangeGuard(block).load(std::memory_order_relaxed) == before;
}

// Nobody can be inside any more (the server is gone or not yet started):
// a count left by a writer that died with its process goes.
inline void ClearBlockChangeGuard(void* block) { BlockChangeGuard(block).store(0, std::memory_order_release); }

}  // namespace trelun::formats
