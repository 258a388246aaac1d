// trelun-config: creates instances on this machine (see cli_arguments.h) and
// starts, stops and shows their persistence service (see cli_service.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/config/cli_arguments.h"
#include "tools/config/cli_create.h"
#include "tools/config/cli_service.h"
#include "tools/config/creation_environment.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << trelun::UsageText();
    return 0;
  }
  if (trelun::IsServiceCommand(arguments)) return trelun::RunServiceCommand(arguments, std::cout, std::cerr);
  return trelun::RunCreateCommand(arguments, trelun::MachineEnvironment(), std::cout, std::cerr);
}
