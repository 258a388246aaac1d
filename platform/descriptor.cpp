/*
 * Makes a single close call, and a negative number fails without reaching it.
 */
#include "platform/descriptor.h"

#include <unistd.h>

namespace trelun::platform {

bool CloseDescriptor(int fd) { return fd >= 0 && close(fd) == 0; }

}  // namespace trelun::platform
