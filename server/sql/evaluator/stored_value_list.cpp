// Value lists that outlive the rows they came from: copies in the pool in
// use, and lists the statement keeps in its arena (a sub-query's single
// row run ahead, the bound of ALL or ANY). An arena list keeps its texts
// as arena offsets, since the arena may move until the list is used;
// reading it resolves them on a copy, so the stored list stays as it is.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/session/service_bson.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/cell_copies.h"
#include "server/sql/evaluator/evaluator_detail.h"

namespace trelun {

using namespace evaluator_detail;

int32_t ExprEvaluator::CopyValueList(const ValueList& source, ValueCell& one, ValueList& destination) {
  ValueCell* cells = &one;
  if (source.count > 1) {
    cells = static_cast<ValueCell*>(pool->Alloc(static_cast<uint32_t>(sizeof(ValueCell) * source.count)));
    if (cells == nullptr) return kOutOfMemory;
  } else {
    one.ReleaseBuffer();
  }
  if (!CopyCellsWithText(*pool, source.cells, source.count, cells)) return kOutOfMemory;
  destination = ValueList{source.count, cells};
  return kOk;
}

int32_t ExprEvaluator::StoreValueList(const ValueList& source, uint32_t& offset) {
  if (arena == nullptr || stored.data != nullptr) return kNullArgument;
  uint8_t* place = nullptr;
  if (AllocRecord(*arena, static_cast<uint32_t>(DocumentValueList::SizeFor(source.count)), place, offset) != kOk) {
    return kOutOfMemory;
  }
  place[0] = source.count;
  for (uint8_t i = 0; i < source.count; ++i) {
    if (int32_t code = StoreListCell(offset, i, source.cells[i]); code != kOk) return code;
  }
  return kOk;
}

int32_t ExprEvaluator::StoreListCell(uint32_t offset, uint8_t index, const ValueCell& source) {
  if (arena == nullptr || stored.data != nullptr) return kNullArgument;
  ValueCell cell = source;
  if (ValueCell::HoldsBuffer(cell.type)) {
    // Bytes of a hexadecimal literal are kept as the byte string they are.
    if (cell.type == ValueType::HexLiteral) cell.type = ValueType::Blob;
    cell.owner = 0;
    cell.capacity = 0;
    if (source.Text() != nullptr) {
      // An empty text keeps a place of its own: it is '', not NULL.
      uint8_t* text = nullptr;
      if (AllocRecord(*arena, cell.length > 0 ? cell.length : 1, text, cell.capacity) != kOk) return kOutOfMemory;
      std::memcpy(text, source.Text(), cell.length);
    }
    cell.StoreText(nullptr);
  }
  // The arena may have moved while the text was placed.
  const auto size = static_cast<uint32_t>(DocumentValueList::SizeFor(static_cast<uint8_t>(index + 1)));
  uint8_t* place = At(offset, size);
  if (place == nullptr || place[0] <= index) return kInvalidExpression;
  StoreRecord(place + DocumentValueList::SizeFor(index), cell);
  return kOk;
}

int32_t ExprEvaluator::ReadStoredList(uint32_t offset, ValueCell& one, ValueList& list) {
  list = ValueList{1, &one};
  if (arena == nullptr || stored.data != nullptr) return kInvalidExpression;
  const uint8_t* head = At(offset, sizeof(DocumentValueList));
  if (head == nullptr) return kInvalidExpression;
  const uint8_t count = head[0];
  const auto size = static_cast<uint32_t>(DocumentValueList::SizeFor(count));
  const uint8_t* bytes = At(offset, size);
  if (bytes == nullptr) return kInvalidExpression;
  alignas(8) uint8_t local[DocumentValueList::SizeFor(1)];
  auto* copy = count > 1 ? static_cast<uint8_t*>(pool->Alloc(size)) : local;
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, bytes, count == 0 ? sizeof(DocumentValueList) : size);
  auto& copied = *reinterpret_cast<DocumentValueList*>(copy);
  ConvertValueOffset2Addr(copied, *arena);
  if (count > 1) {
    list = ValueList{count, copied.Cells()};
    return kOk;
  }
  ReplaceValue(one, count == 1 ? LoadRecord<ValueCell>(copy + DocumentValueList::kCellsOffset) : ValueCell{});
  list.count = count;
  return kOk;
}

}  // namespace trelun
