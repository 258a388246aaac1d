#pragma once
// The create command of trelun-config: parses the arguments, gets the
// root password (a file or the terminal, never the command line), runs the
// creation with terminal callbacks and prints the outcome. Returns the
// program's exit status.
#include <ostream>
#include <string>
#include <vector>

#include "tools/config/creation_environment.h"

namespace trelun {

int RunCreateCommand(const std::vector<std::string>& arguments, const CreationEnvironment& environment,
                     std::ostream& out, std::ostream& err);

}  // namespace trelun
