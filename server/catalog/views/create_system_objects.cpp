#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/maps/map_results.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/views/builtin_objects.h"

namespace trelun {
namespace {

template <size_t N>
void CopyName(char (&field)[N], const char* name) {
  std::memset(field, 0, N);
  std::memcpy(field, name, strnlen(name, N));
}

// A complete object of one definition, or null without memory.
ObjectInfo* BuildObject(const BuiltinObjectDefinition& definition) {
  ObjectInfo* object = NewObjectInfo();
  if (object == nullptr) return nullptr;
  const auto count = static_cast<uint8_t>(definition.columns.size());
  object->m_nObjectID = definition.id;
  object->m_nDatabaseNo = definition.database_no;
  object->m_nObjectType = static_cast<uint8_t>(definition.kind);
  object->m_nImplementClass = definition.implement_class;
  object->m_nFieldNum = count;
  object->m_nFieldArraySize = count;
  CopyName(object->m_sObjectName, definition.name);
  object->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(count, sizeof(FieldInfo)));
  if (object->m_pFieldInfo == nullptr || object->m_mapFieldName.Init(2u * count) != map_result::kOk) {
    FreeObjectInfo(object);
    return nullptr;
  }
  for (uint8_t i = 0; i < count; ++i) {
    FieldInfo& field = object->m_pFieldInfo[i];
    field.m_nFieldNo = static_cast<uint8_t>(i + 1);
    field.m_nValueType = static_cast<uint8_t>(definition.columns[i].type);
    field.m_bNullable = 1;
    CopyName(field.m_sFieldName, definition.columns[i].name);
    if (object->m_mapFieldName.Insert(definition.columns[i].name, field.m_nFieldNo) == map_result::kOutOfMemory) {
      FreeObjectInfo(object);
      return nullptr;
    }
  }
  return object;
}

}  // namespace

int32_t CreateSystemObjects(CDictionaryManage& dictionary) {
  for (const auto definitions : {BuiltinObjectDefinitions(), CompatibilityTableDefinitions()}) {
    for (const BuiltinObjectDefinition& definition : definitions) {
      if (dictionary.GetDatabase(definition.database_no) == nullptr) continue;
      ObjectInfo* object = BuildObject(definition);
      if (object == nullptr) return kOutOfMemory;
      const int32_t registered = dictionary.RegisterObject(object);
      if (registered != kOk) {
        FreeObjectInfo(object);
        return registered;
      }
    }
  }
  return kOk;
}

}  // namespace trelun
