#pragma once
// The 59 system parameters of the system-file header (signed 32-bit
// integers, parameter n at SystemParameterOffset(n)), each with its number,
// the name V$PARAMETER lists, the value a new instance is created with and
// the range the system takes it in: outside it the reader or the copy from
// the configuration puts another value (see where each is used). Code names
// a parameter by its entry of SystemParameter, never by its number.
#include <cstdint>
#include <limits>

#include "formats/system_file.h"

namespace trelun {

enum SystemParameter : int32_t {
  kParamServiceProcesses = 1,  // connection limit; 0: none
  kParamVirtualPort = 2,  // cluster port
  kParamListenIp = 3,  // native-protocol listen address, IPv4 in host byte order; 0: any
  kParamListenPort = 4,  // native-protocol port
  kParamTcpTimeout = 5,  // native-protocol send time-out in seconds
  kParamTraceLevel = 6,  // log level: entries above it are not kept
  kParamEfficiencyTrace = 7,  // per-connection and per-statement efficiency trace
  kParamIsolationLevel = 8,  // default isolation of new sessions
  kParamWriteRedo = 9,  // 1: data-changing statements write redo records
  kParamExecuteTimeMonitor = 10,  // slow-statement threshold
  kParamCaseSensitive = 11,  // non-zero: text comparisons are case-sensitive
  kParamTemporaryMemory = 12,  // temporary memory size; below 4 becomes 24 at attach
  kParamUndoSize = 13,  // rollback-zone size in MB
  kParamProcessSize = 14,  // per-process private area in bytes
  kParamDebugDumpFile = 15,  // crash dump switch
  kParamSqlPlanMaxSize = 16,  // upper size of the SQL plan cache
  kParamRecordsetPlanMaxSize = 17,  // upper size of the recordset plan cache
  kParamPersistenceIntervals = 18,  // save interval of the persistence service in seconds
  kParamRedoDelayTime = 19,  // longest sleep of the redo thread in seconds
  kParamRedoOnlineGroups = 20,  // redo log groups
  kParamRedoMaxSize = 21,  // size of one redo log group in bytes
  kParamTraceMaxSize = 22,  // largest log file in bytes
  kParamBlockDataSize = 23,
  kParamBtreeIndexBlockSize = 24,
  kParamBtreeDataBlockSize = 25,
  kParamHashIndexBlockSize = 26,
  kParamHashIndexChainMaxSize = 27,
  kParamHashIndexExpandRatio = 28,
  kParamBlockUsedRatio = 29,
  kParamBlockInsertMaxUseRatio = 30,
  kParamBlockFreeRatio = 31,
  kParamBlockReorganizeRatio = 32,
  kParamBlockRecycleRatio = 33,
  kParamObjectTransactionMax = 34,  // most open transactions of one table
  kParamTransactionLogicSlots = 35,  // slots of the transaction-logic lock table
  kParamTransactionLogicTimeout = 36,  // expiry of a transaction-logic lock in seconds
  kParamReadWriteMode = 37,  // read-write mode of new sessions
  kParamClusterMode = 38,
  kParamPgaMaxSize = 39,  // per-session private memory limit
  kParamLockWaitTimeout = 40,  // lock wait time-out in seconds
  kParamTwoPhaseCommit = 41,  // two-phase commit for the cluster
  kParamArchiveType = 42,  // archive type; 0: no archive
  kParamActiveLogTime = 43,
  kParamBufferCacheSize = 44,  // block cache size in MB; 0: no block cache
  kParamTimeZone = 45,  // time zone in hours
  kParamVirtualIp = 46,  // cluster IPv4 address, host byte order
  kParamMySqlPort = 47,  // MySQL-protocol port
  kParamAutocommit = 48,  // autocommit of new sessions
  kParamConnectTimeout = 49,  // connect time-out in seconds
  kParamUniqueChecks = 50,  // unique checks of native and system sessions
  kParamWaitTimeout = 51,  // idle-session time-out in seconds
  kParamPasswordLifetime = 52,  // password lifetime in days; 0: never expires
  kParamMaxAllowedPacket = 53,  // largest accepted packet
  kParamNativeJson = 54,  // native JSON support of new sessions
  kParamMemoryFileWarningSize = 55,  // free-space warning of memory files in MB; 0: 32
  kParamDiskFileWarningSize = 56,  // free-space warning of disk files in MB; 0: 512
  kParamUndoRetention = 57,  // undo retention
  kParamEventScheduler = 58,  // event scheduler on
  kParamDevelopMode = 59,  // develop mode of new sessions
};

struct SystemParameterRow {
  SystemParameter number;
  const char* name;
  int32_t default_value;
  int32_t min;
  int32_t max;
};

namespace system_parameter_bounds {
inline constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
inline constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
}  // namespace system_parameter_bounds

// Row n - 1 is parameter n.
inline constexpr SystemParameterRow kSystemParameterTable[] = {
    {kParamServiceProcesses, "SERVICE_PROCESSES", 512, 0, system_parameter_bounds::kMax},
    {kParamVirtualPort, "TRELUN_VIRTUAL_PORT", 0, 0, 65535},
    {kParamListenIp, "TCP_LISTEN_IP", 0, system_parameter_bounds::kMin, system_parameter_bounds::kMax},
    {kParamListenPort, "TCP_LISTEN_PORT", 3310, 0, 65535},
    {kParamTcpTimeout, "TCP_TIMEOUT", 300, 0, system_parameter_bounds::kMax},
    {kParamTraceLevel, "SERVER_TRACE_LEVEL", 10, system_parameter_bounds::kMin, system_parameter_bounds::kMax},
    {kParamEfficiencyTrace, "SERVER_EFFICIENCY_TRACE", 0, 0, 1},
    {kParamIsolationLevel, "SERVER_ISOLATIONLEVEL", 1, 0, 3},
    {kParamWriteRedo, "SERVER_WRITE_UNDOMODE", 1, 0, 1},
    {kParamExecuteTimeMonitor, "SERVER_EXECUTETIME_MONITOR", 1000000, 0, system_parameter_bounds::kMax},
    {kParamCaseSensitive, "SERVER_CASE_SENSITIVE", 0, 0, 1},
    {kParamTemporaryMemory, "MEMORY_TEMPORARY_SIZE", 0, 0, system_parameter_bounds::kMax},
    {kParamUndoSize, "MEMORY_UNDO_SIZE", 256, 8, 4095},
    {kParamProcessSize, "MEMORY_PROCESS_SIZE", 2097152, 1048576, 134217728},
    {kParamDebugDumpFile, "DEBUG_DUMP_FILE", 0, 0, 1},
    {kParamSqlPlanMaxSize, "MEMORY_SQLPLAN_MAXSIZE", 251658240, 0, system_parameter_bounds::kMax},
    {kParamRecordsetPlanMaxSize, "MEMORY_RECORDSETPLAN_MAXSIZE", 524288000, 0, system_parameter_bounds::kMax},
    {kParamPersistenceIntervals, "PERSISTENCE_INTERVALS", 3, 0, system_parameter_bounds::kMax},
    {kParamRedoDelayTime, "WRITE_REDO_DELAY_TIME", 3, 0, system_parameter_bounds::kMax},
    {kParamRedoOnlineGroups, "WRITE_REDO_ONLINE_GROUPS", 4, 3, 64},
    {kParamRedoMaxSize, "WRITE_REDO_MAX_SIZE", 104857600, 0, system_parameter_bounds::kMax},
    {kParamTraceMaxSize, "WRITE_TRACE_MAX_SIZE", 20971520, 0, system_parameter_bounds::kMax},
    {kParamBlockDataSize, "BLOCK_DATA_SIZE", 262144, 0, system_parameter_bounds::kMax},
    {kParamBtreeIndexBlockSize, "BLOCK_BTREE_INDEX_SIZE", 8192, 0, system_parameter_bounds::kMax},
    {kParamBtreeDataBlockSize, "BLOCK_BTREE_DATA_SIZE", 8192, 0, system_parameter_bounds::kMax},
    {kParamHashIndexBlockSize, "BLOCK_HASH_INDEX_SIZE", 262144, 0, system_parameter_bounds::kMax},
    {kParamHashIndexChainMaxSize, "BLOCK_HASH_INDEX_CHAIN_MAXSIZE", 8, 0, system_parameter_bounds::kMax},
    {kParamHashIndexExpandRatio, "BLOCK_HASH_INDEX_EXPAND_RATIO", 4, 0, system_parameter_bounds::kMax},
    {kParamBlockUsedRatio, "BLOCK_USED_RATIO", 80, 0, 100},
    {kParamBlockInsertMaxUseRatio, "BLOCK_INSERT_MAXUSE_RATIO", 90, 0, 100},
    {kParamBlockFreeRatio, "BLOCK_FREE_RATIO", 40, 0, 100},
    {kParamBlockReorganizeRatio, "BLOCK_REORGANIZE_RATIO", 80, 0, 100},
    {kParamBlockRecycleRatio, "BLOCK_RECYCLE_RATIO", 10, 0, 100},
    {kParamObjectTransactionMax, "OBJECT_TRANSACTION_MAXNUM", 768, 32, 1020},
    {kParamTransactionLogicSlots, "TRANSACTION_LOGIC_SLOT_COUNT", 100, 1, 100000},
    {kParamTransactionLogicTimeout, "TRANSACTION_LOGIC_TIMEOUT", 60, 0, system_parameter_bounds::kMax},
    {kParamReadWriteMode, "TRELUN_READWRITE_MODE", 0, 0, system_parameter_bounds::kMax},
    {kParamClusterMode, "TRELUN_CLUSTER_MODE", 0, 0, system_parameter_bounds::kMax},
    {kParamPgaMaxSize, "TRELUN_PGA_MAXSIZE", 0, 0, system_parameter_bounds::kMax},
    {kParamLockWaitTimeout, "TRELUN_LOCKWAIT_TIMEOUT", 180, 1, system_parameter_bounds::kMax},
    {kParamTwoPhaseCommit, "TRELUN_RSC_TWOPHASECOMMIT", 0, 0, 1},
    {kParamArchiveType, "TRELUN_ARCHIVE_TYPE", 0, 0, system_parameter_bounds::kMax},
    {kParamActiveLogTime, "TRELUN_ACTIVE_LOGTIME", 2, 0, system_parameter_bounds::kMax},
    {kParamBufferCacheSize, "TRELUN_BUFFERCACHE_SIZE", 1024, 0, system_parameter_bounds::kMax},
    {kParamTimeZone, "TRELUN_TIME_ZONE", 0, -12, 14},
    {kParamVirtualIp, "TRELUN_VIRTUAL_IP", 0, system_parameter_bounds::kMin, system_parameter_bounds::kMax},
    {kParamMySqlPort, "TRELUN_MYSQL_PORT", 3306, 0, 65535},
    {kParamAutocommit, "TRELUN_AUTOCOMMIT", 1, 0, 1},
    {kParamConnectTimeout, "TRELUN_CONNECTTIMEOUT", 10, 0, system_parameter_bounds::kMax},
    {kParamUniqueChecks, "TRELUN_UNIQUECHECKS", 1, 0, 1},
    {kParamWaitTimeout, "TRELUN_WAITTIMEOUT", 28800, 0, system_parameter_bounds::kMax},
    {kParamPasswordLifetime, "TRELUN_PASSWORDLIFETIME", 0, 0, system_parameter_bounds::kMax},
    {kParamMaxAllowedPacket, "TRELUN_MAXPACKETSIZE", 33554432, 1024, system_parameter_bounds::kMax},
    {kParamNativeJson, "TRELUN_SUPPORTNATIVEJSON", 0, 0, 1},
    {kParamMemoryFileWarningSize, "TRELUN_MEMORYFILEWARNINGSIZE", 0, 0, system_parameter_bounds::kMax},
    {kParamDiskFileWarningSize, "TRELUN_DISKFILEWARNINGSIZE", 0, 0, system_parameter_bounds::kMax},
    {kParamUndoRetention, "UNDO_RETENTION", 30, 0, system_parameter_bounds::kMax},
    {kParamEventScheduler, "EVENT_SCHEDULER", 0, 0, 1},
    {kParamDevelopMode, "TRELUN_DEVELOP_MODE", 0, 0, system_parameter_bounds::kMax},
};

constexpr bool IsSystemParameterNumber(int32_t n) { return n >= 1 && n <= kSystemParameterCount; }

// The row of parameter n (1 to 59).
constexpr const SystemParameterRow& SystemParameterRowOf(int32_t n) { return kSystemParameterTable[n - 1]; }

// The stored layout holds parameters 1 to 59 one after the other: the table
// has one row a number, in number order, each default inside its range.
constexpr bool SystemParameterTableIsDense() {
  for (int32_t n = 1; n <= kSystemParameterCount; ++n) {
    const SystemParameterRow& row = SystemParameterRowOf(n);
    if (row.number != n || row.min > row.max) return false;
    if (row.default_value < row.min || row.default_value > row.max) return false;
  }
  return true;
}
static_assert(sizeof(kSystemParameterTable) / sizeof(kSystemParameterTable[0]) == kSystemParameterCount);
static_assert(SystemParameterTableIsDense());
static_assert(SystemParameterOffset(kParamServiceProcesses) == 970);
static_assert(SystemParameterOffset(kParamTraceMaxSize) == 1054);
static_assert(SystemParameterOffset(kParamDevelopMode) == 1202);

}  // namespace trelun
