#pragma once
// One foreign key as seen from one of its two tables, linked into the
// table's list of its own keys or of the keys that reference it.
#include <cstdint>

namespace trelun {

struct ForeignKeyInfo {
  uint64_t m_nDataID;
  char m_sForeignKeyName[64];
  ForeignKeyInfo* m_pNext;
};

}  // namespace trelun
