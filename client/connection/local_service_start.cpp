#include "client/connection/local_service_start.h"

#include <algorithm>
#include <vector>

#include "core/log/trace.h"
#include "formats/storage_state_wait.h"
#include "platform/host_address.h"
#include "platform/service/service_control.h"

namespace trelun::client {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

bool Runs(const char* name) {
  platform::ServiceStatus status;
  return platform::QueryService(name, &status) == platform::ServiceResult::kOk &&
         status.state != platform::ServiceState::kStopped;
}

// Starts one registered service and waits for the state that says it is
// ready. A service that is not registered here is not this instance's.
bool StartOne(const char* name, const char* log_name, MessageCode code_base, uint32_t bound_ms,
              int32_t (*wait)(const formats::StateWaitOptions&)) {
  platform::ServiceStatus status;
  const platform::ServiceResult query = platform::QueryService(name, &status);
  if (query == platform::ServiceResult::kNotRegistered) {
    Trace(log_name, 0, code_base + 2, LocalText("打开%s服务失败，原因是服务未安装", "%s service is not installed"), name);
    return false;
  }
  if (query != platform::ServiceResult::kOk) {
    Trace(log_name, 0, code_base + 4, LocalText("打开%s服务失败", "Failure to open %s service"), name);
    return false;
  }
  if (status.state != platform::ServiceState::kRunning) {
    const platform::ServiceResult started = platform::StartService(name, bound_ms);
    if (started != platform::ServiceResult::kOk && started != platform::ServiceResult::kAlreadyRunning) {
      Trace(log_name, 0, code_base + 12, LocalText("自动启动%s服务失败！", "Automatic startup of %s service failed!"),
            name);
      return false;
    }
  }
  formats::StateWaitOptions options;
  options.deadline_ms = bound_ms;
  options.service_running = [name] { return Runs(name); };
  if (wait(options) != 0) {
    Trace(log_name, 0, code_base + 12, LocalText("自动启动%s服务失败！", "Automatic startup of %s service failed!"),
          name);
    return false;
  }
  Trace(log_name, 0, code_base, LocalText("自动启动%s服务成功！", "%s service started automatically!"), name);
  return true;
}

}  // namespace

bool RegisteredServiceStarter::StartLocalServices() {
  return StartOne(kStorageServiceName, "StorgeServerStart", 888064000, bound_ms_, formats::WaitForStorageReady) &&
         StartOne(kServerServiceName, "ServiceServerStart", 888065000, bound_ms_, formats::WaitForServerReady);
}

bool IsLocalAddress(uint32_t ipv4) {
  if (ipv4 == kLoopback) return true;
  const std::vector<uint32_t> local = platform::LocalIpv4Addresses();
  return std::find(local.begin(), local.end(), ipv4) != local.end();
}

}  // namespace trelun::client
