#include "core/common/release_helpers.h"

#include <unistd.h>

namespace trelun {

bool CloseAndClearHandle(int& handle) {
  int held = handle;
  handle = kNoHandle;
  if (held < 0) return false;
  return close(held) == 0;
}

}  // namespace trelun
