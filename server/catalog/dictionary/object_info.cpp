/*
 * Creates and frees object descriptors and answers questions about their columns. Column numbers
 * here are 1-based while the arrays are 0-based, so ObjectField and IsExpressionField read entry c
 * - 1.
 */
#include "server/catalog/dictionary/object_info.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/maps/map_results.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/extra_json_slot.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {

const char* ObjectKindName(uint8_t kind) {
  static constexpr const char* kNames[] = {"SystemView", "MemoryTable", "GraphNode", "GraphRelation",
                                           "HBTree",     "Table",       "Unknown",   "Table2"};
  // Kinds from 8 up lie past the table and read as "Unknown", as kind 6 does.
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "Unknown";
}

ObjectInfo* InitObjectInfo(void* memory) { return new (memory) ObjectInfo(); }

ObjectInfo* NewObjectInfo() {
  void* memory = std::malloc(sizeof(ObjectInfo));
  return memory == nullptr ? nullptr : InitObjectInfo(memory);
}

int32_t InitObjectFieldNameMap(ObjectInfo* object) {
  if (object->m_mapFieldName.Init(2u * object->m_nFieldNum) != map_result::kOk) return kOutOfMemory;
  for (uint32_t k = 0; k < object->m_nFieldArraySize && object->m_pFieldInfo != nullptr; ++k) {
    const FieldInfo& field = object->m_pFieldInfo[k];
    // Entries numbered 0 and the extra JSON column stay out of the map, so no name lookup finds
    // them.
    if (field.m_nFieldNo == 0 || IsExtraJsonField(field)) continue;
    // The copy adds a terminator, since a name may fill its whole field without one.
    char name[kFieldNameSize + 1];
    std::memcpy(name, field.m_sFieldName, kFieldNameSize);
    name[kFieldNameSize] = '\0';
    const int32_t result = object->m_mapFieldName.InsertNew(name, field.m_nFieldNo);
    // Two columns with the same name make the call fail; names inserted before that remain in the
    // map.
    if (result == map_result::kKeyPresent) return kBadArgument;
    if (result != map_result::kOk) return kOutOfMemory;
  }
  return kOk;
}

void FreeObjectInfo(ObjectInfo* object) {
  if (object == nullptr) return;
  for (IndexInfo* index = object->m_pIndexList; index != nullptr;) {
    // The link is read before the index is freed, as it lives inside that index.
    IndexInfo* next = index->m_pNext;
    DestroyIndexInfo(index);
    index = next;
  }
  object->m_pIndexList = nullptr;
  // A companion is freed the same way, with its own indexes, so it must not lead back to this
  // object.
  FreeObjectInfo(object->m_pCompanion);
  ReleaseObjectDescriptor(object);
}

const FieldInfo* ObjectField(const ObjectInfo& object, uint32_t c) {
  // The bound is the column count, not the array size, so the extra JSON slot is never returned.
  if (c == 0 || c > object.m_nFieldNum || object.m_pFieldInfo == nullptr) return nullptr;
  return &object.m_pFieldInfo[c - 1];
}

bool IsExpressionField(const ObjectInfo& object, uint32_t c) {
  const FieldInfo* field = ObjectField(object, c);
  if (field == nullptr || field->m_bExpression == 0) return false;
  const TableSchema* schema = object.m_pTableSchema;
  if (schema == nullptr || schema->m_pTableFieldInfo == nullptr) return false;
  const TableFieldInfo& definition = schema->m_pTableFieldInfo[c - 1];
  // The object's field and the schema's definition must both carry the flag, and the generated
  // column's m_nStorage must be 0.
  return definition.m_bExpression != 0 && definition.m_pGenerated != nullptr &&
         definition.m_pGenerated->m_nStorage == 0;
}

// Reads at most field + 1 bytes, so an overlong name is refused without being scanned to its end:
// for a field of 64, a 64-byte name fits and a longer one measures 65.
bool NameFits(const char* name, uint32_t field) { return name != nullptr && strnlen(name, field + 1) <= field; }

}  // namespace trelun
