#pragma once
// One foreign key as seen from one of its two tables, linked into the
// table's list of its own keys (m_pForeignKeys) or of the keys that
// reference it (m_pReferencedBy). In the referencing table's entry the
// "Ref" fields describe the referenced table; in the mirrored entry they
// describe the referencing table, and the column lists are swapped, so a
// check always reads its own columns from m_nFieldNos and the other
// table's from m_nRefFieldNos. Entries are made whole before they are
// linked and never changed in place while linked; an entry is replaced
// and the old one released through the reclaimer.
#include <cstdint>

namespace trelun {

inline constexpr int kForeignKeyColumns = 8;

struct ForeignKeyInfo {
  uint64_t m_nDataID;                 // the key's record
  uint32_t m_nForeignKeyID;
  char m_sForeignKeyName[64];
  char m_sRefObjectName[64];
  char m_sRefFieldNames[kForeignKeyColumns][32];  // the referenced columns' names
  int32_t m_nRefObjectID;             // 0 while the referenced table does not exist
  uint8_t m_nRefDatabaseNo;
  uint8_t m_nFieldCount;
  uint8_t m_nDeleteAction;            // ReferenceAction
  uint8_t m_nUpdateAction;
  uint8_t m_nFieldNos[kForeignKeyColumns];
  uint8_t m_nRefFieldNos[kForeignKeyColumns];
  ForeignKeyInfo* m_pNext;
};

}  // namespace trelun
