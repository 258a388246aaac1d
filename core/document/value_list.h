#pragma once
// A list of values stored inside a document: an 8-bit count, then from byte
// 4 on that many 28-byte value cells. A text or BLOB cell of such a list
// keeps its text's document offset in bytes 20-23 and gets its pointer only
// when the list is used, since the document's address may change until then.
#include <cstddef>
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

class CBaseBson;

struct DocumentValueList {
  uint8_t count;
  uint8_t reserved[3];
  // `count` ValueCell records follow.

  ValueCell* Cells() { return reinterpret_cast<ValueCell*>(reinterpret_cast<unsigned char*>(this) + kCellsOffset); }
  static constexpr size_t kCellsOffset = 4;
  static constexpr size_t SizeFor(uint8_t n) { return kCellsOffset + size_t{n} * sizeof(ValueCell); }
};
static_assert(sizeof(DocumentValueList) == DocumentValueList::kCellsOffset);

// Points every VARCHAR and BLOB cell of the list that carries a document
// offset (bytes 20-23 not 0) at that offset of the document; other cells
// stay as they are. An offset outside the document gives a null pointer.
void ConvertValueOffset2Addr(DocumentValueList& list, const CBaseBson& document);

}  // namespace trelun
