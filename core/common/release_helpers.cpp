#include "core/common/release_helpers.h"

#include "platform/descriptor.h"

namespace trelun {

bool CloseAndClearHandle(int& handle) {
  int held = handle;
  handle = kNoHandle;
  return platform::CloseDescriptor(held);
}

}  // namespace trelun
