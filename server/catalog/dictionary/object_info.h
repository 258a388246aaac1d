#pragma once
// The descriptor of one catalogue object: a table, object, view, graph part
// or built-in system view. Built once, registered in the dictionary, then
// read by every session without a lock; a dropped one is queued and freed
// only when no reader can hold it. Its table-lock fields come from
// TableLockFields, which the transaction layer's table lock works on.
#include <cstdint>
#include <cstring>

#include "core/catalog_base/field_info.h"
#include "core/locks/lock_pair.h"
#include "core/maps/map_field_name.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/catalog/dictionary/table_lock_fields.h"

namespace trelun {

struct CheckConstraintInfo;
struct ForeignKeyInfo;
struct IndexInfo;
struct TableSchema;
struct TableStatistics;
struct TriggerRecord;
struct ViewDefinition;

inline constexpr int kObjectNameSize = 64;
inline constexpr int kObjectExtraLockPairs = 4;

// The table-lock fields (m_nMaxTrans, m_nLockMode, m_nExtraTrans,
// m_bDropping, m_pTransSlots) are those of the base.
struct ObjectInfo : TableLockFields {
  uint64_t m_nDataID = 0;            // 0 for built-in objects
  int32_t m_nObjectID = 0;
  uint8_t m_nObjectType = 0;         // ObjectKind
  char m_sObjectName[kObjectNameSize] = {};  // NUL padded; a full field has no NUL
  uint32_t m_nObjectAttribute = 0;
  uint8_t m_nFileNo = 0;
  uint8_t m_nFieldNum = 0;
  uint8_t m_nFieldArraySize = 0;
  uint8_t m_nImplementClass = 0;
  uint8_t m_nDatabaseNo = 0;
  uint8_t m_nAutoIncrementField = 0;  // 1-based; 0 none
  uint8_t m_nFileType = 0;
  LockPair m_lock;                   // guards the index list and the auto-increment counter
  LockPair m_locks[kObjectExtraLockPairs];
  uint64_t* m_pRowCount = nullptr;
  uint64_t* m_pAutoIncrement = nullptr;
  uint64_t m_nNextBlock = 0;
  IndexInfo* m_pIndexList = nullptr;
  ForeignKeyInfo* m_pForeignKeys = nullptr;
  ForeignKeyInfo* m_pReferencedBy = nullptr;
  CheckConstraintInfo* m_pChecks = nullptr;
  FieldInfo* m_pFieldInfo = nullptr;  // m_nFieldArraySize entries
  TableSchema* m_pTableSchema = nullptr;
  CMapFieldName m_mapFieldName;
  void* m_pObjectManage = nullptr;
  void* m_pDataFile = nullptr;
  void* m_pFileEntry = nullptr;
  TriggerRecord* m_pTriggers = nullptr;
  ViewDefinition* m_pView = nullptr;
  ObjectInfo* m_pCompanion = nullptr;  // kind 3 part of a kind-2 object
  TableStatistics* m_pStatistics = nullptr;
};

// Makes an empty descriptor in `memory` (sizeof(ObjectInfo) bytes): every
// number, pointer and flag 0, name zeroed, a column-name map without
// buckets, its five lock pairs created. Returns it.
ObjectInfo* InitObjectInfo(void* memory);
// An empty descriptor on the heap, or null without memory.
ObjectInfo* NewObjectInfo();

// The table's row counter as its data file keeps it (a cached file's
// directory entry holds it unaligned); 0 without a counter.
inline uint64_t StoredRowCount(const ObjectInfo& object) {
  uint64_t count = 0;
  if (object.m_pRowCount != nullptr) std::memcpy(&count, object.m_pRowCount, sizeof count);
  return count;
}

// Gives the column-name map 2 x the column count buckets and enters every
// non-empty column under its name. kOk; kOutOfMemory; kBadArgument when two
// columns carry one name (the map then holds neither fully: the builder
// refuses the object).
[[nodiscard]] int32_t InitObjectFieldNameMap(ObjectInfo* object);

// Frees the descriptor with its index list and companion
// (DestroyObjectInfo for each descriptor). Only once nothing can read it
// any more.
void FreeObjectInfo(ObjectInfo* object);

// The column entry of 1-based column c, or null.
const FieldInfo* ObjectField(const ObjectInfo& object, uint32_t c);

// True for a generated column of the VIRTUAL kind: its column entry and its
// definition are marked, and the definition holds a stored expression of
// storage kind 0.
bool IsExpressionField(const ObjectInfo& object, uint32_t c);

// True when a name fills at most `field` bytes: longer names are refused by
// their callers, never cut.
bool NameFits(const char* name, uint32_t field);

}  // namespace trelun
