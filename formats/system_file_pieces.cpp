#include "formats/system_file_pieces.h"

#include <cstring>

#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_results.h"

namespace trelun {

PieceCursor::PieceCursor(const uint8_t* block, int32_t first_piece)
    : block_(block), next_(first_piece), steps_left_(kSystemBlockSize / sizeof(RecordPieceHead)) {}

int32_t PieceCursor::Next(const uint8_t** data, int32_t* length) {
  *data = nullptr;
  *length = 0;
  if (next_ == 0) return kOk;
  int64_t offset = next_;
  next_ = 0;
  int64_t area_start = LAYOUT_LOAD(block_, SystemBlockHead, variable_start);
  if (steps_left_-- <= 0 || offset < area_start || offset < kBlockRecordsOffset ||
      offset > kSystemBlockSize - static_cast<int64_t>(sizeof(RecordPieceHead))) {
    return kBlockStructureDamaged;
  }
  const uint8_t* piece = block_ + offset;
  int64_t allocated = LAYOUT_LOAD(piece, RecordPieceHead, allocated);
  int64_t piece_length = LAYOUT_LOAD(piece, RecordPieceHead, data_length);
  bool sound = std::memcmp(piece, kRecordPieceMagic, sizeof kRecordPieceMagic) == 0 && piece_length >= 0 &&
               allocated >= static_cast<int64_t>(sizeof(RecordPieceHead)) + piece_length &&
               offset + allocated <= kSystemBlockSize;
  if (!sound) return kBlockStructureDamaged;
  current_ = static_cast<int32_t>(offset);
  allocated_ = static_cast<int32_t>(allocated);
  next_ = LAYOUT_LOAD(piece, RecordPieceHead, next_piece);
  *data = piece + sizeof(RecordPieceHead);
  *length = static_cast<int32_t>(piece_length);
  return kOk;
}

int32_t MeasurePieceChain(const uint8_t* block, int32_t first_piece, PieceChainSize* size) {
  *size = PieceChainSize{};
  PieceCursor cursor(block, first_piece);
  const uint8_t* data;
  int32_t length;
  int32_t rc;
  while ((rc = cursor.Next(&data, &length)) == kOk && data != nullptr) {
    size->data += length;
    size->allocated += cursor.piece_allocated();
    ++size->pieces;
  }
  return rc;
}

int32_t CopyRecordData(const uint8_t* block, int32_t first_piece, std::span<uint8_t> out, int32_t* length) {
  *length = 0;
  PieceCursor cursor(block, first_piece);
  const uint8_t* data;
  int32_t piece_length;
  int32_t rc;
  size_t copied = 0;
  while ((rc = cursor.Next(&data, &piece_length)) == kOk && data != nullptr) {
    if (static_cast<size_t>(piece_length) > out.size() - copied) return kBadArgument;
    if (piece_length > 0) std::memcpy(out.data() + copied, data, piece_length);
    copied += piece_length;
  }
  *length = static_cast<int32_t>(copied);
  return rc;
}

}  // namespace trelun
