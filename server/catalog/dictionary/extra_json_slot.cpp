/*
 * Sets up and recognizes the extra JSON column by its field number, in the slot just past the
 * table's own columns.
 */
#include "server/catalog/dictionary/extra_json_slot.h"

#include <cstring>

#include "core/encoding/log_field_value.h"
#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {

void GiveExtraJsonSlot(ObjectInfo& table) {
  // Exactly one spare slot is required: with 3 columns the array must have 4 entries, and index 3
  // is the slot. The slot is zeroed before it is filled, so earlier contents are lost.
  if (table.m_pFieldInfo == nullptr || table.m_nFieldArraySize != table.m_nFieldNum + 1u) return;
  FieldInfo& slot = table.m_pFieldInfo[table.m_nFieldNum];
  std::memset(&slot, 0, sizeof slot);
  slot.m_nFieldNo = kExtraJsonColumn;
  slot.m_nValueType = static_cast<uint8_t>(ValueType::Json);
  slot.m_bNullable = 1;
}

bool HasExtraJsonColumn(const ObjectInfo& table) {
  return table.m_pFieldInfo != nullptr && table.m_nFieldArraySize == table.m_nFieldNum + 1u &&
         IsExtraJsonField(table.m_pFieldInfo[table.m_nFieldNum]);
}

bool IsExtraJsonField(const FieldInfo& field) { return field.m_nFieldNo == kExtraJsonColumn; }

}  // namespace trelun
