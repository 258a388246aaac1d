#include "platform/terminal_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace trelun::platform {

bool CanAskOnTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

int ReadTerminalLine(bool hide, std::string* line) {
  line->clear();
  termios saved{};
  bool restore = false;
  if (hide && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  int rc = 0;
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = errno;
      break;
    }
    if (n == 0) {
      if (line->empty()) rc = ENODATA;
      break;
    }
    if (c == '\n') break;
    line->push_back(c);
  }
  // Best effort: a terminal that refuses its old mode is gone or reset by
  // someone else, and the line read is what the caller asked for.
  if (restore) (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return rc;
}

}  // namespace trelun::platform
