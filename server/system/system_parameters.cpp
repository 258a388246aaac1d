/*
 * Looks up system parameters by number or name in a fixed table and moves their values between
 * callers and the header image they pass in. No value is cached here, so each read goes back to
 * the image.
 */
#include "server/system/system_parameters.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_file_header_fields.h"

namespace trelun {
namespace {


}  // namespace

// A number missing from this list gives false, including one outside the table.
bool IsLiveParameter(int32_t n) {
  constexpr int32_t kLive[] = {kParamServiceProcesses, kParamTraceLevel,      kParamEfficiencyTrace,
                               kParamExecuteTimeMonitor, kParamLockWaitTimeout, kParamWaitTimeout,
                               kParamMaxAllowedPacket};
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
  // Parameter numbers start at 1, which leaves 0 free to mean no match.
  return 0;
}

int64_t MaxAllowedPacket(const SystemFileImage* image) {
  // Testing for null here avoids the log line ReadParameterValue would write; the 0 then selects
  // the default below, as a failed read does.
  const int32_t size = image != nullptr ? ReadParameterValue(image, kParamMaxAllowedPacket) : 0;
  return size < kSmallestMaxAllowedPacket ? kDefaultMaxAllowedPacket : size;
}

int32_t ReadParameterValue(const SystemFileImage* image, int32_t n) {
  if (image == nullptr) {
    Trace("GetParameterValue", kLogProgramNotInitializedInGetParameterValue, n);
    return 0;
  }
  int32_t value = 0;
  if (ReadSystemParameter(*image, n, &value) != kOk) {
    Trace("GetParameterValue", kLogInvalidParameterTypeInGetParameterValue, n);
    // A stored 0 looks the same to the caller; only the log line tells them apart.
    return 0;
  }
  return value;
}

int32_t WriteParameterValue(const SystemFileImage* image, int64_t stamp, int32_t n, int32_t value) {
  if (image == nullptr) {
    Trace("SetParameterValue", kLogProgramNotInitialized, n);
    return kSystemParametersUnavailable;
  }
  // The accessor takes the value before the stamp, the reverse of this function's own order.
  if (WriteSystemParameter(*image, n, value, stamp) != kOk) {
    Trace("SetParameterValue", kLogInvalidParameterType, n);
    return kInvalidSystemParameterName;
  }
  return kOk;
}

}  // namespace trelun
