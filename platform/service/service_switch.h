#pragma once
// The command-line switch of a service program: "Service" runs it under the
// dispatcher, "RegServer" registers it, "UnregServer" removes the
// registration. The switch begins with "-" or "/" and is compared without
// regard to letter case.
#include <string_view>

namespace trelun::platform {

enum class ServiceSwitch {
  kNone,         // no argument at all
  kService,      // "Service"
  kRegServer,    // "RegServer"
  kUnregServer,  // "UnregServer"
  kUnknown,      // anything else, including a switch followed by more text
};

// Which leading characters start a switch. A program may accept only "/".
enum class SwitchPrefixes { kDashOrSlash, kSlashOnly };

// Parses one argument: the prefix and the whole keyword, nothing before or
// after it ("/service" is kService, "-Service x" and "Service" are kUnknown).
ServiceSwitch ParseServiceSwitch(std::string_view argument,
                                 SwitchPrefixes prefixes = SwitchPrefixes::kDashOrSlash);

// Parses a program's arguments (argv[0] is the program and is skipped): none
// is kNone, exactly one is parsed as above, more than one is kUnknown.
ServiceSwitch ParseServiceCommandLine(int argc, const char* const* argv,
                                      SwitchPrefixes prefixes = SwitchPrefixes::kDashOrSlash);

}  // namespace trelun::platform
