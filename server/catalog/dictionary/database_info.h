#pragma once
// The descriptor of one database, its entry in the dictionary's name list,
// and the pending foreign-key references kept under a table name that does
// not exist yet.
#include <atomic>
#include <cstdint>

#include "core/maps/map_string.h"

namespace trelun {

inline constexpr int kDatabaseNameSize = 64;
inline constexpr int kDatabaseSlots = 256;
// The built-in databases, which keep their names.
inline constexpr uint8_t kLastBuiltinDatabase = 5;
inline constexpr uint8_t kSystemDatabase = 5;
// GetDatabaseNo's answer for a name that is no database.
inline constexpr uint8_t kNoDatabase = 255;

struct DatabaseInfo {
  uint8_t m_nDatabaseNo = 0;   // its slot
  uint8_t m_nCharset = 0;
  uint8_t m_nCollation = 0;
  uint64_t m_nDataID = 0;      // 0 for built-in databases
  char m_sDatabaseName[kDatabaseNameSize] = {};  // as created, NUL padded
  uint32_t m_nNameTail = 0;
  CMapString m_mapSequences;
  CMapString m_mapObjects;
  CMapString m_mapIndexes;
  CMapString m_mapTriggers;
  CMapString m_mapReferences;
  CMapString m_mapProcedures;
  CMapString m_mapFunctions;
  CMapString m_mapEvents;
};

// Calls `found(value)` with each entry of the database's object map (an
// ObjectInfo, or null) until one answers true: true when one did. The
// caller holds an EpochGuard, so no entry met is freed under it.
template <typename Found>
bool AnyDatabaseObject(const DatabaseInfo& database, Found&& found) {
  for (const CMapString::Node* node = database.m_mapObjects.GetFirst(); node != nullptr;) {
    MapStringKey key;
    void* value = nullptr;
    database.m_mapObjects.GetNext(node, &key, &value, &node);
    if (found(value)) return true;
  }
  return false;
}

// A name of the list: a database's own name or an alias, upper-cased. A
// node is never changed once published: a rename links a new node in its
// place and retires the old one, so readers compare names without a lock.
struct DatabaseNameNode {
  char m_sName[kDatabaseNameSize];
  uint32_t m_nNameTail;
  DatabaseInfo* m_pDatabase;
  std::atomic<DatabaseNameNode*> m_pNext;
};

struct ForeignKeyReference {
  uint8_t m_nDatabaseNo;       // of the referencing table
  int32_t m_nObjectID;         // of the referencing table
  uint64_t m_nDataID;          // of the foreign-key record
  ForeignKeyReference* m_pNext;
};

}  // namespace trelun
