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

// When a row trigger runs, and on which row change: the event values are
// the record-head kinds of the rows it runs for.
inline constexpr uint8_t kTriggerBefore = 0;
inline constexpr uint8_t kTriggerAfter = 1;
inline constexpr uint8_t kTriggerOnInsert = 2;
inline constexpr uint8_t kTriggerOnUpdate = 3;
inline constexpr uint8_t kTriggerOnDelete = 4;

// A row trigger of a table. Its table's ObjectInfo lists them from
// m_pTriggers through m_pNext, in the order they run; the texts and the
// stored statement are owned by the record.
struct TriggerRecord {
  uint64_t m_nDataID;             // of the trigger's system-file entry
  uint32_t m_nTriggerID;
  char m_sTriggerName[64];
  uint8_t m_nDatabaseNo;          // its table's database
  uint8_t m_nTriggerTime;         // kTriggerBefore, kTriggerAfter
  uint8_t m_nTriggerEvent;        // kTriggerOnInsert, kTriggerOnUpdate, kTriggerOnDelete
  uint8_t m_nTriggerOrder;        // 0 none, 1 FOLLOWS, 2 PRECEDES
  char* m_pDefinition;            // the body's text
  char* m_pDefiner;
  char* m_pTableName;
  char* m_pOrderTrigger;          // the trigger FOLLOWS or PRECEDES names
  TriggerRecord* m_pNext;         // the table's next trigger
  double m_dCreated;
  double m_dAltered;
  uint32_t m_nSqlMode;
  int32_t m_nBodyLength;
  uint8_t* m_pBody;               // the stored CREATE TRIGGER statement
};

struct EventRecord;

}  // namespace trelun
