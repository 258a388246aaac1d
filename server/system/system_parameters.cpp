#include "server/system/system_parameters.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/system_file_header_fields.h"

namespace trelun {
namespace {

constexpr MessageCode kReadUnattachedCode = 100131001;
constexpr MessageCode kReadInvalidCode = 100131002;
constexpr MessageCode kWriteUnattachedCode = 100060001;
constexpr MessageCode kWriteInvalidCode = 100060002;

}  // namespace

bool IsLiveParameter(int32_t n) {
  constexpr int32_t kLive[] = {kParamServiceProcesses, kParamTraceLevel,  kParamEfficiencyTrace, kParamExecuteTimeMonitor,
                               kParamLockWaitTimeout,  kParamWaitTimeout, kParamMaxAllowedPacket};
  for (const int32_t live : kLive) {
    if (n == live) return true;
  }
  return false;
}

const char* ParameterName(int32_t n) { return IsSystemParameterNumber(n) ? SystemParameterRowOf(n).name : nullptr; }

int32_t GetParameterNumber(std::string_view name) {
  for (const SystemParameterRow& row : kSystemParameterTable) {
    if (name == row.name) return row.number;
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
