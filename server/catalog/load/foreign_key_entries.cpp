#include "server/catalog/load/foreign_key_entries.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {
namespace {

ForeignKeyInfo* NewEntry(const StoredForeignKeyRecord& record, DataID data_id) {
  auto* entry = static_cast<ForeignKeyInfo*>(std::calloc(1, sizeof(ForeignKeyInfo)));
  if (entry == nullptr) return nullptr;
  entry->m_nDataID = data_id;
  entry->m_nForeignKeyID = record.foreign_key_id;
  std::memcpy(entry->m_sForeignKeyName, record.name, sizeof record.name);
  std::memcpy(entry->m_sRefFieldNames, record.referenced_columns, sizeof record.referenced_columns);
  entry->m_nFieldCount = record.column_count <= kForeignKeyColumns ? record.column_count : 0;
  entry->m_nDeleteAction = record.delete_action;
  entry->m_nUpdateAction = record.update_action;
  return entry;
}

}  // namespace

ForeignKeyInfo* NewOwnerEntry(const StoredForeignKeyRecord& record, DataID data_id) {
  ForeignKeyInfo* entry = NewEntry(record, data_id);
  if (entry == nullptr) return nullptr;
  std::memcpy(entry->m_sRefObjectName, record.referenced_table, sizeof record.referenced_table);
  entry->m_nRefObjectID = record.referenced_object_id;
  entry->m_nRefDatabaseNo = record.referenced_database_no;
  std::memcpy(entry->m_nFieldNos, record.columns, sizeof record.columns);
  std::memcpy(entry->m_nRefFieldNos, record.referenced_column_numbers, sizeof record.referenced_column_numbers);
  return entry;
}

ForeignKeyInfo* NewMirroredEntry(const StoredForeignKeyRecord& record, DataID data_id, const ObjectInfo& owner) {
  ForeignKeyInfo* entry = NewEntry(record, data_id);
  if (entry == nullptr) return nullptr;
  std::memcpy(entry->m_sRefObjectName, owner.m_sObjectName, sizeof entry->m_sRefObjectName);
  entry->m_nRefObjectID = owner.m_nObjectID;
  entry->m_nRefDatabaseNo = owner.m_nDatabaseNo;
  std::memcpy(entry->m_nFieldNos, record.referenced_column_numbers, sizeof record.referenced_column_numbers);
  std::memcpy(entry->m_nRefFieldNos, record.columns, sizeof record.columns);
  return entry;
}

void LinkForeignKey(ForeignKeyInfo*& list, ForeignKeyInfo* entry) {
  entry->m_pNext = list;
  std::atomic_ref<ForeignKeyInfo*>(list).store(entry, std::memory_order_release);
}

bool ReplaceOwnerEntry(ObjectInfo& owner, const StoredForeignKeyRecord& record, DataID data_id,
                       void (*retire)(void* context, ForeignKeyInfo* old), void* context) {
  for (ForeignKeyInfo** link = &owner.m_pForeignKeys; *link != nullptr; link = &(*link)->m_pNext) {
    ForeignKeyInfo* old = *link;
    if (old->m_nDataID != data_id) continue;
    ForeignKeyInfo* fresh = NewOwnerEntry(record, data_id);
    if (fresh == nullptr) return false;
    fresh->m_pNext = old->m_pNext;
    std::atomic_ref<ForeignKeyInfo*>(*link).store(fresh, std::memory_order_release);
    retire(context, old);
    return true;
  }
  return true;
}

}  // namespace trelun
