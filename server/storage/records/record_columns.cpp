/*
 * Maps between column numbers and the slots of a table's descriptor. ColumnsOfObject builds a view
 * that borrows the descriptor's arrays, and the other functions answer from that view alone. Both
 * lookups by number test HasExtraJsonSlot, so that the extra slot does not answer to its position.
 */
#include "server/storage/records/record_columns.h"

#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {

ObjectColumns ColumnsOfObject(const ObjectInfo& object) {
  ObjectColumns columns;
  columns.columnCount = object.m_nFieldArraySize != 0 ? object.m_nFieldArraySize : object.m_nFieldNum;
  columns.fields = object.m_pFieldInfo;
  // Without entries the count drops to 0, which keeps the lookups below from indexing a null
  // array.
  if (columns.fields == nullptr) columns.columnCount = 0;
  if (object.m_pTableSchema != nullptr) columns.definitions = object.m_pTableSchema->m_pTableFieldInfo;
  return columns;
}

bool HasExtraJsonSlot(const ObjectColumns& columns) {
  return columns.columnCount > 0 && columns.fields[columns.columnCount - 1].m_nFieldNo == kExtraJsonColumn;
}

uint8_t ColumnNumberOfSlot(const ObjectColumns& columns, uint32_t slot) {
  if (slot + 1 == columns.columnCount && HasExtraJsonSlot(columns)) return kExtraJsonColumn;
  return static_cast<uint8_t>(slot + 1);
}

ValueType ColumnTypeOf(const ObjectColumns& columns, uint32_t column) {
  if (column == kExtraJsonColumn) return HasExtraJsonSlot(columns) ? ValueType::Json : ValueType::None;
  if (column == 0 || column > columns.columnCount) return ValueType::None;
  // With 5 slots and the extra JSON column last, column 5 is refused here while 254 answers JSON.
  if (column == columns.columnCount && HasExtraJsonSlot(columns)) return ValueType::None;
  return static_cast<ValueType>(columns.fields[column - 1].m_nValueType);
}

const TableFieldInfo* ColumnDefinitionOf(const ObjectColumns& columns, uint32_t column) {
  if (columns.definitions == nullptr || column == 0 || column > columns.columnCount) return nullptr;
  if (column == columns.columnCount && HasExtraJsonSlot(columns)) return nullptr;
  return &columns.definitions[column - 1];
}

}  // namespace trelun
