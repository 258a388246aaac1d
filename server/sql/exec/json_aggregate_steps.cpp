#include "server/sql/exec/json_aggregate_steps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/json/json_text_buffer.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/json_arguments.h"

namespace trelun {
namespace {

constexpr uint32_t kFirstCapacity = 256;

bool HoldsJsonPieces(const ValueCell& cell) {
  return cell.type == ValueType::Blob && cell.average_mark == kJsonPiecesMark && cell.Text() != nullptr;
}

int32_t Reserve(ValueCell& accumulator, uint64_t need) {
  if (need <= accumulator.capacity) return kOk;
  if (need > UINT32_MAX) return kOutOfMemory;
  const uint64_t grown = std::max<uint64_t>({need, uint64_t{accumulator.capacity} * 2, kFirstCapacity});
  const auto capacity = static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX));
  void* moved = std::realloc(accumulator.MutableText(), capacity);
  if (moved == nullptr) return kOutOfMemory;
  accumulator.StoreText(static_cast<char*>(moved));
  accumulator.capacity = capacity;
  return kOk;
}

int32_t Append(ValueCell& accumulator, const char* bytes, uint64_t size) {
  if (int32_t code = Reserve(accumulator, uint64_t{accumulator.length} + size); code != kOk) return code;
  if (size != 0) std::memcpy(accumulator.MutableText() + accumulator.length, bytes, size);
  accumulator.length += static_cast<uint32_t>(size);
  return kOk;
}

// The opening bracket on the first row, the separator on every later one.
int32_t StartPiece(ValueCell& accumulator, char open) {
  if (HoldsJsonPieces(accumulator)) return Append(accumulator, ", ", 2);
  ValueCell fresh{};
  fresh.type = ValueType::Blob;
  fresh.owner = kOwnsBuffer;
  fresh.average_mark = kJsonPiecesMark;
  ReplaceValue(accumulator, fresh);
  if (int32_t code = Reserve(accumulator, kFirstCapacity); code != kOk) {
    accumulator = ValueCell{};
    return code;
  }
  return Append(accumulator, &open, 1);
}

int32_t AppendPiece(ValueCell& accumulator, const JsonTextBuffer& piece) {
  if (!piece.Good()) return kOutOfMemory;
  return Append(accumulator, piece.Data(), static_cast<uint64_t>(piece.Length()));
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
  const bool object = cell.Text()[0] == '{';
  int32_t code = Append(cell, object ? "}" : "]", 1);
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
  ReplaceValue(cell, result);
  return code;
}

}  // namespace trelun
