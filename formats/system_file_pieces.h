#pragma once
// Reading the variable data of a record: a chain of "QKBV" pieces in the
// block's variable area. Every piece is checked before its bytes are used:
// it lies inside the variable area, its head and data fit its allocation and
// the block, and a chain with more pieces than the block could hold is a
// loop. Nothing is allocated.
#include <cstdint>
#include <span>

namespace trelun {

class PieceCursor {
 public:
  // `block` must have passed CheckBlockHead; first_piece 0 is an empty chain.
  PieceCursor(const uint8_t* block, int32_t first_piece);

  // 0 with the next piece's data, or with *data null at the end; 15 when a
  // piece is damaged (the cursor then stays at the end).
  [[nodiscard]] int32_t Next(const uint8_t** data, int32_t* length);

  // The offset and allocation of the piece Next returned last.
  int32_t piece_offset() const { return current_; }
  int32_t piece_allocated() const { return allocated_; }

 private:
  const uint8_t* block_;
  int32_t next_;
  int32_t current_ = 0;
  int32_t allocated_ = 0;
  int32_t steps_left_;
};

// Sum of the data lengths of a chain, its pieces' allocations and its piece
// count; 15 for a damaged chain.
struct PieceChainSize {
  int64_t data = 0;
  int64_t allocated = 0;
  int32_t pieces = 0;
};
[[nodiscard]] int32_t MeasurePieceChain(const uint8_t* block, int32_t first_piece, PieceChainSize* size);

// Copies a record's data in chain order into `out`; 15 for a damaged chain,
// 25 when `out` is too small. *length is the number of bytes copied.
[[nodiscard]] int32_t CopyRecordData(const uint8_t* block, int32_t first_piece, std::span<uint8_t> out,
                                     int32_t* length);

}  // namespace trelun
