#pragma once
// The fields of a stored routine's record and of a sequence entry that the
// dictionary reads to register, find and rename them. The records' other
// fields belong to their loaders.
#include <cstdint>

namespace trelun {

inline constexpr uint8_t kRoutineProcedure = 1;
inline constexpr uint8_t kRoutineFunction = 2;

struct RoutineRecord {
  int32_t m_nRoutineID;
  char m_sRoutineName[64];
  uint8_t m_nDatabaseNo;
  uint8_t m_nRoutineKind;  // 1 procedure, 2 function
};

inline constexpr int kSequenceNameSize = 32;

struct SequenceInfo {
  char m_sSequenceName[kSequenceNameSize];
  uint8_t m_nDatabaseNo;
  uint8_t m_bExhausted;     // reached its maximum without cycling; 0 once loaded
  int32_t m_nIncrement;
  uint64_t m_nDataID;       // of the sequence's record
  int64_t m_nCurrentValue;  // what CURRVAL gives; NEXTVAL adds the increment
  int64_t m_nStoredValue;   // the record's stored value as last written
};

struct TriggerRecord;
struct EventRecord;

}  // namespace trelun
