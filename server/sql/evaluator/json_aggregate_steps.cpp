/*
 * Builds the text of one JSON array or object in a heap buffer that the accumulator cell keeps
 * between rows. A step renders its row into a temporary JsonTextBuffer, then StartPiece opens the
 * document or adds the separator, and AppendPiece adds the row's text. Finishing adds the closing
 * bracket, parses the whole text and swaps the cell for the result, so every step of a group must
 * come before it.
 */
#include "server/sql/evaluator/json_aggregate_steps.h"

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/json/json_text_buffer.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/evaluator/accumulator_bytes.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/json_arguments.h"

namespace trelun {
namespace {

bool HoldsJsonPieces(const ValueCell& cell) {
  // The text check keeps a marked cell without a buffer from counting as a started group.
  return cell.type == ValueType::Blob && cell.average_mark == kJsonPiecesMark && cell.Text() != nullptr;
}

// The opening bracket on the first row, the separator on every later one.
int32_t StartPiece(ValueCell& accumulator, char open) {
  // For an array, rows 1, NULL and 2 leave [1 then [1, null then [1, null, 2 in the buffer.
  if (HoldsJsonPieces(accumulator)) return AppendAccumulatorBytes(accumulator, ", ", 2);
  ValueCell fresh{};
  fresh.type = ValueType::Blob;
  fresh.owner = kOwnsBuffer;
  fresh.average_mark = kJsonPiecesMark;
  ReplaceValue(accumulator, fresh);
  if (int32_t code = ReserveAccumulatorBytes(accumulator, kFirstAccumulatorCapacity); code != kOk) {
    // Drops the mark and the ownership flag, so the cell no longer passes for a started group.
    accumulator = ValueCell{};
    return code;
  }
  return AppendAccumulatorBytes(accumulator, &open, 1);
}

int32_t AppendPiece(ValueCell& accumulator, const JsonTextBuffer& piece) {
  if (!piece.Good()) return kOutOfMemory;
  return AppendAccumulatorBytes(accumulator, piece.Data(), static_cast<uint64_t>(piece.Length()));
}

}  // namespace

int32_t StepJsonArrayAggregate(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& value) {
  JsonTextBuffer piece(pool);
  AppendJsonValue(pool, value, piece);
  if (int32_t code = StartPiece(accumulator, '['); code != kOk) return code;
  return AppendPiece(accumulator, piece);
}

int32_t StepJsonObjectAggregate(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& name,
                                const ValueCell& value) {
  ArgumentText text;
  // Refused before StartPiece runs, so a NULL name leaves the accumulator as it was.
  if (name.type == ValueType::Null || name.type == ValueType::None) return kJsonNullMemberName;
  if (name.IsJsonText()) {
    text.text = TextBeforeNul(name);
  } else if (!ReadArgumentText(name, pool, text)) {
    return kJsonNullMemberName;
  }
  JsonTextBuffer piece(pool);
  piece.AppendQuoted(text.text.data(), static_cast<int32_t>(text.text.size()));
  piece.Append(": ", 2);
  AppendJsonValue(pool, value, piece);
  if (int32_t code = StartPiece(accumulator, '{'); code != kOk) return code;
  return AppendPiece(accumulator, piece);
}

int32_t FinishJsonAggregate(ValueCell& cell, CTrelunBufferPool& pool) {
  if (!HoldsJsonPieces(cell) || cell.length == 0) return kOk;
  // Both aggregates share one mark; the bracket StartPiece wrote first is what tells them apart.
  const bool object = cell.Text()[0] == '{';
  int32_t code = AppendAccumulatorBytes(cell, object ? "}" : "]", 1);
  ValueCell result = NullCell();
  if (code == kOk) {
    // The elements are in normal form already; an object's members are
    // ordered, and its repeated names dropped, here.
    CMysqlJson document(pool);
    code = ParseJsonText({cell.Text(), cell.length}, !object, document);
    if (code == kOk) {
      const JsonNode* root = document.Root();
      code = SetPoolText(pool, {document.Text() + root->value_offset, static_cast<size_t>(root->value_length)},
                         result);
      if (code == kOk) result.MarkJsonText();
    }
  }
  // Reached on failure too: the cell then becomes NULL and the code says why. The parse reads the
  // cell's own buffer, so the cell is replaced last.
  ReplaceValue(cell, result);
  return code;
}

}  // namespace trelun
