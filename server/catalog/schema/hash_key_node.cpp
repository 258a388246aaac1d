#include "server/catalog/schema/hash_key_node.h"

#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {

int32_t TableHashKeyNodeSize(const ObjectInfo& table, uint8_t column_number) {
  if (column_number == 0 || column_number > table.m_nFieldArraySize || table.m_pFieldInfo == nullptr) return 0;
  const FieldInfo& field = table.m_pFieldInfo[column_number - 1];
  if (field.m_nFieldNo != column_number) return 0;
  uint32_t characters = field.m_nLength;
  const TableSchema* schema = table.m_pTableSchema;
  if (schema != nullptr && schema->m_pTableFieldInfo != nullptr) {
    characters = schema->m_pTableFieldInfo[column_number - 1].m_nLength;
  }
  return HashKeyNodeSize(field.m_nValueType, characters);
}

}  // namespace trelun
