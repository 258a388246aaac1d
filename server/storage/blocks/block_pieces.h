#pragma once
// The data pieces of a row in a block that readers read while writers
// change it: sizes, and a walk over a row's chain that checks every piece
// against the block before it is followed. Loads are atomic; a torn chain
// shows as a walk that stops early, which the reader's re-check catches.
#include <cstdint>

#include "formats/row_block.h"
#include "server/storage/blocks/block_fields.h"

namespace trelun {

// A first piece holds header and data in 32-byte units; a continuation
// piece keeps one unit more for growth.
constexpr int32_t PieceSizeFor(int32_t n, bool first_piece) {
  return first_piece ? FirstPieceSize(n) : ContinuationPieceSize(n);
}

inline uint32_t RowVersionTagWord() {
  uint32_t word;
  __builtin_memcpy(&word, kRowVersionTag, sizeof word);
  return word;
}

struct SharedPiece {
  int32_t offset;
  int32_t capacity;
  int32_t held;
};

enum class PieceWalk : uint8_t { kEnded, kStopped, kBroken };

// Visits the pieces from `first` in chain order; `visit` returns false to
// stop. kBroken when a piece lies outside [SlotEnd, BlockSize), lacks its
// tag, claims more than its capacity or the block, or the chain is longer
// than the block can hold.
template <typename Visit>
PieceWalk WalkSharedPieces(const uint8_t* image, int32_t first, Visit&& visit) {
  const int32_t size = BLOCK_LOAD(image, BlockHeader, BlockSize);
  const int32_t slot_end = BLOCK_LOAD(image, BlockHeader, SlotEnd);
  int32_t at = first;
  for (int32_t pieces = 0; at != 0; ++pieces) {
    if (pieces > size / kPieceUnit) return PieceWalk::kBroken;
    if (at < slot_end || at > size - kRowVersionHeaderSize) return PieceWalk::kBroken;
    const uint8_t* head = image + at;
    if (AtomicFieldLoad<uint32_t>(head, 0) != RowVersionTagWord()) return PieceWalk::kBroken;
    const int32_t capacity = BLOCK_LOAD(head, RowVersionHeader, Capacity);
    const int32_t held = BLOCK_LOAD(head, RowVersionHeader, Length);
    if (capacity < 0 || capacity > size - at - kRowVersionHeaderSize || held < 0 || held > capacity) {
      return PieceWalk::kBroken;
    }
    if (!visit(SharedPiece{at, capacity, held})) return PieceWalk::kStopped;
    at = BLOCK_LOAD(head, RowVersionHeader, Next);
  }
  return PieceWalk::kEnded;
}

// Writes a piece header at `offset`.
inline void StorePieceHeader(uint8_t* image, int32_t offset, int32_t capacity, int32_t length, int32_t next) {
  uint8_t* head = image + offset;
  AtomicFieldStore<uint32_t>(head, 0, RowVersionTagWord());
  BLOCK_STORE(head, RowVersionHeader, Capacity, capacity);
  BLOCK_STORE(head, RowVersionHeader, Length, length);
  BLOCK_STORE(head, RowVersionHeader, Next, next);
}

}  // namespace trelun
