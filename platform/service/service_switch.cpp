#include "platform/service/service_switch.h"

#include <strings.h>

namespace trelun::platform {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsPrefix(char c, SwitchPrefixes prefixes) {
  return c == '/' || (c == '-' && prefixes == SwitchPrefixes::kDashOrSlash);
}

}  // namespace

ServiceSwitch ParseServiceSwitch(std::string_view argument, SwitchPrefixes prefixes) {
  if (argument.empty() || !IsPrefix(argument.front(), prefixes)) return ServiceSwitch::kUnknown;
  std::string_view keyword = argument.substr(1);
  if (EqualsIgnoringCase(keyword, "Service")) return ServiceSwitch::kService;
  if (EqualsIgnoringCase(keyword, "RegServer")) return ServiceSwitch::kRegServer;
  if (EqualsIgnoringCase(keyword, "UnregServer")) return ServiceSwitch::kUnregServer;
  return ServiceSwitch::kUnknown;
}

ServiceSwitch ParseServiceCommandLine(int argc, const char* const* argv, SwitchPrefixes prefixes) {
  if (argc <= 1) return ServiceSwitch::kNone;
  if (argc > 2 || argv[1] == nullptr) return ServiceSwitch::kUnknown;
  return ParseServiceSwitch(argv[1], prefixes);
}

}  // namespace trelun::platform
