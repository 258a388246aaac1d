#include "server/system/system_parameters.h"

#include <array>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/system_file_header_fields.h"

namespace trelun {
namespace {

constexpr std::array<const char*, kSystemParameterCount> kNames = {
    "SERVICE_PROCESSES",
    "TRELUN_VIRTUAL_PORT",
    "TCP_LISTEN_IP",
    "TCP_LISTEN_PORT",
    "TCP_TIMEOUT",
    "SERVER_TRACE_LEVEL",
    "SERVER_EFFICIENCY_TRACE",
    "SERVER_ISOLATIONLEVEL",
    "SERVER_WRITE_UNDOMODE",
    "SERVER_EXECUTETIME_MONITOR",
    "SERVER_CASE_SENSITIVE",
    "MEMORY_TEMPORARY_SIZE",
    "MEMORY_UNDO_SIZE",
    "MEMORY_PROCESS_SIZE",
    "DEBUG_DUMP_FILE",
    "MEMORY_SQLPLAN_MAXSIZE",
    "MEMORY_RECORDSETPLAN_MAXSIZE",
    "PERSISTENCE_INTERVALS",
    "WRITE_REDO_DELAY_TIME",
    "WRITE_REDO_ONLINE_GROUPS",
    "WRITE_REDO_MAX_SIZE",
    "WRITE_TRACE_MAX_SIZE",
    "BLOCK_DATA_SIZE",
    "BLOCK_BTREE_INDEX_SIZE",
    "BLOCK_BTREE_DATA_SIZE",
    "BLOCK_HASH_INDEX_SIZE",
    "BLOCK_HASH_INDEX_CHAIN_MAXSIZE",
    "BLOCK_HASH_INDEX_EXPAND_RATIO",
    "BLOCK_USED_RATIO",
    "BLOCK_INSERT_MAXUSE_RATIO",
    "BLOCK_FREE_RATIO",
    "BLOCK_REORGANIZE_RATIO",
    "BLOCK_RECYCLE_RATIO",
    "OBJECT_TRANSACTION_MAXNUM",
    "TRANSACTION_LOGIC_SLOT_COUNT",
    "TRANSACTION_LOGIC_TIMEOUT",
    "TRELUN_READWRITE_MODE",
    "TRELUN_CLUSTER_MODE",
    "TRELUN_PGA_MAXSIZE",
    "TRELUN_LOCKWAIT_TIMEOUT",
    "TRELUN_RSC_TWOPHASECOMMIT",
    "TRELUN_ARCHIVE_TYPE",
    "TRELUN_ACTIVE_LOGTIME",
    "TRELUN_BUFFERCACHE_SIZE",
    "TRELUN_TIME_ZONE",
    "TRELUN_VIRTUAL_IP",
    "TRELUN_MYSQL_PORT",
    "TRELUN_AUTOCOMMIT",
    "TRELUN_CONNECTTIMEOUT",
    "TRELUN_UNIQUECHECKS",
    "TRELUN_WAITTIMEOUT",
    "TRELUN_PASSWORDLIFETIME",
    "TRELUN_MAXPACKETSIZE",
    "TRELUN_SUPPORTNATIVEJSON",
    "TRELUN_MEMORYFILEWARNINGSIZE",
    "TRELUN_DISKFILEWARNINGSIZE",
    "UNDO_RETENTION",
    "EVENT_SCHEDULER",
    "TRELUN_DEVELOP_MODE",
};

bool IsParameterNumber(int32_t n) { return n >= 1 && n <= kSystemParameterCount; }

constexpr MessageCode kReadUnattachedCode = 100131001;
constexpr MessageCode kReadInvalidCode = 100131002;
constexpr MessageCode kWriteUnattachedCode = 100060001;
constexpr MessageCode kWriteInvalidCode = 100060002;

}  // namespace

bool IsLiveParameter(int32_t n) {
  constexpr int32_t kLive[] = {1, 6, 7, 10, 40, 51, 53};
  for (const int32_t live : kLive) {
    if (n == live) return true;
  }
  return false;
}

const char* ParameterName(int32_t n) { return IsParameterNumber(n) ? kNames[static_cast<size_t>(n - 1)] : nullptr; }

int32_t GetParameterNumber(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (name == kNames[i]) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

int64_t MaxAllowedPacket(const SystemFileImage* image) {
  const int32_t size = image != nullptr ? ReadParameterValue(image, kParamMaxAllowedPacket) : 0;
  return size < kSmallestMaxAllowedPacket ? kDefaultMaxAllowedPacket : size;
}

int32_t ReadParameterValue(const SystemFileImage* image, int32_t n) {
  if (image == nullptr) {
    Trace("GetParameterValue", 0, kReadUnattachedCode,
          LocalText("程序还没有初始化，无法获取系统参数，参数类型：%d",
                    "The program has not been initialized. System parameters cannot be obtained. Parameter type: %d"),
          n);
    return 0;
  }
  int32_t value = 0;
  if (ReadSystemParameter(*image, n, &value) != kOk) {
    Trace("GetParameterValue", 0, kReadInvalidCode,
          LocalText("无效的参数类型，参数类型：%d", "Invalid parameter type, parameter type: %d"), n);
    return 0;
  }
  return value;
}

int32_t WriteParameterValue(const SystemFileImage* image, int64_t stamp, int32_t n, int32_t value) {
  if (image == nullptr) {
    Trace("SetParameterValue", 0, kWriteUnattachedCode,
          LocalText("程序还没有初始化，无法设置系统参数，参数类型：%d",
                    "The program has not been initialized. System parameters cannot be setted. Parameter type: %d"),
          n);
    return kSystemParametersUnavailable;
  }
  if (WriteSystemParameter(*image, n, value, stamp) != kOk) {
    Trace("SetParameterValue", 0, kWriteInvalidCode,
          LocalText("无效的参数类型，参数类型：%d", "Invalid parameter type, parameter type: %d"), n);
    return kInvalidSystemParameterName;
  }
  return kOk;
}

}  // namespace trelun
