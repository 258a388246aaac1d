#pragma once
// Tables for the listing views, built as the loader builds them: column
// entries, a stored schema with MySQL type codes, defaults and members,
// and indexes on the object's list. The dictionary stand frees them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/tests/support/dictionary_stand.h"

namespace trelun::testing {

struct ListedColumn {
  const char* name;
  uint8_t mysql_type;
  ValueType type;
  uint32_t length = 0;
  uint8_t scale = 0;
  bool nullable = true;
  const char* default_text = nullptr;
  bool has_default = false;
  bool is_unsigned = false;
  std::vector<const char*> members = {};
  uint8_t collation = 0;
};

// A table of `columns` registered in the stand's dictionary; `schema`
// false leaves it without a stored schema.
inline ObjectInfo* AddListedTable(DictionaryStand& stand, int32_t id, const char* name, uint8_t database_no,
                                  const std::vector<ListedColumn>& columns, bool schema = true) {
  ObjectInfo* object = stand.MakeObject(id, ObjectKind::Table2, name, database_no);
  const auto n = static_cast<uint8_t>(columns.size());
  object->m_nFieldNum = n;
  object->m_nFieldArraySize = static_cast<uint8_t>(n + 1);
  object->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(n + 1u, sizeof(FieldInfo)));
  TableFieldInfo* definitions = nullptr;
  if (schema) {
    object->m_pTableSchema = static_cast<TableSchema*>(std::malloc(sizeof(TableSchema)));
    InitTableSchema(object->m_pTableSchema);
    definitions = static_cast<TableFieldInfo*>(std::calloc(n + 1u, sizeof(TableFieldInfo)));
    object->m_pTableSchema->m_pTableFieldInfo = definitions;
  }
  for (uint8_t k = 0; k < n; ++k) {
    const ListedColumn& spec = columns[k];
    FieldInfo& field = object->m_pFieldInfo[k];
    field.m_nFieldNo = static_cast<uint8_t>(k + 1);
    field.m_nPosition = static_cast<uint8_t>(k + 1);
    field.m_nValueType = static_cast<uint8_t>(spec.type);
    field.m_nLength = spec.length <= 255 ? static_cast<uint8_t>(spec.length) : 0;
    field.m_nScale = spec.scale;
    field.m_bNullable = spec.nullable ? 1 : 0;
    field.m_nMySQLType = spec.mysql_type;
    std::strncpy(field.m_sFieldName, spec.name, sizeof field.m_sFieldName - 1);
    if (definitions == nullptr) continue;
    TableFieldInfo& definition = definitions[k];
    InitFieldDefinition(&definition);
    definition.m_nFieldNo = field.m_nFieldNo;
    definition.m_nPosition = field.m_nPosition;
    definition.m_nMySQLType = spec.mysql_type;
    definition.m_nValueType = field.m_nValueType;
    definition.m_nLength = spec.length;
    definition.m_nScale = spec.scale;
    definition.m_bNullable = field.m_bNullable;
    definition.m_bHasDefault = spec.has_default || spec.default_text != nullptr ? 1 : 0;
    definition.m_bUnsigned = spec.is_unsigned ? 1 : 0;
    definition.m_nCollation = spec.collation;
    if (spec.default_text != nullptr) definition.m_pDefaultText = strdup(spec.default_text);
    std::strncpy(definition.m_sFieldName, spec.name, sizeof definition.m_sFieldName - 1);
    if (!spec.members.empty()) {
      const auto count = static_cast<int32_t>(spec.members.size() + 1);
      definition.m_nEnumCount = count;
      definition.m_pEnumNames = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
      definition.m_pEnumNames[0] = strdup("");
      for (int32_t m = 1; m < count; ++m) definition.m_pEnumNames[m] = strdup(spec.members[m - 1]);
    }
  }
  (void)InitObjectFieldNameMap(object);
  EXPECT_EQ(stand.dictionary.RegisterObject(object), 0) << name;
  return object;
}

struct PathStep {
  const char* member;  // "" for none
  uint16_t element;    // 0 none, 0x7FFF any
};

// An index appended to the object's list: kind 0 ordinary, 1 primary, 2
// unique; column 254 with `path` for a key on the JSON document.
inline IndexInfo* AddListedIndex(ObjectInfo* object, const char* name, uint8_t kind, std::vector<uint8_t> columns,
                                 uint8_t key_type = 0, std::vector<PathStep> path = {}) {
  IndexInfo* index = NewIndexInfo();
  CopyField(index->m_sIndexName, name);
  index->m_nObjectID = object->m_nObjectID;
  index->m_nIndexKind = kind;
  index->m_nIndexType = key_type;
  index->m_pObject = object;
  for (size_t k = 0; k < columns.size(); ++k) index->m_nKeyFields[k] = columns[k];
  index->m_nKeyPartNum = static_cast<uint8_t>(columns.size() + 1);
  if (!path.empty()) {
    auto* key_path = static_cast<IndexKeyPath*>(std::calloc(1, sizeof(IndexKeyPath)));
    key_path->m_nStepCount = static_cast<int32_t>(path.size());
    key_path->m_pSteps = static_cast<char**>(std::calloc(path.size(), sizeof(char*)));
    key_path->m_pStepInfo = static_cast<IndexKeyPathStep*>(std::calloc(path.size(), sizeof(IndexKeyPathStep)));
    for (size_t s = 0; s < path.size(); ++s) {
      key_path->m_pSteps[s] = strdup(path[s].member);
      key_path->m_pStepInfo[s].m_nArrayIndex = path[s].element;
    }
    index->m_pKeyPath = key_path;
  }
  IndexInfo** tail = &object->m_pIndexList;
  while (*tail != nullptr) tail = &(*tail)->m_pNext;
  *tail = index;
  return index;
}

}  // namespace trelun::testing
