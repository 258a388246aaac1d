// TrelunStorage: the persistence service. "/Service" or no argument runs
// it; "/RegServer" registers it (automatic start, run with "/Service");
// "/UnRegServer" removes the registration. The switch is compared without
// regard to letter case; anything else is refused.
#include <cstdio>

#include "platform/service/service_switch.h"
#include "storage_service/storage_service_shell.h"

int main(int argc, char** argv) {
  using namespace trelun;
  switch (platform::ParseServiceCommandLine(argc, argv, platform::SwitchPrefixes::kSlashOnly)) {
    case platform::ServiceSwitch::kNone:
    case platform::ServiceSwitch::kService:
      return storage_service::RunStorageService();
    case platform::ServiceSwitch::kRegServer:
      return storage_service::RegisterStorageService();
    case platform::ServiceSwitch::kUnregServer:
      return storage_service::UnregisterStorageService();
    case platform::ServiceSwitch::kUnknown:
      break;
  }
  std::fputs("命令类型不识别！\n", stderr);
  return 2;
}
