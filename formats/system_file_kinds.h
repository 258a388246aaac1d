#pragma once
// The table of record kinds: for each OBJECTID the record size of its
// blocks, how a deleted record is marked, where a record keeps the offset of
// its variable data, and how allocation and compaction treat its blocks.
#include <cstdint>

#include "formats/system_file.h"

namespace trelun {

namespace system_kind {
inline constexpr OBJECTID kFiles = 1;
inline constexpr OBJECTID kObjects = 2;
inline constexpr OBJECTID kIndexes = 3;
inline constexpr OBJECTID kSequences = 4;
inline constexpr OBJECTID kViews = 5;
inline constexpr OBJECTID kTriggers = 7;
inline constexpr OBJECTID kUsers = 8;
inline constexpr OBJECTID kPrivileges = 9;
inline constexpr OBJECTID kTables = 10;
inline constexpr OBJECTID kDatabases = 11;
inline constexpr OBJECTID kForeignKeys = 12;
inline constexpr OBJECTID kChecks = 13;
inline constexpr OBJECTID kEvents = 14;
inline constexpr OBJECTID kStatistics = 15;
inline constexpr OBJECTID kProcedures = 16;
inline constexpr OBJECTID kFunctions = 17;
inline constexpr OBJECTID kGrants = 18;
inline constexpr OBJECTID kLast = kObjectMapEntries - 1;  // 99
}  // namespace system_kind

// Record size of the old, narrower user and database records.
inline constexpr int32_t kOldUserRecordSize = 128;
inline constexpr int32_t kOldDatabaseRecordSize = 52;
// Record size of a kind the table does not know.
inline constexpr int32_t kUnknownKindRecordSize = 24;

enum class Compaction : uint8_t {
  kNever,           // blocks are left as they are
  kFixedRecords,    // deleted records are removed, the rest moved down
  kVariableRecords  // live records and their data are repacked
};

struct RecordKind {
  int32_t record_size;
  int16_t deleted_flag_at;  // record offset of the deleted byte; -1 when the piece offset marks it
  int16_t piece_offset_at;  // record offset of the first piece's offset; -1 without variable data
  bool numbered;            // the record begins with its int32 record number
  bool slot;                // a VariableRecordSlot (length and stamp beside the offset)
  bool needs_large_room;    // kept on the free-space chain only with 32768 bytes free
  Compaction compaction;
  bool known;               // false for kinds outside the table (record size 24)
};

// The entry of a kind; kinds outside the table get the unknown entry.
const RecordKind& RecordKindOf(OBJECTID kind);

// True when the record at `record` (of a block of `kind`) is marked deleted.
bool IsRecordDeleted(const RecordKind& kind, const uint8_t* record);

}  // namespace trelun
