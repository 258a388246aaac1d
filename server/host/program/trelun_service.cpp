// TrelunService: the SQL server. "-Service" (or "/Service") or no argument
// runs it under the service dispatcher; "-RegServer" registers it
// (automatic start, after TrelunStorage, run with "-Service");
// "-UnregServer" removes the registration. The switch is compared without
// regard to letter case; anything else is refused.
#include <cstdio>

#include "platform/service/service_switch.h"
#include "server/host/shell/service_shell.h"

int main(int argc, char** argv) {
  using namespace trelun;
  switch (platform::ParseServiceCommandLine(argc, argv)) {
    case platform::ServiceSwitch::kNone:
    case platform::ServiceSwitch::kService:
      return RunTrelunService();
    case platform::ServiceSwitch::kRegServer:
      return RegisterTrelunService();
    case platform::ServiceSwitch::kUnregServer:
      return UnregisterTrelunService();
    case platform::ServiceSwitch::kUnknown:
      break;
  }
  std::fputs("命令类型不识别！\n", stderr);
  return 2;
}
