#pragma once
// The command line of trelun-config:
//   trelun-config create DIR [--name NAME] [--preset single|standard|large]
//       [--system-size MB] [--memory-data-size MB] [--memory-index-size MB]
//       [--memory-hash-size MB] [--table-size MB] [--index-size MB]
//       [--cache-size MB] [--log-groups N] [--port N] [--mysql-port N]
//       [--local-ip A.B.C.D] [--password-file FILE | --ask-password] [--yes]
// A password is never taken from the command line itself.
#include <string>
#include <vector>

#include "tools/config/instance_request.h"

namespace trelun {

// Exit statuses, so that a script can tell what happened.
inline constexpr int kExitCreated = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;
inline constexpr int kExitInstanceExists = 4;
inline constexpr int kExitCancelled = 5;
inline constexpr int kExitFailed = 6;

struct CreateCommand {
  InstanceRequest request;
  std::string password_file;  // empty: none
  bool ask_password = false;
  bool assume_yes = false;
};

// The arguments after the program name: kExitCreated (0) when they parse;
// else `error` is set and the exit status is returned: kExitUsage for an
// unknown command or option, a missing value or DIR, an option given
// twice; kExitRefused for a preset that does not exist.
[[nodiscard]] int ParseCreateCommand(const std::vector<std::string>& arguments, CreateCommand* command,
                                     std::string* error);

// The text of `trelun-config --help`.
const char* UsageText();

// The exit status of a creation result.
int ExitStatusOf(int32_t result);

}  // namespace trelun
