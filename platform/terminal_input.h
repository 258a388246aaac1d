#pragma once
// Questions asked on the controlling terminal: whether standard input is
// one, and reading one line from it, optionally without echo (passwords).
#include <string>

namespace trelun::platform {

// True when standard input and standard error are both a terminal, so a
// question can be asked and answered.
bool CanAskOnTerminal();

// Reads one line from standard input without its line end. With hide set
// the terminal does not echo it (and echo is restored afterwards). 0, or an
// errno value (ENODATA at the end of input).
[[nodiscard]] int ReadTerminalLine(bool hide, std::string* line);

}  // namespace trelun::platform
