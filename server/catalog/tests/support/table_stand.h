/*
 * Builds a table descriptor on the heap from a list of column specs, for tests that work on
 * descriptors. MakeTable fills the field array and the schema's definition array in step, so entry
 * k of both describes the same column. TableHolder then owns the result and frees it on leaving
 * scope.
 */
#pragma once
// A table descriptor with column definitions, built the way the loader
// builds one (one spare column entry), for the descriptor operations.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun::testing {

struct ColumnSpec {
  const char* name;
  ValueType type;
  std::vector<const char*> members;  // ENUM/SET members, without the empty entry
};

// The caller owns the result (FreeObjectInfo).
inline ObjectInfo* MakeTable(std::initializer_list<ColumnSpec> columns) {
  ObjectInfo* object = NewObjectInfo();
  const auto n = static_cast<uint8_t>(columns.size());
  object->m_nObjectID = 100;
  object->m_nFieldNum = n;
  // The size is held in a uint8_t: two columns give 2 fields and an array size of 3, and 254
  // columns is the most that fits.
  object->m_nFieldArraySize = static_cast<uint8_t>(n + 1);
  object->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(n + 1u, sizeof(FieldInfo)));
  object->m_pTableSchema = static_cast<TableSchema*>(std::malloc(sizeof(TableSchema)));
  InitTableSchema(object->m_pTableSchema);
  auto* definitions = static_cast<TableFieldInfo*>(std::calloc(n + 1u, sizeof(TableFieldInfo)));
  object->m_pTableSchema->m_pTableFieldInfo = definitions;
  uint8_t k = 0;
  for (const ColumnSpec& spec : columns) {
    FieldInfo& field = object->m_pFieldInfo[k];
    field.m_nFieldNo = static_cast<uint8_t>(k + 1);
    field.m_nValueType = static_cast<uint8_t>(spec.type);
    // The array comes zeroed from calloc, and the copy stops one byte short, so an overlong name
    // is cut but still terminated.
    std::strncpy(field.m_sFieldName, spec.name, sizeof field.m_sFieldName - 1);
    TableFieldInfo& definition = definitions[k];
    InitFieldDefinition(&definition);
    definition.m_nFieldNo = field.m_nFieldNo;
    definition.m_nValueType = field.m_nValueType;
    if (spec.type == ValueType::Enum || spec.type == ValueType::Set) {
      // Index 0 holds the empty entry: two members give a count of 3, and the first member lands
      // at index 1.
      const auto count = static_cast<int32_t>(spec.members.size() + 1);
      definition.m_nEnumCount = count;
      definition.m_pEnumNames = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
      definition.m_pEnumNames[0] = strdup("");
      for (int32_t m = 1; m < count; ++m) definition.m_pEnumNames[m] = strdup(spec.members[m - 1]);
    }
    ++k;
  }
  (void)InitObjectFieldNameMap(object);
  return object;
}

struct TableHolder {
  ObjectInfo* object;
  explicit TableHolder(ObjectInfo* o) : object(o) {}
  ~TableHolder() { FreeObjectInfo(object); }
  // A copy would free the same object twice.
  TableHolder(const TableHolder&) = delete;
  TableHolder& operator=(const TableHolder&) = delete;
  ObjectInfo* operator->() const { return object; }
  ObjectInfo& operator*() const { return *object; }
};

}  // namespace trelun::testing
