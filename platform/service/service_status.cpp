#include "platform/service/service_status.h"

#include <cerrno>
#include <charconv>
#include <string>

#include "platform/paths.h"
#include "platform/service/service_files.h"

namespace trelun::platform {
namespace {

constexpr ServiceState kAllStates[] = {ServiceState::kStopped, ServiceState::kStartPending,
                                       ServiceState::kStopPending, ServiceState::kRunning};

bool ParseState(std::string_view text, ServiceState* state) {
  for (ServiceState candidate : kAllStates) {
    if (text == ServiceStateText(candidate)) {
      *state = candidate;
      return true;
    }
  }
  return false;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number* value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// One "key=value" line; false when the key is unknown or the value bad.
bool ApplyLine(std::string_view key, std::string_view value, ServiceStatus* status,
               unsigned* seen) {
  if (key == "state") {
    *seen |= 1;
    return ParseState(value, &status->state);
  }
  if (key == "pid") {
    *seen |= 2;
    return ParseNumber(value, &status->process.pid) && status->process.pid >= 0;
  }
  if (key == "start") {
    *seen |= 4;
    return ParseNumber(value, &status->process.start_time);
  }
  if (key == "exit") {
    *seen |= 8;
    return ParseNumber(value, &status->exit_code);
  }
  if (key == "progress") return ParseNumber(value, &status->start_progress);  // absent in older files
  return false;
}

bool ParseStatus(std::string_view text, ServiceStatus* status) {
  unsigned seen = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // a complete file ends with a newline
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    if (!ApplyLine(line.substr(0, equals), line.substr(equals + 1), status, &seen)) return false;
  }
  return seen == 15;
}

}  // namespace

const char* ServiceStateText(ServiceState state) {
  switch (state) {
    case ServiceState::kStopped: return "stopped";
    case ServiceState::kStartPending: return "start pending";
    case ServiceState::kStopPending: return "stop pending";
    case ServiceState::kRunning: return "running";
  }
  return "unknown";
}

ServiceResult WriteServiceStatus(std::string_view name, const ServiceStatus& status) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  if (!MakeFolders(ServiceStatusFolder(), 0700)) return ServiceResult::kSystemError;
  std::string text;
  text.append("state=").append(ServiceStateText(status.state)).append("\n");
  text.append("pid=").append(std::to_string(status.process.pid)).append("\n");
  text.append("start=").append(std::to_string(status.process.start_time)).append("\n");
  text.append("exit=").append(std::to_string(status.exit_code)).append("\n");
  if (status.start_progress != 0) text.append("progress=").append(std::to_string(status.start_progress)).append("\n");
  return WriteServiceFile(ServiceStatusPath(name), text);
}

ServiceResult ReadServiceStatus(std::string_view name, ServiceStatus* status) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  std::string text;
  ServiceResult read = ReadServiceFile(ServiceStatusPath(name), &text, ServiceResult::kNoStatus);
  if (read != ServiceResult::kOk) return read;
  ServiceStatus parsed;
  if (!ParseStatus(text, &parsed)) return ServiceResult::kBadStatus;
  *status = parsed;
  return ServiceResult::kOk;
}

}  // namespace trelun::platform
