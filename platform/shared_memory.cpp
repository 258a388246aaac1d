#include "platform/shared_memory.h"

#include <string>

#include "platform/object_name.h"

namespace trelun::platform {

int SharedMemory::CreateOrOpen(std::string_view name, size_t size, bool* created) {
  return CreateOrOpen(name, size, {}, created);
}

int SharedMemory::CreateOrOpen(std::string_view name, size_t size, std::span<const std::byte> initial,
                               bool* created) {
  Close();
  std::string path;
  if (int rc = ObjectPath(name, ObjectKind::kMemory, &path); rc != 0) return rc;
  return mapping_.CreateOrOpen(path, size, initial, created);
}

int SharedMemory::Open(std::string_view name) {
  Close();
  std::string path;
  if (int rc = ObjectPath(name, ObjectKind::kMemory, &path); rc != 0) return rc;
  return mapping_.Open(path);
}

}  // namespace trelun::platform
