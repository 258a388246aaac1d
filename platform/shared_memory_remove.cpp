#include <cerrno>
#include <string>
#include <unistd.h>

#include "platform/object_name.h"
#include "platform/shared_memory.h"

namespace trelun::platform {

int RemoveSharedMemory(std::string_view name) {
  std::string path;
  if (const int rc = ObjectPath(name, ObjectKind::kMemory, &path); rc != 0) return rc;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace trelun::platform
