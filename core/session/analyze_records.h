#pragma once
// The record of ANALYZE, CHECK, OPTIMIZE, REPAIR and CHECKSUM TABLE: which
// of them, its options and the arena offset of its table array (an offset, not an address: the record travels between
// arenas and in the native protocol). Packed, little-endian, fixed.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)

// What the statement does to each table.
enum class TableMaintenance : uint8_t { kAnalyze = 0, kCheck = 1, kOptimize = 2, kRepair = 3, kChecksum = 4 };

// The words after the names (CHECK, REPAIR, CHECKSUM), as bits.
inline constexpr uint8_t kMaintenanceQuick = 1;
inline constexpr uint8_t kMaintenanceExtended = 2;
inline constexpr uint8_t kMaintenanceOther = 4;  // FAST, MEDIUM, CHANGED, FOR UPGRADE, USE_FRM

struct AnalyzeRecord {
  uint8_t local;  // 1: LOCAL or NO_WRITE_TO_BINLOG was written
  uint8_t operation;  // TableMaintenance
  uint8_t options;    // kMaintenance* bits
  uint8_t reserved3;
  uint32_t count;   // tables in the array
  uint32_t tables;  // arena offset of the first AnalyzeTableName
};
static_assert(sizeof(AnalyzeRecord) == 12);
static_assert(offsetof(AnalyzeRecord, operation) == 1);
static_assert(offsetof(AnalyzeRecord, options) == 2);
static_assert(offsetof(AnalyzeRecord, count) == 4);
static_assert(offsetof(AnalyzeRecord, tables) == 8);

struct AnalyzeTableName {
  char database[64];  // empty: the session's current database
  char table[64];
};
static_assert(sizeof(AnalyzeTableName) == 128);
static_assert(offsetof(AnalyzeTableName, table) == 64);

#pragma pack(pop)

// At most this many tables in one statement.
inline constexpr uint32_t kAnalyzeTableLimit = 255;

}  // namespace trelun
