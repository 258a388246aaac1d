#include "core/document/value_list.h"

#include "core/document/base_bson.h"

namespace trelun {

void ConvertValueOffset2Addr(DocumentValueList& list, const CBaseBson& document) {
  ValueCell* cells = list.Cells();
  for (uint8_t i = 0; i < list.count; ++i) {
    ValueCell& cell = cells[i];
    if (cell.capacity == 0) continue;
    if (cell.type != ValueType::Varchar && cell.type != ValueType::Blob) continue;
    cell.StoreText(reinterpret_cast<const char*>(document.ConvertOffset2Addr(cell.capacity)));
  }
}

}  // namespace trelun
