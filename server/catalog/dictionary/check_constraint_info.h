#pragma once
// One CHECK constraint of a table, on its descriptor's m_pChecks list. The
// condition lies in place in the system file (the data of the record's
// piece); the descriptor neither copies nor owns it.
#include <cstdint>

#include "server/catalog/dictionary/object_info.h"

namespace trelun {

struct CheckConstraintInfo {
  uint32_t m_nCheckID;
  char m_sCheckName[kObjectNameSize];  // NUL padded
  uint8_t m_nDatabaseNo;
  const uint8_t* m_pCondition;
  int32_t m_nConditionLength;
  CheckConstraintInfo* m_pNext;
};

// Frees a list of checks made with calloc.
void FreeCheckList(CheckConstraintInfo* list);

}  // namespace trelun
